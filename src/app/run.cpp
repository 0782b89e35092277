#include "app/run.hpp"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <optional>
#include <variant>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include "app/finder_server.hpp"
#include "app/hinted_entry.hpp"
#include "app/list_mode.hpp"
#include "app/options.hpp"
#include "app/terminal_text.hpp"
#include "app/watchdog.hpp"
#include "platform/browser_launch.hpp"
#include "platform/embedded_files.hpp"
#include "platform/http_service.hpp"
#include "platform/interrupt.hpp"
#include "platform/random.hpp"
#include "platform/terminal.hpp"
#include "scan/scan_modes.hpp"

namespace lf {

namespace {

// Two lowercase digits per byte, high half first: 0x3C becomes "3c". Leading zeros stay, so the
// length is twice the byte count.
std::string hexToken(std::span<const std::uint8_t> bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (auto b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 0xF];
    }
    return out;
}

result<asio::ip::tcp::acceptor> openListener(asio::io_context& io) {
    const asio::ip::tcp::endpoint where(asio::ip::make_address_v4("127.0.0.1"), 0);
    asio::ip::tcp::acceptor listener(io);
    boost::system::error_code ec;
    listener.open(where.protocol(), ec);
    if (!ec) {
#ifdef _WIN32
        // Another program must not be able to bind over our port.
        listener.set_option(asio::detail::socket_option::boolean<SOL_SOCKET, SO_EXCLUSIVEADDRUSE>(true), ec);
#endif
        if (!ec) listener.bind(where, ec);
        if (!ec) listener.listen(asio::socket_base::max_listen_connections, ec);
    }
    if (ec) return error{errorKind::listenFailed, ec.message()};
    return listener;
}

void writeOut(std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    // Flushed at once, since serve() blocks next and a buffered address would stay unseen.
    std::fflush(stdout);
}

// The page shows the scan's own sentence; the console where the finder was
// started gets the adapters there are, when that helps to choose one.
void writeNote(const std::string& note) {
    std::string line = consoleText(note, processTerminal()->streams().err.text);
    line += '\n';
    std::fwrite(line.data(), 1, line.size(), stderr);
}

// The page mode.
maybeError serve(const options& opts) {
    auto site = siteFiles().sub("site");
    if (!site) return site.err();
    if (auto missing = checkSiteAssets(*site)) return missing;

    auto token = randomBytes24();
    if (!token) return token.err();

    // The server and service outlive the I/O context, so connection tasks that
    // are cut off when it is destroyed never see them gone.
    auto server = std::make_shared<finderServer>();
    std::optional<httpService> service;
    asio::io_context io(1);

    auto listener = openListener(io);
    if (!listener) return listener.err();

    server->host = "127.0.0.1:";
    server->host += std::to_string(listener->local_endpoint().port());
    server->prefix = "/lan-finder/";
    server->prefix += hexToken(*token);
    server->prefix += '/';
    server->site = std::move(*site);
    server->scan = withAdapterHint(scanEntry(scanSettingsOf(opts)), opts.interface, writeNote);
    server->expand = withAdapterHint(wideEntry(scanSettingsOf(opts)), opts.interface, writeNote);
    server->lastActive.store(server->now());

    httpSettings settings;
    for (const auto& [name, value] : securityHeaders()) settings.refusalHeaders.emplace_back(name, value);
    service.emplace(std::move(settings), *server);

    interruptSubscription interrupt(io, cancelContext::root());
    if (auto failed = interrupt.start()) return failed;

    asio::co_spawn(
        io,
        idleWatchdog(interrupt.context(), [&service] { service->close(); }, server, finderWatchdog()), asio::detached);

    std::string address = "http://";
    address += server->host;
    address += server->prefix;
    std::string shown = "Keep this window open while Finder scans.\n";
    shown += address;
    shown += '\n';
    writeOut(shown);

    if (!opts.noBrowser) {
        if (auto launchFailed = openBrowser(io.get_executor(), address))
            writeOut("Open the address above in your browser.\n");
    }

    // Serving holds the listener from here and closes it when it ends.
    std::optional<error> serveErr;
    asio::co_spawn(io, service->serve(std::move(*listener)), [&](std::exception_ptr failure, error err) {
        if (failure) err = error{errorKind::serviceFailed};
        serveErr = std::move(err);
        io.stop();  // whatever else still runs is cut off with the process
    });
    io.run();

    maybeError outcome;
    if (!serveErr) outcome = error{errorKind::serviceStopped};
    else if (serveErr->kind != errorKind::serviceClosed) outcome = std::move(*serveErr);

    interrupt.release();
    return outcome;
}

}  // namespace

runEnd run(std::span<const std::string> args) {
    const std::string program = args.empty() ? std::string("lan-finder") : args[0];
    auto parsed = parseOptions(program, args.empty() ? args : args.subspan(1));
    if (auto* exit = std::get_if<parseExit>(&parsed)) {
        // Help or the version is all such a run does, so a text that can't be
        // written fails it, as the scan's output would (a bad option fails anyway).
        auto term = processTerminal();
        const bool errFailed = !exit->stderrText.empty() && term->writeErr(exit->stderrText) != writeOutcome::written;
        const bool outFailed = !exit->stdoutText.empty() && term->writeOut(exit->stdoutText) != writeOutcome::written;
        if (exit->status == 0 && outFailed) return runEnd{.err = error{errorKind::outputFailed}, .namesItself = true};
        if (exit->status == 0 && errFailed)
            return runEnd{.err = error{errorKind::errorOutputFailed}, .namesItself = true};
        std::exit(exit->status);
    }
    // Read by the scan entries each time they run, so it lives as long as run().
    const options opts = std::get<options>(std::move(parsed));
    if (opts.list) {
        auto term = processTerminal();
        return runList(opts, *term);
    }
    return runEnd{.err = serve(opts)};
}

// An error outranks an interruption. Signal 15 gives 143; signal 0 counts as SIGINT and gives 130.
int exitStatus(const runEnd& ended) {
    if (ended.err) return 1;
    if (ended.interrupted) return 128 + (ended.signal != 0 ? ended.signal : SIGINT);
    return 0;
}

}  // namespace lf
