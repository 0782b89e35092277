(function () {
  "use strict";

  // Where the page itself is hosted decides what it talks to: the program's own
  // scan stream, a device's finder service on the same host, or nothing at all.
  const FINDER_ENDPOINT = "http://tarvik-pylo.local:18080/api/find";
  const MAX_DEVICES = 100;
  const MAX_RESPONSE_LENGTH = 262144;
  const TIMEOUT_MS = 20000;
  const LAN_SCAN_TIMEOUT_MS = 3 * 60 * 1000;
  // A silent /16 takes over 15 minutes to probe; the service stops writing after 30.
  const WIDE_SCAN_TIMEOUT_MS = 30 * 60 * 1000;
  const MAX_SCAN_ADDRESSES = 16 * 254;
  const MAX_WIDE_SCAN_ADDRESSES = 65534;
  const MAX_SCAN_LINE = 8192;
  const MAX_SCAN_BYTES = 4 * 1024 * 1024;
  const PERMISSION_WAIT_MS = 400;

  const IPV4_PART = /^(?:0|[1-9][0-9]{0,2})$/;
  const LAN_SCAN_PATH = /^\/lan-finder\/[0-9a-f]{48}\/$/;
  const UNIQUE_LOCAL_IPV6 = /^\[f[cd][0-9a-f]{2}:/;
  // Control characters and the bidirectional embedding, override and isolate marks.
  const UNSAFE_CHARACTERS = /[\u0000-\u001f\u007f-\u009f\u202a-\u202e\u2066-\u2069]/g;
  const DISCOVERY_STATUSES = ["complete", "partial", "unavailable"];
  const DEVICE_STATUSES = ["needs_setup", "needs_console_repair"];
  const PERMISSION_STATES = ["granted", "denied", "prompt"];

  function isPrivateIPv4(value) {
    if (typeof value !== "string") {
      return false;
    }
    const parts = value.split(".");
    if (parts.length !== 4 || !parts.every((part) => IPV4_PART.test(part))) {
      return false;
    }
    const [a, b, c, d] = parts.map(Number);
    if (a > 255 || b > 255 || c > 255 || d > 255) {
      return false;
    }
    return a === 10 || (a === 172 && b >= 16 && b <= 31) || (a === 192 && b === 168);
  }

  function validPort(value) {
    return Number.isInteger(value) && value >= 1 && value <= 65535;
  }

  function boundedText(value, fallback, maximum) {
    if (typeof value !== "string") {
      return fallback;
    }
    const text = value.replace(UNSAFE_CHARACTERS, "").trim().slice(0, maximum);
    return text === "" ? fallback : text;
  }

  function isLocalPageHost(hostname) {
    if (typeof hostname !== "string") {
      return false;
    }
    let host = hostname.toLowerCase();
    if (host.endsWith(".")) {
      host = host.slice(0, -1);
    }
    return isPrivateIPv4(host) || host === "localhost" || host === "127.0.0.1" ||
      host.endsWith(".local") || UNIQUE_LOCAL_IPV6.test(host);
  }

  function getFinderEndpoint(pageLocation) {
    const path = pageLocation && typeof pageLocation.pathname === "string" ? pageLocation.pathname : "";
    const hostname = pageLocation ? pageLocation.hostname : undefined;
    if (hostname === "127.0.0.1" && LAN_SCAN_PATH.test(path)) {
      return "./api/find";
    }
    if ((path === "/find" || path.startsWith("/find/")) && isLocalPageHost(hostname)) {
      return "/api/find";
    }
    return FINDER_ENDPOINT;
  }

  function buildManagementURL(address, httpPort, httpsPort, preferredScheme) {
    if (!isPrivateIPv4(address)) {
      return null;
    }
    if (preferredScheme === "https" && validPort(httpsPort)) {
      return "https://" + address + (httpsPort === 443 ? "" : ":" + httpsPort) + "/";
    }
    if (preferredScheme === "http" && validPort(httpPort)) {
      return "http://" + address + (httpPort === 80 ? "" : ":" + httpPort) + "/";
    }
    return null;
  }

  function normaliseDevice(raw) {
    if (raw === null || typeof raw !== "object" || !Array.isArray(raw.addresses)) {
      return null;
    }
    const addresses = [];
    for (const address of raw.addresses) {
      if (isPrivateIPv4(address) && !addresses.includes(address)) {
        addresses.push(address);
        if (addresses.length === 8) {
          break;
        }
      }
    }
    if (addresses.length === 0) {
      return null;
    }
    const url = buildManagementURL(addresses[0], raw.http_port, raw.https_port, raw.preferred_scheme);
    if (url === null) {
      return null;
    }
    const hostname = boundedText(raw.hostname, "", 120);
    const id = boundedText(raw.id, addresses[0], 160);
    // A name stays within 80 code units even when it falls back to the longer host name.
    const name = boundedText(raw.name, hostname.slice(0, 80).trim() || "Tarvik Pylo", 80);
    const status = DEVICE_STATUSES.includes(raw.status) ? raw.status : "";
    return { id, name, hostname, addresses, url, status };
  }

  function normaliseResponse(payload) {
    if (!payload || payload.schema !== 1 || payload.product !== "tarvik-pylo-finder" ||
        !Array.isArray(payload.devices)) {
      throw new Error("Unexpected finder response");
    }
    const discovery = payload.discovery;
    if (!discovery || discovery.method !== "mdns" || !DISCOVERY_STATUSES.includes(discovery.status)) {
      throw new Error("Unexpected discovery status");
    }
    let skipped = payload.devices.length > MAX_DEVICES;
    const devices = [];
    const ids = new Set();
    for (const raw of payload.devices.slice(0, MAX_DEVICES)) {
      const device = normaliseDevice(raw);
      if (device === null) {
        skipped = true;
      } else if (!ids.has(device.id)) {
        ids.add(device.id);
        devices.push(device);
      }
    }
    return { devices, status: discovery.status, skipped };
  }

  // Judges one scan stream line by line; holds the totals that later lines must agree with.
  function scanLineReader(receive, maximum) {
    const maximumLines = 2 * maximum + 2;
    let total = null;
    let checked = 0;
    let lines = 0;
    let finished = false;

    function acceptProgress(event) {
      const valid = Number.isInteger(event.checked) && Number.isInteger(event.total) &&
        event.total >= 1 && event.total <= maximum &&
        event.checked >= checked && event.checked <= event.total &&
        (total === null || event.total === total) &&
        (event.type !== "done" || event.checked === event.total);
      if (!valid) {
        throw new Error("Invalid scan progress");
      }
      checked = event.checked;
      total = event.total;
      finished = event.type === "done";
      receive({ type: event.type, checked, total });
    }

    return {
      get finished() {
        return finished;
      },
      line(text) {
        if (text === "") {
          return;
        }
        if (finished || text.length > MAX_SCAN_LINE || lines >= maximumLines) {
          throw new Error("Invalid scan response");
        }
        lines += 1;
        const event = JSON.parse(text);
        if (!event) {
          throw new Error("Invalid scan response");
        }
        switch (event.type) {
          case "error": {
            const error = new Error("Scan unavailable");
            error.scanMessage = boundedText(event.message, TEXTS.en.scanFailedText, 200);
            throw error;
          }
          case "device": {
            const device = normaliseDevice(event.device);
            if (device === null) {
              throw new Error("Invalid Pylo response");
            }
            receive({ type: "device", device });
            return;
          }
          case "progress":
          case "done":
            acceptProgress(event);
            return;
          default:
            throw new Error("Invalid scan event");
        }
      },
    };
  }

  async function readLanScan(response, receive, maximum = MAX_SCAN_ADDRESSES) {
    const contentType = response.headers.get("content-type") || "";
    if (!contentType.startsWith("application/x-ndjson") || !response.body) {
      throw new Error("Scan unavailable");
    }
    const reader = response.body.getReader();
    try {
      const decoder = new TextDecoder("utf-8");
      const lines = scanLineReader(receive, maximum);
      let pending = "";
      let bytes = 0;
      for (;;) {
        const { done, value } = await reader.read();
        if (done) {
          break;
        }
        bytes += value.byteLength;
        if (bytes > MAX_SCAN_BYTES) {
          throw new Error("Scan response is too large");
        }
        const pieces = (pending + decoder.decode(value, { stream: true })).split("\n");
        pending = pieces.pop();
        if (pending.length > MAX_SCAN_LINE) {
          throw new Error("Invalid scan response");
        }
        for (const piece of pieces) {
          lines.line(piece);
        }
      }
      lines.line(pending + decoder.decode());
      if (!lines.finished) {
        throw new Error("Scan ended early");
      }
    } finally {
      reader.releaseLock();
    }
  }

  async function readBoundedResponse(response) {
    const header = response.headers.get("content-length");
    const declared = header === null ? 0 : Number(header);
    if (!response.body || typeof response.body.getReader !== "function") {
      throw new Error("Finder response unavailable");
    }
    const reader = response.body.getReader();
    const refuse = () => {
      // Not awaited: a peer that never confirms the cancel must not hold the page.
      reader.cancel().catch(() => {});
      return new Error("Finder response too large");
    };
    try {
      if (Number.isFinite(declared) && declared > MAX_RESPONSE_LENGTH) {
        throw refuse();
      }
      const decoder = new TextDecoder("utf-8");
      let text = "";
      let bytes = 0;
      for (;;) {
        const { done, value } = await reader.read();
        if (done) {
          return text + decoder.decode();
        }
        bytes += value.byteLength;
        if (bytes > MAX_RESPONSE_LENGTH) {
          throw refuse();
        }
        text += decoder.decode(value, { stream: true });
      }
    } finally {
      reader.releaseLock();
    }
  }

  async function readLocalNetworkPermission(permissions) {
    if (!permissions || typeof permissions.query !== "function") {
      return "unknown";
    }
    let timer;
    const timeout = new Promise((resolve) => {
      timer = setTimeout(resolve, PERMISSION_WAIT_MS, null);
    });
    try {
      const status = await Promise.race([permissions.query({ name: "local-network" }), timeout]);
      const state = status ? status.state : undefined;
      return PERMISSION_STATES.includes(state) ? state : "unknown";
    } catch {
      return "unknown";
    } finally {
      clearTimeout(timer);
    }
  }

  // ---- Texts ----
  //
  // Every text the script shows or speaks, per language. English is the page's
  // own wording; each other table holds the same keys, with the same
  // placeholders. A counted text holds one form per plural category of its
  // language (Intl.PluralRules); forms such as Arabic "two" may leave the
  // number out when the word itself says it. Product names stay as they are.
  const TEXTS = {
    en: {
      documentTitle: "Find your Tarvik Pylo",
      pageTitle: "Find your {product}",
      pageTitleProduct: "Tarvik Pylo.",
      resultsHeading: "Discovery results",
      find: "Find",
      findAgain: "Find again",
      tryAgain: "Try again",
      looking: "Looking\u2026",
      searchWider: "Search wider network",
      downloadWindows: "Download and Run LAN Finder (.exe, x64)",
      downloadLinux: "Linux (x64)",
      runNote: "Open the downloaded .exe to start scanning. Finder will open in your browser.",
      searchingTitle: "Finding Tarvik Pylos...",
      scanWait: "This may take a few minutes. Pylos appear as they\u2019re found.",
      wideWait: "Searching the wider connected network, up to /16. Nearby addresses are checked first; this can take several minutes.",
      localWait: "Looking for Pylos on your local network.",
      progress: {
        one: "{checked} of {total} addresses checked. {wait}",
        other: "{checked} of {total} addresses checked. {wait}",
      },
      scanFailedTitle: "The scan couldn\u2019t finish",
      scanFailedText: "Try scanning again.",
      noneFoundTitle: "No Pylos found",
      noneFoundText: "Check that your Pylo is on and connected to this network.",
      connectFailedTitle: "Couldn\u2019t connect to your Pylo",
      connectFailedText: "Check it\u2019s on the same network. Your Pylo may need an update before it can be found here.",
      discoveryUnavailableTitle: "Local discovery is unavailable",
      discoveryUnavailableText: "Your Pylo may need an update before it can be found here.",
      unreadTitle: "Couldn\u2019t read these results",
      unreadText: "Try again to refresh the device list.",
      missingNote: "Some Pylos may be missing. Find again to refresh.",
      downloadTitle: "Find your Tarvik Pylo",
      downloadText: "Download and run LAN Finder on this computer. It checks your current local /24 first and shows live responses. If needed, choose Search wider network to check the rest of your connected network, up to /16.",
      found: { one: "{count} Pylo found", other: "{count} Pylos found" },
      announceState: "{title}. {description}",
      announceFound: "{found}. Choose Open to go to a Tarvik Pylo.",
      announceSearching: "{found}. Still searching.",
      announceComplete: "Search complete. {found}",
      statusNeedsSetup: "Ready to set up. The one-time setup code is shown on the Pylo\u2019s own console.",
      statusNeedsRepair: "Possible Pylo: management access policy needs repair at its console. Identity could not be verified.",
      open: "Open",
      setUp: "Set up",
      openLabel: "Open {name} at {address} in a new tab",
      setUpLabel: "Set up {name} at {address} in a new tab",
      copyIP: "Copy IP",
      copyLabel: "Copy IP address {address}",
      copied: "Copied",
      copyUnavailable: "Copy unavailable",
      announceCopied: "Copied {address}",
      announceCopyUnavailable: "Copy is unavailable. The device address is {address}",
      copyBuffer: "Device IP address",
    },
    de: {
      documentTitle: "Finden Sie Ihr Tarvik Pylo",
      pageTitle: "Finden Sie Ihr {product}",
      pageTitleProduct: "Tarvik Pylo.",
      resultsHeading: "Suchergebnisse",
      find: "Suchen",
      findAgain: "Erneut suchen",
      tryAgain: "Erneut versuchen",
      looking: "Suche läuft\u00a0…",
      searchWider: "Im erweiterten Netzwerk suchen",
      downloadWindows: "LAN Finder herunterladen und ausführen (.exe, x64)",
      downloadLinux: "Linux (x64)",
      runNote: "Öffnen Sie die heruntergeladene .exe-Datei, um die Suche zu starten. LAN Finder öffnet sich in Ihrem Browser.",
      searchingTitle: "Tarvik Pylos werden gesucht\u00a0…",
      scanWait: "Das kann einige Minuten dauern. Gefundene Pylos werden sofort angezeigt.",
      wideWait: "Das erweiterte verbundene Netzwerk wird durchsucht, bis zu /16. Nahe Adressen werden zuerst geprüft; das kann einige Minuten dauern.",
      localWait: "Pylos in Ihrem lokalen Netzwerk werden gesucht.",
      progress: {
        one: "{checked} von {total} Adresse geprüft. {wait}",
        other: "{checked} von {total} Adressen geprüft. {wait}",
      },
      scanFailedTitle: "Die Suche konnte nicht abgeschlossen werden",
      scanFailedText: "Versuchen Sie es erneut.",
      noneFoundTitle: "Keine Pylos gefunden",
      noneFoundText: "Prüfen Sie, ob Ihr Pylo eingeschaltet und mit diesem Netzwerk verbunden ist.",
      connectFailedTitle: "Keine Verbindung zu Ihrem Pylo",
      connectFailedText: "Prüfen Sie, ob es sich im selben Netzwerk befindet. Möglicherweise benötigt Ihr Pylo ein Update, bevor es hier gefunden werden kann.",
      discoveryUnavailableTitle: "Lokale Suche nicht verfügbar",
      discoveryUnavailableText: "Möglicherweise benötigt Ihr Pylo ein Update, bevor es hier gefunden werden kann.",
      unreadTitle: "Diese Ergebnisse konnten nicht gelesen werden",
      unreadText: "Versuchen Sie es erneut, um die Geräteliste zu aktualisieren.",
      missingNote: "Möglicherweise fehlen einige Pylos. Suchen Sie erneut, um die Liste zu aktualisieren.",
      downloadTitle: "Finden Sie Ihr Tarvik Pylo",
      downloadText: "Laden Sie LAN Finder herunter und führen Sie es auf diesem Computer aus. Es prüft zuerst Ihr aktuelles lokales /24 und zeigt Antworten sofort an. Wählen Sie bei Bedarf „Im erweiterten Netzwerk suchen“, um den Rest Ihres verbundenen Netzwerks zu prüfen, bis zu /16.",
      found: { one: "{count} Pylo gefunden", other: "{count} Pylos gefunden" },
      announceState: "{title}. {description}",
      announceFound: "{found}. Wählen Sie „Öffnen“, um zu einem Tarvik Pylo zu wechseln.",
      announceSearching: "{found}. Die Suche läuft weiter.",
      announceComplete: "Suche abgeschlossen. {found}",
      statusNeedsSetup: "Bereit zur Einrichtung. Der einmalige Einrichtungscode wird an der Konsole des Pylo angezeigt.",
      statusNeedsRepair: "Möglicherweise ein Pylo: Die Richtlinie für den Verwaltungszugriff muss an seiner Konsole repariert werden. Die Identität konnte nicht überprüft werden.",
      open: "Öffnen",
      setUp: "Einrichten",
      openLabel: "Öffnen: {name} unter {address} in neuem Tab",
      setUpLabel: "Einrichten: {name} unter {address} in neuem Tab",
      copyIP: "IP kopieren",
      copyLabel: "IP kopieren: {address}",
      copied: "Kopiert",
      copyUnavailable: "Kopieren nicht möglich",
      announceCopied: "{address} kopiert",
      announceCopyUnavailable: "Kopieren ist nicht möglich. Die Geräteadresse lautet {address}",
      copyBuffer: "IP-Adresse des Geräts",
    },
    fr: {
      documentTitle: "Trouvez votre Tarvik Pylo",
      pageTitle: "Trouvez votre {product}",
      pageTitleProduct: "Tarvik Pylo.",
      resultsHeading: "Résultats de la recherche",
      find: "Rechercher",
      findAgain: "Rechercher à nouveau",
      tryAgain: "Réessayer",
      looking: "Recherche…",
      searchWider: "Rechercher sur le réseau étendu",
      downloadWindows: "Télécharger et exécuter LAN Finder (.exe, x64)",
      downloadLinux: "Linux (x64)",
      runNote: "Ouvrez le fichier .exe téléchargé pour lancer la recherche. LAN Finder s’ouvrira dans votre navigateur.",
      searchingTitle: "Recherche des Tarvik Pylo…",
      scanWait: "Cela peut prendre quelques minutes. Les Pylo s’affichent dès qu’ils sont trouvés.",
      wideWait: "Recherche sur l’ensemble du réseau connecté, jusqu’à /16. Les adresses proches sont vérifiées en premier\u00a0; cela peut prendre plusieurs minutes.",
      localWait: "Recherche de Pylo sur votre réseau local.",
      progress: {
        one: "{checked} sur {total} adresse vérifiée. {wait}",
        many: "{checked} sur {total} adresses vérifiées. {wait}",
        other: "{checked} sur {total} adresses vérifiées. {wait}",
      },
      scanFailedTitle: "La recherche n’a pas pu aboutir",
      scanFailedText: "Relancez la recherche.",
      noneFoundTitle: "Aucun Pylo trouvé",
      noneFoundText: "Vérifiez que votre Pylo est allumé et connecté à ce réseau.",
      connectFailedTitle: "Impossible de se connecter à votre Pylo",
      connectFailedText: "Vérifiez qu’il est sur le même réseau. Votre Pylo a peut-être besoin d’une mise à jour avant de pouvoir être trouvé ici.",
      discoveryUnavailableTitle: "La détection locale n’est pas disponible",
      discoveryUnavailableText: "Votre Pylo a peut-être besoin d’une mise à jour avant de pouvoir être trouvé ici.",
      unreadTitle: "Impossible de lire ces résultats",
      unreadText: "Réessayez pour actualiser la liste des appareils.",
      missingNote: "Certains Pylo peuvent manquer. Relancez la recherche pour actualiser.",
      downloadTitle: "Trouvez votre Tarvik Pylo",
      downloadText: "Téléchargez et exécutez LAN Finder sur cet ordinateur. Il vérifie d’abord votre réseau local /24 actuel et affiche les réponses en direct. Si nécessaire, choisissez «\u00a0Rechercher sur le réseau étendu\u00a0» pour vérifier le reste de votre réseau connecté, jusqu’à /16.",
      found: { one: "{count} Pylo trouvé", many: "{count} Pylo trouvés", other: "{count} Pylo trouvés" },
      announceState: "{title}. {description}",
      announceFound: "{found}. Choisissez «\u00a0Ouvrir\u00a0» pour accéder à un Tarvik Pylo.",
      announceSearching: "{found}. Recherche en cours.",
      announceComplete: "Recherche terminée. {found}",
      statusNeedsSetup: "Prêt à être configuré. Le code de configuration à usage unique s’affiche sur la console du Pylo.",
      statusNeedsRepair: "Pylo possible\u00a0: la règle d’accès à la gestion doit être réparée depuis sa console. Son identité n’a pas pu être vérifiée.",
      open: "Ouvrir",
      setUp: "Configurer",
      openLabel: "Ouvrir {name} à l’adresse {address} dans un nouvel onglet",
      setUpLabel: "Configurer {name} à l’adresse {address} dans un nouvel onglet",
      copyIP: "Copier l’IP",
      copyLabel: "Copier l’IP\u00a0: {address}",
      copied: "Copiée",
      copyUnavailable: "Copie impossible",
      announceCopied: "Adresse {address} copiée",
      announceCopyUnavailable: "Impossible de copier. L’adresse de l’appareil est {address}",
      copyBuffer: "Adresse IP de l’appareil",
    },
    es: {
      documentTitle: "Encuentra tu Tarvik Pylo",
      pageTitle: "Encuentra tu {product}",
      pageTitleProduct: "Tarvik Pylo.",
      resultsHeading: "Resultados de la búsqueda",
      find: "Buscar",
      findAgain: "Buscar de nuevo",
      tryAgain: "Reintentar",
      looking: "Buscando…",
      searchWider: "Buscar en una red más amplia",
      downloadWindows: "Descargar y ejecutar LAN Finder (.exe, x64)",
      downloadLinux: "Linux (x64)",
      runNote: "Abre el archivo .exe descargado para empezar a buscar. LAN Finder se abrirá en tu navegador.",
      searchingTitle: "Buscando Tarvik Pylo…",
      scanWait: "Esto puede tardar unos minutos. Los Pylo aparecen a medida que se encuentran.",
      wideWait: "Buscando en la red conectada más amplia, hasta /16. Primero se comprueban las direcciones cercanas; esto puede tardar varios minutos.",
      localWait: "Buscando Pylo en tu red local.",
      progress: {
        one: "{checked} de {total} dirección comprobada. {wait}",
        many: "{checked} de {total} direcciones comprobadas. {wait}",
        other: "{checked} de {total} direcciones comprobadas. {wait}",
      },
      scanFailedTitle: "No se ha podido completar la búsqueda",
      scanFailedText: "Vuelve a intentarlo.",
      noneFoundTitle: "No se han encontrado Pylo",
      noneFoundText: "Comprueba que tu Pylo esté encendido y conectado a esta red.",
      connectFailedTitle: "No se ha podido conectar con tu Pylo",
      connectFailedText: "Comprueba que esté en la misma red. Puede que tu Pylo necesite una actualización para poder encontrarlo aquí.",
      discoveryUnavailableTitle: "La detección local no está disponible",
      discoveryUnavailableText: "Puede que tu Pylo necesite una actualización para poder encontrarlo aquí.",
      unreadTitle: "No se han podido leer estos resultados",
      unreadText: "Vuelve a intentarlo para actualizar la lista de dispositivos.",
      missingNote: "Puede que falten algunos Pylo. Vuelve a buscar para actualizar.",
      downloadTitle: "Encuentra tu Tarvik Pylo",
      downloadText: "Descarga y ejecuta LAN Finder en este equipo. Primero comprueba tu red local /24 actual y muestra las respuestas en directo. Si es necesario, elige «Buscar en una red más amplia» para comprobar el resto de tu red conectada, hasta /16.",
      found: { one: "{count} Pylo encontrado", many: "{count} Pylo encontrados", other: "{count} Pylo encontrados" },
      announceState: "{title}. {description}",
      announceFound: "{found}. Elige «Abrir» para ir a un Tarvik Pylo.",
      announceSearching: "{found}. La búsqueda continúa.",
      announceComplete: "Búsqueda completada. {found}",
      statusNeedsSetup: "Listo para configurar. El código de configuración de un solo uso aparece en la consola del propio Pylo.",
      statusNeedsRepair: "Posible Pylo: hay que reparar la política de acceso de administración en su consola. No se ha podido verificar su identidad.",
      open: "Abrir",
      setUp: "Configurar",
      openLabel: "Abrir {name} en {address} en una pestaña nueva",
      setUpLabel: "Configurar {name} en {address} en una pestaña nueva",
      copyIP: "Copiar IP",
      copyLabel: "Copiar IP: {address}",
      copied: "Copiada",
      copyUnavailable: "No se puede copiar",
      announceCopied: "Dirección {address} copiada",
      announceCopyUnavailable: "No se puede copiar. La dirección del dispositivo es {address}",
      copyBuffer: "Dirección IP del dispositivo",
    },
    it: {
      documentTitle: "Trova il tuo Tarvik Pylo",
      pageTitle: "Trova il tuo {product}",
      pageTitleProduct: "Tarvik Pylo.",
      resultsHeading: "Risultati della ricerca",
      find: "Cerca",
      findAgain: "Cerca di nuovo",
      tryAgain: "Riprova",
      looking: "Ricerca in corso…",
      searchWider: "Cerca nella rete estesa",
      downloadWindows: "Scarica ed esegui LAN Finder (.exe, x64)",
      downloadLinux: "Linux (x64)",
      runNote: "Apri il file .exe scaricato per avviare la ricerca. LAN Finder si aprirà nel browser.",
      searchingTitle: "Ricerca dei Tarvik Pylo…",
      scanWait: "Potrebbero volerci alcuni minuti. I Pylo vengono mostrati man mano che vengono trovati.",
      wideWait: "Ricerca nella rete connessa estesa, fino a /16. Gli indirizzi vicini vengono controllati per primi; potrebbero volerci diversi minuti.",
      localWait: "Ricerca di Pylo nella rete locale.",
      progress: {
        one: "{checked} di {total} indirizzo controllato. {wait}",
        many: "{checked} di {total} indirizzi controllati. {wait}",
        other: "{checked} di {total} indirizzi controllati. {wait}",
      },
      scanFailedTitle: "Impossibile completare la ricerca",
      scanFailedText: "Riprova la ricerca.",
      noneFoundTitle: "Nessun Pylo trovato",
      noneFoundText: "Verifica che il Pylo sia acceso e connesso a questa rete.",
      connectFailedTitle: "Impossibile connettersi al Pylo",
      connectFailedText: "Verifica che sia sulla stessa rete. Il Pylo potrebbe richiedere un aggiornamento prima di poter essere trovato qui.",
      discoveryUnavailableTitle: "Il rilevamento locale non è disponibile",
      discoveryUnavailableText: "Il Pylo potrebbe richiedere un aggiornamento prima di poter essere trovato qui.",
      unreadTitle: "Impossibile leggere questi risultati",
      unreadText: "Riprova per aggiornare l’elenco dei dispositivi.",
      missingNote: "Alcuni Pylo potrebbero mancare. Cerca di nuovo per aggiornare.",
      downloadTitle: "Trova il tuo Tarvik Pylo",
      downloadText: "Scarica ed esegui LAN Finder su questo computer. Controlla prima la tua rete locale /24 attuale e mostra le risposte in tempo reale. Se necessario, scegli «Cerca nella rete estesa» per controllare il resto della rete connessa, fino a /16.",
      found: { one: "{count} Pylo trovato", many: "{count} Pylo trovati", other: "{count} Pylo trovati" },
      announceState: "{title}. {description}",
      announceFound: "{found}. Scegli «Apri» per andare a un Tarvik Pylo.",
      announceSearching: "{found}. Ricerca ancora in corso.",
      announceComplete: "Ricerca completata. {found}",
      statusNeedsSetup: "Pronto per la configurazione. Il codice di configurazione monouso è mostrato sulla console del Pylo.",
      statusNeedsRepair: "Possibile Pylo: il criterio di accesso alla gestione deve essere riparato dalla sua console. Non è stato possibile verificarne l’identità.",
      open: "Apri",
      setUp: "Configura",
      openLabel: "Apri {name} all’indirizzo {address} in una nuova scheda",
      setUpLabel: "Configura {name} all’indirizzo {address} in una nuova scheda",
      copyIP: "Copia IP",
      copyLabel: "Copia IP: {address}",
      copied: "Copiato",
      copyUnavailable: "Copia non disponibile",
      announceCopied: "Indirizzo {address} copiato",
      announceCopyUnavailable: "La copia non è disponibile. L’indirizzo del dispositivo è {address}",
      copyBuffer: "Indirizzo IP del dispositivo",
    },
    nl: {
      documentTitle: "Vind je Tarvik Pylo",
      pageTitle: "Vind je {product}",
      pageTitleProduct: "Tarvik Pylo.",
      resultsHeading: "Zoekresultaten",
      find: "Zoeken",
      findAgain: "Opnieuw zoeken",
      tryAgain: "Opnieuw proberen",
      looking: "Zoeken…",
      searchWider: "Zoeken in groter netwerk",
      downloadWindows: "LAN Finder downloaden en uitvoeren (.exe, x64)",
      downloadLinux: "Linux (x64)",
      runNote: "Open het gedownloade .exe-bestand om het zoeken te starten. LAN Finder wordt in je browser geopend.",
      searchingTitle: "Tarvik Pylo’s zoeken…",
      scanWait: "Dit kan een paar minuten duren. Pylo’s verschijnen zodra ze worden gevonden.",
      wideWait: "Zoeken in het grotere verbonden netwerk, tot /16. Nabije adressen worden eerst gecontroleerd; dit kan enkele minuten duren.",
      localWait: "Zoeken naar Pylo’s in je lokale netwerk.",
      progress: {
        one: "{checked} van {total} adres gecontroleerd. {wait}",
        other: "{checked} van {total} adressen gecontroleerd. {wait}",
      },
      scanFailedTitle: "Het zoeken kon niet worden voltooid",
      scanFailedText: "Probeer opnieuw te zoeken.",
      noneFoundTitle: "Geen Pylo’s gevonden",
      noneFoundText: "Controleer of je Pylo aanstaat en met dit netwerk is verbonden.",
      connectFailedTitle: "Kan geen verbinding maken met je Pylo",
      connectFailedText: "Controleer of hij op hetzelfde netwerk zit. Je Pylo heeft mogelijk een update nodig voordat hij hier kan worden gevonden.",
      discoveryUnavailableTitle: "Lokale detectie is niet beschikbaar",
      discoveryUnavailableText: "Je Pylo heeft mogelijk een update nodig voordat hij hier kan worden gevonden.",
      unreadTitle: "Kan deze resultaten niet lezen",
      unreadText: "Probeer het opnieuw om de lijst met apparaten te vernieuwen.",
      missingNote: "Mogelijk ontbreken er Pylo’s. Zoek opnieuw om te vernieuwen.",
      downloadTitle: "Vind je Tarvik Pylo",
      downloadText: "Download LAN Finder en voer het uit op deze computer. Het controleert eerst je huidige lokale /24 en toont reacties direct. Kies zo nodig ‘Zoeken in groter netwerk’ om de rest van je verbonden netwerk te controleren, tot /16.",
      found: { one: "{count} Pylo gevonden", other: "{count} Pylo’s gevonden" },
      announceState: "{title}. {description}",
      announceFound: "{found}. Kies ‘Openen’ om naar een Tarvik Pylo te gaan.",
      announceSearching: "{found}. Nog aan het zoeken.",
      announceComplete: "Zoeken voltooid. {found}",
      statusNeedsSetup: "Klaar om in te stellen. De eenmalige instelcode staat op de console van de Pylo zelf.",
      statusNeedsRepair: "Mogelijk een Pylo: het beleid voor beheertoegang moet op de console worden hersteld. De identiteit kan niet worden geverifieerd.",
      open: "Openen",
      setUp: "Instellen",
      openLabel: "Openen: {name} op {address} in een nieuw tabblad",
      setUpLabel: "Instellen: {name} op {address} in een nieuw tabblad",
      copyIP: "IP kopiëren",
      copyLabel: "IP kopiëren: {address}",
      copied: "Gekopieerd",
      copyUnavailable: "Kopiëren niet mogelijk",
      announceCopied: "{address} gekopieerd",
      announceCopyUnavailable: "Kopiëren is niet mogelijk. Het adres van het apparaat is {address}",
      copyBuffer: "IP-adres van apparaat",
    },
    pl: {
      documentTitle: "Znajdź swoje urządzenie Tarvik Pylo",
      pageTitle: "Znajdź swoje {product}",
      pageTitleProduct: "Tarvik Pylo.",
      resultsHeading: "Wyniki wyszukiwania",
      find: "Szukaj",
      findAgain: "Szukaj ponownie",
      tryAgain: "Spróbuj ponownie",
      looking: "Wyszukiwanie…",
      searchWider: "Szukaj w szerszej sieci",
      downloadWindows: "Pobierz i uruchom LAN Finder (.exe, x64)",
      downloadLinux: "Linux (x64)",
      runNote: "Otwórz pobrany plik .exe, aby rozpocząć wyszukiwanie. LAN Finder otworzy się w przeglądarce.",
      searchingTitle: "Wyszukiwanie urządzeń Tarvik Pylo…",
      scanWait: "Może to potrwać kilka minut. Znalezione urządzenia Pylo pojawiają się na bieżąco.",
      wideWait: "Wyszukiwanie w szerszej połączonej sieci, do /16. Najpierw sprawdzane są pobliskie adresy; może to potrwać kilka minut.",
      localWait: "Wyszukiwanie urządzeń Pylo w sieci lokalnej.",
      progress: {
        one: "Sprawdzono {checked} z {total} adresu. {wait}",
        few: "Sprawdzono {checked} z {total} adresów. {wait}",
        many: "Sprawdzono {checked} z {total} adresów. {wait}",
        other: "Sprawdzono {checked} z {total} adresu. {wait}",
      },
      scanFailedTitle: "Nie udało się ukończyć wyszukiwania",
      scanFailedText: "Spróbuj wyszukać ponownie.",
      noneFoundTitle: "Nie znaleziono urządzeń Pylo",
      noneFoundText: "Sprawdź, czy urządzenie Pylo jest włączone i połączone z tą siecią.",
      connectFailedTitle: "Nie udało się połączyć z urządzeniem Pylo",
      connectFailedText: "Sprawdź, czy jest w tej samej sieci. Urządzenie Pylo może wymagać aktualizacji, zanim będzie można je tu znaleźć.",
      discoveryUnavailableTitle: "Wykrywanie lokalne jest niedostępne",
      discoveryUnavailableText: "Urządzenie Pylo może wymagać aktualizacji, zanim będzie można je tu znaleźć.",
      unreadTitle: "Nie udało się odczytać tych wyników",
      unreadText: "Spróbuj ponownie, aby odświeżyć listę urządzeń.",
      missingNote: "Może brakować niektórych urządzeń Pylo. Wyszukaj ponownie, aby odświeżyć.",
      downloadTitle: "Znajdź swoje urządzenie Tarvik Pylo",
      downloadText: "Pobierz i uruchom LAN Finder na tym komputerze. Najpierw sprawdza bieżącą sieć lokalną /24 i na bieżąco pokazuje odpowiedzi. W razie potrzeby wybierz „Szukaj w szerszej sieci”, aby sprawdzić resztę połączonej sieci, do /16.",
      found: {
        one: "Znaleziono {count} urządzenie Pylo",
        few: "Znaleziono {count} urządzenia Pylo",
        many: "Znaleziono {count} urządzeń Pylo",
        other: "Znaleziono {count} urządzenia Pylo",
      },
      announceState: "{title}. {description}",
      announceFound: "{found}. Wybierz „Otwórz”, aby przejść do urządzenia Tarvik Pylo.",
      announceSearching: "{found}. Wyszukiwanie trwa.",
      announceComplete: "Wyszukiwanie zakończone. {found}",
      statusNeedsSetup: "Gotowe do konfiguracji. Jednorazowy kod konfiguracji jest wyświetlany na konsoli urządzenia Pylo.",
      statusNeedsRepair: "Możliwe urządzenie Pylo: zasady dostępu do zarządzania wymagają naprawy na jego konsoli. Nie udało się zweryfikować tożsamości.",
      open: "Otwórz",
      setUp: "Skonfiguruj",
      openLabel: "Otwórz {name} pod adresem {address} w nowej karcie",
      setUpLabel: "Skonfiguruj {name} pod adresem {address} w nowej karcie",
      copyIP: "Kopiuj IP",
      copyLabel: "Kopiuj IP: {address}",
      copied: "Skopiowano",
      copyUnavailable: "Nie można skopiować",
      announceCopied: "Skopiowano {address}",
      announceCopyUnavailable: "Nie można skopiować. Adres urządzenia to {address}",
      copyBuffer: "Adres IP urządzenia",
    },
    "pt-BR": {
      documentTitle: "Encontre seu Tarvik Pylo",
      pageTitle: "Encontre seu {product}",
      pageTitleProduct: "Tarvik Pylo.",
      resultsHeading: "Resultados da busca",
      find: "Buscar",
      findAgain: "Buscar novamente",
      tryAgain: "Tentar novamente",
      looking: "Buscando…",
      searchWider: "Buscar na rede ampliada",
      downloadWindows: "Baixar e executar o LAN Finder (.exe, x64)",
      downloadLinux: "Linux (x64)",
      runNote: "Abra o arquivo .exe baixado para começar a busca. O LAN Finder será aberto no seu navegador.",
      searchingTitle: "Buscando Tarvik Pylos…",
      scanWait: "Isso pode levar alguns minutos. Os Pylos aparecem à medida que são encontrados.",
      wideWait: "Buscando na rede conectada ampliada, até /16. Os endereços próximos são verificados primeiro; isso pode levar vários minutos.",
      localWait: "Buscando Pylos na sua rede local.",
      progress: {
        one: "{checked} de {total} endereço verificado. {wait}",
        many: "{checked} de {total} endereços verificados. {wait}",
        other: "{checked} de {total} endereços verificados. {wait}",
      },
      scanFailedTitle: "Não foi possível concluir a busca",
      scanFailedText: "Tente buscar novamente.",
      noneFoundTitle: "Nenhum Pylo encontrado",
      noneFoundText: "Verifique se o seu Pylo está ligado e conectado a esta rede.",
      connectFailedTitle: "Não foi possível conectar ao seu Pylo",
      connectFailedText: "Verifique se ele está na mesma rede. Talvez o seu Pylo precise de uma atualização para ser encontrado aqui.",
      discoveryUnavailableTitle: "A descoberta local não está disponível",
      discoveryUnavailableText: "Talvez o seu Pylo precise de uma atualização para ser encontrado aqui.",
      unreadTitle: "Não foi possível ler estes resultados",
      unreadText: "Tente novamente para atualizar a lista de dispositivos.",
      missingNote: "Alguns Pylos podem estar faltando. Busque novamente para atualizar.",
      downloadTitle: "Encontre seu Tarvik Pylo",
      downloadText: "Baixe e execute o LAN Finder neste computador. Ele verifica primeiro sua rede local /24 atual e mostra as respostas em tempo real. Se precisar, escolha “Buscar na rede ampliada” para verificar o restante da sua rede conectada, até /16.",
      found: { one: "{count} Pylo encontrado", many: "{count} Pylos encontrados", other: "{count} Pylos encontrados" },
      announceState: "{title}. {description}",
      announceFound: "{found}. Escolha “Abrir” para acessar um Tarvik Pylo.",
      announceSearching: "{found}. A busca continua.",
      announceComplete: "Busca concluída. {found}",
      statusNeedsSetup: "Pronto para configurar. O código de configuração de uso único aparece no console do próprio Pylo.",
      statusNeedsRepair: "Possível Pylo: a política de acesso ao gerenciamento precisa ser reparada no console dele. Não foi possível verificar a identidade.",
      open: "Abrir",
      setUp: "Configurar",
      openLabel: "Abrir {name} em {address} em uma nova guia",
      setUpLabel: "Configurar {name} em {address} em uma nova guia",
      copyIP: "Copiar IP",
      copyLabel: "Copiar IP: {address}",
      copied: "Copiado",
      copyUnavailable: "Não foi possível copiar",
      announceCopied: "Endereço {address} copiado",
      announceCopyUnavailable: "Não foi possível copiar. O endereço do dispositivo é {address}",
      copyBuffer: "Endereço IP do dispositivo",
    },
    ja: {
      documentTitle: "Tarvik Pyloを探す",
      pageTitle: "{product}を探す",
      pageTitleProduct: "Tarvik Pylo",
      resultsHeading: "検索結果",
      find: "検索",
      findAgain: "再検索",
      tryAgain: "再試行",
      looking: "検索中…",
      searchWider: "より広いネットワークを検索",
      downloadWindows: "LAN Finderをダウンロードして実行（.exe、x64）",
      downloadLinux: "Linux（x64）",
      runNote: "ダウンロードした.exeを開くと検索が始まります。LAN Finderはブラウザで開きます。",
      searchingTitle: "Tarvik Pyloを検索しています…",
      scanWait: "数分かかることがあります。見つかったPyloから順に表示されます。",
      wideWait: "接続中のより広いネットワーク（最大/16）を検索しています。近いアドレスから確認するため、数分かかることがあります。",
      localWait: "ローカルネットワーク上のPyloを探しています。",
      progress: { other: "{total}件中{checked}件のアドレスを確認しました。{wait}" },
      scanFailedTitle: "検索を完了できませんでした",
      scanFailedText: "もう一度検索してください。",
      noneFoundTitle: "Pyloが見つかりません",
      noneFoundText: "Pyloの電源が入っていて、このネットワークに接続されていることを確認してください。",
      connectFailedTitle: "Pyloに接続できませんでした",
      connectFailedText: "同じネットワーク上にあることを確認してください。ここで見つけるには、Pyloのアップデートが必要な場合があります。",
      discoveryUnavailableTitle: "ローカル検出を利用できません",
      discoveryUnavailableText: "ここで見つけるには、Pyloのアップデートが必要な場合があります。",
      unreadTitle: "結果を読み取れませんでした",
      unreadText: "再試行してデバイスの一覧を更新してください。",
      missingNote: "一部のPyloが表示されていない可能性があります。再検索して更新してください。",
      downloadTitle: "Tarvik Pyloを探す",
      downloadText: "このコンピュータでLAN Finderをダウンロードして実行してください。まず現在のローカル/24を確認し、応答をその場で表示します。必要に応じて「より広いネットワークを検索」を選ぶと、接続中のネットワークの残り（最大/16）を確認します。",
      found: { other: "{count}台のPyloが見つかりました" },
      announceState: "{title}。{description}",
      announceFound: "{found}。Tarvik Pyloに移動するには「開く」を選んでください。",
      announceSearching: "{found}。引き続き検索しています。",
      announceComplete: "検索が完了しました。{found}",
      statusNeedsSetup: "セットアップの準備ができました。1回限りのセットアップコードはPylo本体のコンソールに表示されます。",
      statusNeedsRepair: "Pyloの可能性があります：管理アクセスポリシーをコンソールで修復する必要があります。識別情報を確認できませんでした。",
      open: "開く",
      setUp: "セットアップ",
      openLabel: "{name}（{address}）を新しいタブで開く",
      setUpLabel: "{name}（{address}）を新しいタブでセットアップ",
      copyIP: "IPをコピー",
      copyLabel: "IPをコピー：{address}",
      copied: "コピーしました",
      copyUnavailable: "コピーできません",
      announceCopied: "{address}をコピーしました",
      announceCopyUnavailable: "コピーできません。デバイスのアドレスは{address}です",
      copyBuffer: "デバイスのIPアドレス",
    },
    ko: {
      documentTitle: "Tarvik Pylo 찾기",
      pageTitle: "{product} 찾기",
      pageTitleProduct: "Tarvik Pylo",
      resultsHeading: "검색 결과",
      find: "찾기",
      findAgain: "다시 찾기",
      tryAgain: "다시 시도",
      looking: "찾는 중…",
      searchWider: "더 넓은 네트워크 검색",
      downloadWindows: "LAN Finder 다운로드 및 실행(.exe, x64)",
      downloadLinux: "Linux(x64)",
      runNote: "다운로드한 .exe 파일을 열면 검색이 시작됩니다. LAN Finder가 브라우저에서 열립니다.",
      searchingTitle: "Tarvik Pylo를 찾는 중…",
      scanWait: "몇 분 정도 걸릴 수 있습니다. Pylo가 발견되는 대로 표시됩니다.",
      wideWait: "연결된 더 넓은 네트워크를 최대 /16까지 검색하는 중입니다. 가까운 주소부터 확인하며 몇 분 정도 걸릴 수 있습니다.",
      localWait: "로컬 네트워크에서 Pylo를 찾는 중입니다.",
      progress: { other: "주소 {total}개 중 {checked}개를 확인했습니다. {wait}" },
      scanFailedTitle: "검색을 완료하지 못했습니다",
      scanFailedText: "다시 검색해 보세요.",
      noneFoundTitle: "Pylo를 찾지 못했습니다",
      noneFoundText: "Pylo가 켜져 있고 이 네트워크에 연결되어 있는지 확인하세요.",
      connectFailedTitle: "Pylo에 연결할 수 없습니다",
      connectFailedText: "같은 네트워크에 있는지 확인하세요. 여기에서 찾으려면 Pylo를 업데이트해야 할 수 있습니다.",
      discoveryUnavailableTitle: "로컬 검색을 사용할 수 없습니다",
      discoveryUnavailableText: "여기에서 찾으려면 Pylo를 업데이트해야 할 수 있습니다.",
      unreadTitle: "결과를 읽을 수 없습니다",
      unreadText: "다시 시도하여 기기 목록을 새로 고치세요.",
      missingNote: "일부 Pylo가 누락되었을 수 있습니다. 다시 찾아서 새로 고치세요.",
      downloadTitle: "Tarvik Pylo 찾기",
      downloadText: "이 컴퓨터에서 LAN Finder를 다운로드하여 실행하세요. 먼저 현재 로컬 /24를 확인하고 응답을 실시간으로 표시합니다. 필요하면 '더 넓은 네트워크 검색'을 선택하여 연결된 네트워크의 나머지 부분을 최대 /16까지 확인하세요.",
      found: { other: "Pylo {count}대를 찾았습니다" },
      announceState: "{title}. {description}",
      announceFound: "{found}. Tarvik Pylo로 이동하려면 '열기'를 선택하세요.",
      announceSearching: "{found}. 계속 검색하는 중입니다.",
      announceComplete: "검색이 완료되었습니다. {found}",
      statusNeedsSetup: "설정할 준비가 되었습니다. 일회용 설정 코드는 Pylo 본체의 콘솔에 표시됩니다.",
      statusNeedsRepair: "Pylo일 수 있음: 콘솔에서 관리 액세스 정책을 복구해야 합니다. ID를 확인할 수 없습니다.",
      open: "열기",
      setUp: "설정",
      openLabel: "새 탭에서 {address}의 {name} 열기",
      setUpLabel: "새 탭에서 {address}의 {name} 설정",
      copyIP: "IP 복사",
      copyLabel: "IP 복사: {address}",
      copied: "복사됨",
      copyUnavailable: "복사할 수 없음",
      announceCopied: "{address} 복사됨",
      announceCopyUnavailable: "복사할 수 없습니다. 기기 주소는 {address}입니다",
      copyBuffer: "기기 IP 주소",
    },
    "zh-Hans": {
      documentTitle: "查找你的 Tarvik Pylo",
      pageTitle: "查找你的 {product}",
      pageTitleProduct: "Tarvik Pylo",
      resultsHeading: "搜索结果",
      find: "查找",
      findAgain: "重新查找",
      tryAgain: "重试",
      looking: "正在查找…",
      searchWider: "搜索更大范围的网络",
      downloadWindows: "下载并运行 LAN Finder（.exe，x64）",
      downloadLinux: "Linux（x64）",
      runNote: "打开下载的 .exe 文件即可开始扫描。LAN Finder 将在你的浏览器中打开。",
      searchingTitle: "正在查找 Tarvik Pylo…",
      scanWait: "这可能需要几分钟。找到的 Pylo 会陆续显示。",
      wideWait: "正在搜索更大范围的已连接网络（最大 /16）。会先检查附近的地址，这可能需要几分钟。",
      localWait: "正在你的本地网络中查找 Pylo。",
      progress: { other: "已检查 {total} 个地址中的 {checked} 个。{wait}" },
      scanFailedTitle: "扫描未能完成",
      scanFailedText: "请重新扫描。",
      noneFoundTitle: "未找到 Pylo",
      noneFoundText: "请检查你的 Pylo 是否已开机并连接到此网络。",
      connectFailedTitle: "无法连接到你的 Pylo",
      connectFailedText: "请检查它是否在同一网络中。你的 Pylo 可能需要先更新，才能在这里被找到。",
      discoveryUnavailableTitle: "本地发现不可用",
      discoveryUnavailableText: "你的 Pylo 可能需要先更新，才能在这里被找到。",
      unreadTitle: "无法读取这些结果",
      unreadText: "请重试以刷新设备列表。",
      missingNote: "可能有部分 Pylo 未显示。请重新查找以刷新。",
      downloadTitle: "查找你的 Tarvik Pylo",
      downloadText: "在这台电脑上下载并运行 LAN Finder。它会先检查你当前的本地 /24 网络，并实时显示响应。如有需要，请选择“搜索更大范围的网络”，检查已连接网络的其余部分（最大 /16）。",
      found: { other: "找到 {count} 台 Pylo" },
      announceState: "{title}。{description}",
      announceFound: "{found}。选择“打开”即可前往 Tarvik Pylo。",
      announceSearching: "{found}。仍在搜索。",
      announceComplete: "搜索完成。{found}",
      statusNeedsSetup: "可以开始设置。一次性设置码显示在 Pylo 本机的控制台上。",
      statusNeedsRepair: "可能是 Pylo：需要在其控制台上修复管理访问策略。无法验证身份。",
      open: "打开",
      setUp: "设置",
      openLabel: "在新标签页中打开 {address} 上的 {name}",
      setUpLabel: "在新标签页中设置 {address} 上的 {name}",
      copyIP: "复制 IP",
      copyLabel: "复制 IP：{address}",
      copied: "已复制",
      copyUnavailable: "无法复制",
      announceCopied: "已复制 {address}",
      announceCopyUnavailable: "无法复制。设备地址为 {address}",
      copyBuffer: "设备 IP 地址",
    },
    // Latin runs that begin or end with neutral characters ("/24", ".exe")
    // sit in left-to-right isolates (U+2066 ... U+2069), so an Arabic
    // sentence does not move their slash or dot to the other side.
    ar: {
      documentTitle: "اعثر على Tarvik Pylo",
      pageTitle: "اعثر على {product}",
      pageTitleProduct: "Tarvik Pylo",
      resultsHeading: "نتائج البحث",
      find: "بحث",
      findAgain: "البحث مجددًا",
      tryAgain: "إعادة المحاولة",
      looking: "جارٍ البحث…",
      searchWider: "البحث في شبكة أوسع",
      downloadWindows: "تنزيل LAN Finder وتشغيله (\u2066.exe, x64\u2069)",
      downloadLinux: "Linux (x64)",
      runNote: "افتح ملف \u2066.exe\u2069 الذي تم تنزيله لبدء البحث. سيُفتح LAN Finder في متصفحك.",
      searchingTitle: "جارٍ البحث عن أجهزة Tarvik Pylo…",
      scanWait: "قد يستغرق هذا بضع دقائق. تظهر أجهزة Pylo فور العثور عليها.",
      wideWait: "جارٍ البحث في الشبكة المتصلة الأوسع، حتى \u2066/16\u2069. يتم فحص العناوين القريبة أولًا، وقد يستغرق ذلك عدة دقائق.",
      localWait: "جارٍ البحث عن أجهزة Pylo على شبكتك المحلية.",
      progress: {
        zero: "تم فحص {checked} من {total} عنوان. {wait}",
        one: "تم فحص {checked} من {total} عنوان. {wait}",
        two: "تم فحص {checked} من {total} عنوانين. {wait}",
        few: "تم فحص {checked} من {total} عناوين. {wait}",
        many: "تم فحص {checked} من {total} عنوانًا. {wait}",
        other: "تم فحص {checked} من {total} عنوان. {wait}",
      },
      scanFailedTitle: "تعذّر إكمال البحث",
      scanFailedText: "حاول البحث مرة أخرى.",
      noneFoundTitle: "لم يتم العثور على أجهزة Pylo",
      noneFoundText: "تحقق من أن جهاز Pylo قيد التشغيل ومتصل بهذه الشبكة.",
      connectFailedTitle: "تعذّر الاتصال بجهاز Pylo",
      connectFailedText: "تحقق من أنه على الشبكة نفسها. قد يحتاج جهاز Pylo إلى تحديث قبل أن يمكن العثور عليه هنا.",
      discoveryUnavailableTitle: "الاكتشاف المحلي غير متاح",
      discoveryUnavailableText: "قد يحتاج جهاز Pylo إلى تحديث قبل أن يمكن العثور عليه هنا.",
      unreadTitle: "تعذّرت قراءة هذه النتائج",
      unreadText: "أعد المحاولة لتحديث قائمة الأجهزة.",
      missingNote: "قد تكون بعض أجهزة Pylo مفقودة. ابحث مجددًا للتحديث.",
      downloadTitle: "اعثر على Tarvik Pylo",
      downloadText: "نزّل LAN Finder وشغّله على هذا الكمبيوتر. يفحص أولًا شبكتك المحلية الحالية \u2066/24\u2069 ويعرض الردود فور وصولها. وعند الحاجة، اختر «البحث في شبكة أوسع» لفحص بقية شبكتك المتصلة، حتى \u2066/16\u2069.",
      found: {
        zero: "لم يتم العثور على أي جهاز Pylo",
        one: "تم العثور على جهاز Pylo واحد",
        two: "تم العثور على جهازَي Pylo",
        few: "تم العثور على {count} أجهزة Pylo",
        many: "تم العثور على {count} جهازًا من طراز Pylo",
        other: "تم العثور على {count} جهاز Pylo",
      },
      announceState: "{title}. {description}",
      announceFound: "{found}. اختر «فتح» للانتقال إلى جهاز Tarvik Pylo.",
      announceSearching: "{found}. لا يزال البحث جاريًا.",
      announceComplete: "اكتمل البحث. {found}",
      statusNeedsSetup: "جاهز للإعداد. يظهر رمز الإعداد لمرة واحدة على وحدة التحكم الخاصة بجهاز Pylo.",
      statusNeedsRepair: "قد يكون جهاز Pylo: تحتاج سياسة الوصول إلى الإدارة إلى إصلاح من وحدة التحكم الخاصة به. تعذّر التحقق من الهوية.",
      open: "فتح",
      setUp: "إعداد",
      openLabel: "فتح {name} على {address} في علامة تبويب جديدة",
      setUpLabel: "إعداد {name} على {address} في علامة تبويب جديدة",
      copyIP: "نسخ IP",
      copyLabel: "نسخ IP: {address}",
      copied: "تم النسخ",
      copyUnavailable: "النسخ غير متاح",
      announceCopied: "تم نسخ {address}",
      announceCopyUnavailable: "النسخ غير متاح. عنوان الجهاز هو {address}",
      copyBuffer: "عنوان IP للجهاز",
    },
  };

  // What <html lang> says for each language; English keeps the page's own.
  const LANGUAGE_TAGS = { en: "en-AU" };
  const RIGHT_TO_LEFT = ["ar"];
  // Traditional Chinese readers are not served Simplified Chinese: their
  // next preference decides.
  const TRADITIONAL_CHINESE = /^zh-(?:hant|tw|hk|mo)(?:-|$)/;

  // The first of the browser's preferred languages that the page has, else
  // English. A region falls back to its language; Portuguese of any region
  // reads the Brazilian table, and every Simplified Chinese tag the one table.
  function chooseLanguage(preferred) {
    if (!Array.isArray(preferred)) {
      return "en";
    }
    for (const entry of preferred) {
      if (typeof entry !== "string") {
        continue;
      }
      const tag = entry.trim().toLowerCase().replace(/_/g, "-");
      const primary = tag.split("-")[0];
      if (primary === "zh") {
        if (/-hans(?:-|$)/.test(tag) || !TRADITIONAL_CHINESE.test(tag)) {
          return "zh-Hans";
        }
      } else if (primary === "pt") {
        return "pt-BR";
      } else if (primary !== "" && Object.hasOwn(TEXTS, primary)) {
        return primary;
      }
    }
    return "en";
  }

  // Fills {placeholders}; a value passed through `isolate` is text from the
  // network, kept in a bidirectional isolate so it cannot reorder the
  // sentence around it.
  function formatText(template, values, isolate = (value) => value) {
    return template.replace(/\{(\w+)\}/g, (whole, key) => {
      if (!Object.hasOwn(values, key)) {
        return whole;
      }
      const value = String(values[key]);
      return key === "name" || key === "address" ? isolate(value) : value;
    });
  }

  // The form of a counted text for `count`, "other" where a language has no
  // form of its own for that category.
  function pluralText(forms, plurals, count) {
    const category = plurals.select(count);
    return Object.hasOwn(forms, category) ? forms[category] : forms.other;
  }

  const helpers = {
    isPrivateIPv4,
    validPort,
    boundedText,
    isLocalPageHost,
    getFinderEndpoint,
    buildManagementURL,
    normaliseResponse,
    readLanScan,
    readBoundedResponse,
    readLocalNetworkPermission,
    chooseLanguage,
    formatText,
    pluralText,
    pageTexts: () => TEXTS,
  };

  if (typeof module === "object" && module !== null && typeof module.exports === "object") {
    module.exports = helpers;
  }

  if (typeof document === "undefined") {
    return;
  }

  // ---- The page ----

  const SVG_NAMESPACE = "http://www.w3.org/2000/svg";
  const ICON_PATHS = {
    pylo: ["M12 3l7.8 4.5v9L12 21l-7.8-4.5v-9z", "M4.2 7.5L12 12l7.8-4.5M12 12v9", "M8.1 5.25l7.8 4.5"],
    copy: ["M11 9h7a2 2 0 0 1 2 2v7a2 2 0 0 1-2 2h-7a2 2 0 0 1-2-2v-7a2 2 0 0 1 2-2z",
      "M15 9V6a2 2 0 0 0-2-2H6a2 2 0 0 0-2 2v7a2 2 0 0 0 2 2h3"],
    open: ["M7 17L17 7", "M9 7h8v8"],
  };
  const COPY_LABEL_RESET_MS = 2200;

  const byId = (id) => document.getElementById(id);
  const findButton = byId("find-button");
  const findButtonLabel = byId("find-button-label");
  const wideButton = byId("find-wide-button");
  const resultsRegion = byId("results-region");
  const statePanel = byId("state-panel");
  const stateTitle = byId("state-title");
  const stateDescription = byId("state-description");
  const deviceGrid = byId("device-grid");
  const resultCount = byId("result-count");
  const discoveryNote = byId("discovery-note");
  const statusAnnouncement = byId("status-announcement");
  const panelActions = byId("panel-actions");
  const downloads = byId("lan-downloads");
  const windowsDownload = byId("lan-windows");
  const runNote = byId("lan-run-note");
  const scanProgress = byId("scan-progress");

  const required = [findButton, findButtonLabel, resultsRegion, statePanel, stateTitle, stateDescription,
    deviceGrid, resultCount, discoveryNote, statusAnnouncement, panelActions];
  if (required.includes(null)) {
    return;
  }

  const endpoint = getFinderEndpoint(window.location);
  const lanScanPage = endpoint === "./api/find";
  const localPage = endpoint === "/api/find" || lanScanPage;
  let automaticStarted = false;

  const language = chooseLanguage(navigator.languages && navigator.languages.length > 0
    ? navigator.languages : [navigator.language]);
  const english = language === "en";
  const text = TEXTS[language];
  // English formats numbers as the browser's own locale does, as it always has.
  const numbers = english ? new Intl.NumberFormat() : new Intl.NumberFormat(language);
  const plurals = new Intl.PluralRules(language);
  const isolate = english ? (value) => value : (value) => "\u2068" + value + "\u2069";
  const say = (template, values = {}) => formatText(template, values, isolate);

  function countLine(count) {
    // English has always written the count as plain digits, whatever the browser's locale.
    return say(pluralText(text.found, plurals, count), { count: english ? String(count) : numbers.format(count) });
  }

  // The markup carries the English texts; any other language replaces them
  // before the first state is drawn. The no-script note stays English: it
  // shows only where this never runs.
  function translatePage() {
    const root = document.documentElement;
    root.lang = LANGUAGE_TAGS[language] || language;
    if (RIGHT_TO_LEFT.includes(language)) {
      root.dir = "rtl";
    }
    if (english) {
      return;
    }
    document.title = text.documentTitle;
    const title = byId("page-title");
    if (title) {
      const [before, after] = text.pageTitle.split("{product}");
      title.replaceChildren(before, makeElement("span", "", text.pageTitleProduct), after);
    }
    const setText = (element, value) => {
      if (element) {
        element.textContent = value;
      }
    };
    setText(byId("results-heading"), text.resultsHeading);
    setText(findButtonLabel, text.find);
    setText(wideButton, text.searchWider);
    setText(windowsDownload, text.downloadWindows);
    setText(downloads && downloads.querySelectorAll(".lan-download")[1], text.downloadLinux);
    setText(runNote, text.runNote);
  }

  function announce(message) {
    statusAnnouncement.textContent = message;
  }

  // The bar repeats the count text for the eye only (it is hidden from assistive
  // technology), so it follows the same checked and total values. A scan's
  // total never changes, so most events touch the value alone.
  function showProgress(checked, total) {
    if (scanProgress) {
      if (scanProgress.max !== total) {
        scanProgress.max = total;
      }
      scanProgress.value = checked;
      if (scanProgress.hidden) {
        scanProgress.hidden = false;
      }
    }
  }

  function hideProgress() {
    if (scanProgress) {
      scanProgress.hidden = true;
      scanProgress.value = 0;
    }
  }

  function showState(kind, title, description) {
    hideProgress();
    statePanel.classList.toggle("is-loading", kind === "loading");
    statePanel.classList.toggle("is-error", kind === "error");
    stateTitle.textContent = title;
    stateDescription.textContent = description;
    statePanel.hidden = false;
    deviceGrid.hidden = true;
    deviceGrid.replaceChildren();
    resultCount.hidden = true;
    discoveryNote.hidden = true;
    discoveryNote.textContent = "";
    announce(say(text.announceState, { title, description }));
  }

  function showActions(label) {
    findButtonLabel.textContent = label;
    panelActions.hidden = false;
    if (wideButton) {
      wideButton.hidden = !lanScanPage;
    }
    if (downloads && localPage) {
      downloads.hidden = true;
    }
  }

  function makeElement(tag, className, text) {
    const element = document.createElement(tag);
    if (className) {
      element.className = className;
    }
    if (text !== undefined) {
      element.textContent = text;
    }
    return element;
  }

  function makeIcon(kind) {
    const svg = document.createElementNS(SVG_NAMESPACE, "svg");
    svg.setAttribute("viewBox", "0 0 24 24");
    svg.setAttribute("aria-hidden", "true");
    for (const d of ICON_PATHS[kind]) {
      const path = document.createElementNS(SVG_NAMESPACE, "path");
      path.setAttribute("d", d);
      svg.append(path);
    }
    return svg;
  }

  function newTabLink(className, url) {
    const link = makeElement("a", className);
    link.href = url;
    link.target = "_blank";
    link.rel = "noopener noreferrer";
    return link;
  }

  async function copyAddress(address, button, label) {
    let copied = false;
    if (window.isSecureContext && navigator.clipboard && typeof navigator.clipboard.writeText === "function") {
      try {
        await navigator.clipboard.writeText(address);
        copied = true;
      } catch {
        copied = false;
      }
    }
    if (!copied) {
      const buffer = makeElement("textarea", "copy-buffer");
      buffer.value = address;
      buffer.readOnly = true;
      buffer.setAttribute("aria-label", text.copyBuffer);
      document.body.append(buffer);
      buffer.select();
      try {
        copied = document.execCommand("copy") === true;
      } catch {
        copied = false;
      }
      buffer.remove();
      button.focus();
    }
    label.textContent = copied ? text.copied : text.copyUnavailable;
    announce(say(copied ? text.announceCopied : text.announceCopyUnavailable, { address }));
    setTimeout(() => {
      if (button.isConnected) {
        label.textContent = text.copyIP;
      }
    }, COPY_LABEL_RESET_MS);
  }

  function createDeviceCard(device) {
    const address = device.addresses[0];
    const repair = device.status === "needs_console_repair";
    const card = makeElement("article", "device-card");

    const top = makeElement("div", "device-top");
    const icon = makeElement("div", "device-icon");
    icon.setAttribute("aria-hidden", "true");
    icon.append(makeIcon("pylo"));
    const heading = makeElement("div", "device-heading");
    const name = makeElement("h3", "device-name");
    // A name takes its own direction, so an Arabic name in a German page (or
    // a Latin one in the Arabic page) reads the right way round.
    name.dir = "auto";
    if (repair) {
      name.textContent = device.name;
    } else {
      const link = newTabLink("", device.url);
      link.textContent = device.name;
      name.append(link);
    }
    heading.append(name);
    top.append(icon, heading);
    card.append(top);

    const status = { needs_setup: text.statusNeedsSetup, needs_console_repair: text.statusNeedsRepair }[device.status];
    if (status) {
      card.append(makeElement("p", "device-status", status));
    }

    if (!repair) {
      // The accessible name starts with the visible words, so "Set up" can be spoken to it.
      const setUp = device.status === "needs_setup";
      const open = newTabLink("button-open", device.url);
      open.setAttribute("aria-label", say(setUp ? text.setUpLabel : text.openLabel, { name: device.name, address }));
      if (setUp) {
        open.textContent = text.setUp;
      } else {
        open.append(text.open, makeIcon("open"));
      }
      card.append(open);
    }

    const row = makeElement("div", "device-address-row");
    const copy = makeElement("button", "copy-button");
    copy.type = "button";
    copy.setAttribute("aria-label", say(text.copyLabel, { address }));
    const copyLabel = makeElement("span", "", text.copyIP);
    copy.append(makeIcon("copy"), copyLabel);
    copy.addEventListener("click", () => {
      copyAddress(address, copy, copyLabel);
    });
    const shownAddress = makeElement("p", "device-address", address);
    shownAddress.dir = "ltr";
    row.append(shownAddress, copy);
    card.append(row);
    return card;
  }

  function showResults(result) {
    if (result.devices.length === 0) {
      if (result.status === "unavailable") {
        showState("error", text.discoveryUnavailableTitle, text.discoveryUnavailableText);
      } else if (result.skipped) {
        showState("error", text.unreadTitle, text.unreadText);
      } else {
        showState("empty", text.noneFoundTitle, text.noneFoundText);
      }
      showActions(text.tryAgain);
      return;
    }
    statePanel.hidden = true;
    deviceGrid.replaceChildren(...result.devices.map(createDeviceCard));
    deviceGrid.hidden = false;
    resultCount.textContent = countLine(result.devices.length);
    resultCount.hidden = false;
    if (result.status !== "complete" || result.skipped) {
      discoveryNote.textContent = text.missingNote;
      discoveryNote.hidden = false;
    }
    showActions(text.findAgain);
    announce(say(text.announceFound, { found: resultCount.textContent }));
  }

  function addScanResult(event, devices) {
    if (event.type === "device") {
      if (devices.has(event.device.id)) {
        return;
      }
      devices.add(event.device.id);
      deviceGrid.append(createDeviceCard(event.device));
      deviceGrid.hidden = false;
      resultCount.textContent = countLine(devices.size);
      resultCount.hidden = false;
      announce(say(text.announceSearching, { found: resultCount.textContent }));
    } else if (event.type === "progress" || event.type === "done") {
      showProgress(event.checked, event.total);
      if (event.type === "progress" && event.checked > 0) {
        stateDescription.textContent = say(pluralText(text.progress, plurals, event.total), {
          checked: numbers.format(event.checked),
          total: numbers.format(event.total),
          wait: text.scanWait,
        });
      }
    }
  }

  function finishScan(devices, error) {
    const found = devices.size > 0;
    hideProgress();
    if (error) {
      // The program's own sentences come in English; the stream reader's
      // fallback for a wordless error is said in the page's language.
      const given = typeof error.scanMessage === "string" && error.scanMessage !== TEXTS.en.scanFailedText;
      const description = given ? error.scanMessage : text.scanFailedText;
      if (found) {
        statePanel.classList.remove("is-loading");
        statePanel.classList.add("is-error");
        stateTitle.textContent = text.scanFailedTitle;
        stateDescription.textContent = description;
        announce(say(text.announceState, { title: text.scanFailedTitle, description: countLine(devices.size) }));
      } else {
        showState("error", text.scanFailedTitle, description);
      }
    } else if (found) {
      statePanel.hidden = true;
      announce(say(text.announceComplete, { found: countLine(devices.size) }));
    } else {
      showState("empty", text.noneFoundTitle, text.noneFoundText);
    }
    showActions(found ? text.findAgain : text.tryAgain);
  }

  function setBusy(busy) {
    findButton.disabled = busy;
    if (wideButton) {
      wideButton.disabled = busy;
    }
    resultsRegion.setAttribute("aria-busy", busy ? "true" : "false");
  }

  async function findDevices(automatic, wide = false) {
    if (findButton.disabled) {
      return;
    }
    const wideScan = lanScanPage && wide === true;
    setBusy(true);
    findButtonLabel.textContent = text.looking;
    if (automatic) {
      panelActions.hidden = true;
    }
    showState("loading", text.searchingTitle, lanScanPage ? (wideScan ? text.wideWait : text.scanWait) : text.localWait);

    const controller = new AbortController();
    const limit = lanScanPage ? (wideScan ? WIDE_SCAN_TIMEOUT_MS : LAN_SCAN_TIMEOUT_MS) : TIMEOUT_MS;
    const timer = setTimeout(() => controller.abort(), limit);
    const devices = new Set();
    let result = null;
    let failure = null;
    try {
      const response = await fetch(wideScan ? "./api/find-full" : endpoint, {
        method: "GET",
        mode: "cors",
        credentials: "omit",
        cache: "no-store",
        redirect: "error",
        referrerPolicy: "no-referrer",
        targetAddressSpace: lanScanPage ? "loopback" : "local",
        signal: controller.signal,
      });
      if (!response.ok) {
        throw new Error("Finder unavailable");
      }
      if (lanScanPage) {
        await readLanScan(response, (event) => addScanResult(event, devices),
          wideScan ? MAX_WIDE_SCAN_ADDRESSES : MAX_SCAN_ADDRESSES);
      } else {
        result = normaliseResponse(JSON.parse(await readBoundedResponse(response)));
      }
    } catch (error) {
      failure = error instanceof Error ? error : new Error("Finder unavailable");
      // Ends the exchange, and with it the program's scan, whatever state it was left in.
      controller.abort();
    } finally {
      clearTimeout(timer);
      setBusy(false);
    }

    if (lanScanPage) {
      finishScan(devices, failure);
    } else if (failure) {
      showState("error", text.connectFailedTitle, text.connectFailedText);
      showActions(text.tryAgain);
    } else {
      showResults(result);
    }
  }

  function startAutomatically() {
    if (automaticStarted) {
      return;
    }
    automaticStarted = true;
    if (!localPage) {
      showState("empty", text.downloadTitle, text.downloadText);
      findButton.hidden = true;
      panelActions.hidden = false;
      if (downloads) {
        downloads.hidden = false;
      }
      return;
    }
    findDevices(true);
  }

  translatePage();
  if (windowsDownload && runNote) {
    windowsDownload.addEventListener("click", () => {
      runNote.hidden = false;
      runNote.textContent = text.runNote;
    });
  }
  if (wideButton) {
    wideButton.addEventListener("click", () => {
      findDevices(false, true);
    });
  }
  findButton.addEventListener("click", () => {
    findDevices(false);
  });
  if (document.readyState === "loading") {
    document.addEventListener("DOMContentLoaded", startAutomatically, { once: true });
  } else {
    startAutomatically();
  }
})();
