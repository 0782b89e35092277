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
  // What no text from the network may carry, as the program's own output
  // refuses it: control characters, the bidirectional marks, embeddings,
  // overrides and isolates, and the line and paragraph separators.
  const UNSAFE_CHARACTERS = /[\u0000-\u001f\u007f-\u009f\u061c\u200e\u200f\u2028\u2029\u202a-\u202e\u2066-\u2069]/g;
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
            const message = boundedText(event.message, "", 200);
            error.scanMessage = message === "" ? TEXTS.en.scanFailedText : message;
            // Whether the words came from the stream, not from the page's own fallback.
            error.scanMessageGiven = message !== "";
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
  // Every text the script shows or speaks, one table per language
  // (texts/<language>.json), and the functions that choose a table and fill in
  // its texts (texts/languages.js). The build joins both in at these marks
  // (cmake/page_script.cmake), so the page still loads one script and a
  // translator edits no code. English is the page's own wording; the program
  // sends its own sentences in English, and `program` holds them by the
  // program's ids.
  const TEXTS = {/* joined: the language tables */};
  const languages = (function (module) {
    /* joined: the language functions */
    return module.exports;
  })({ exports: {} });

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
  // The second download link has no id of its own: it is the one to the Linux file.
  const LINUX_DOWNLOAD = '.lan-download[href$="/tarvik-pylo-lan-finder-linux.zip"]';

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

  const chosen = languages.chooseLanguage(navigator.languages && navigator.languages.length > 0
    ? navigator.languages : [navigator.language], Object.keys(TEXTS));
  const language = chosen.language;
  const english = language === "en";
  const text = TEXTS[language];
  // Texts count by the table's language; numbers are written as the reader's
  // own tag writes them ("es-MX" reads the Spanish table with Mexican digit
  // grouping). English formats numbers as the browser's own locale does, as
  // it always has.
  const numbers = english ? new Intl.NumberFormat() : new Intl.NumberFormat(chosen.locale);
  const plurals = new Intl.PluralRules(language);
  const isolate = english ? (value) => value : (value) => "\u2068" + value + "\u2069";
  const say = (template, values = {}) => languages.formatText(template, values, isolate);
  const counted = (key, count) => languages.pluralText(text, key, plurals, count);

  function countLine(count) {
    // English has always written the count as plain digits, whatever the browser's locale.
    return say(counted("found", count), { count: english ? String(count) : numbers.format(count) });
  }

  // One of the program's own sentences, which it sends in English: in the
  // page's words where the table has them; otherwise as it came, marked as
  // English and isolated, so that it reads left to right in any page.
  function programSentence(sentence) {
    if (english) {
      return sentence;
    }
    const known = languages.programText(text, TEXTS.en, sentence);
    if (known !== null) {
      return known;
    }
    const given = makeElement("bdi", "", sentence);
    given.lang = "en";
    given.dir = "ltr";
    return given;
  }

  // The name the program gives a device that it could not verify reads in
  // the page's language; every other name is the device's own.
  function shownName(device) {
    const programName = TEXTS.en.program["possible-pylo"];
    return device.status === "needs_console_repair" && device.name === programName
      ? text.program["possible-pylo"] : device.name;
  }

  // The markup carries the English texts; any other language replaces them
  // before the first state is drawn. The no-script note stays English: it
  // shows only where this never runs.
  function translatePage() {
    const root = document.documentElement;
    root.lang = english ? "en-AU" : language;
    if (languages.isRightToLeft(language)) {
      root.dir = "rtl";
    }
    if (english) {
      return;
    }
    document.title = text.documentTitle;
    const title = byId("page-title");
    if (title) {
      const [before, after] = text.pageTitle.split(/\{\{\s*product\s*\}\}/);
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
    setText(downloads && downloads.querySelector(LINUX_DOWNLOAD), text.downloadLinux);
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

  // A description is a text, or an element that holds text of another language.
  function setDescription(description) {
    if (typeof description === "string") {
      stateDescription.textContent = description;
    } else {
      stateDescription.replaceChildren(description);
    }
  }

  function showState(kind, title, description) {
    hideProgress();
    statePanel.classList.toggle("is-loading", kind === "loading");
    statePanel.classList.toggle("is-error", kind === "error");
    stateTitle.textContent = title;
    setDescription(description);
    statePanel.hidden = false;
    deviceGrid.hidden = true;
    deviceGrid.replaceChildren();
    resultCount.hidden = true;
    discoveryNote.hidden = true;
    discoveryNote.textContent = "";
    announce(say(text.announceState, { title, description: stateDescription.textContent }));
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
      name.textContent = shownName(device);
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
        stateDescription.textContent = say(counted("progress", event.total), {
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
      // The program's own words where it sent any; otherwise the page's own fallback.
      const description = error.scanMessageGiven === true ? programSentence(error.scanMessage) : text.scanFailedText;
      if (found) {
        statePanel.classList.remove("is-loading");
        statePanel.classList.add("is-error");
        stateTitle.textContent = text.scanFailedTitle;
        setDescription(description);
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
