#include "app/list_mode.hpp"

#include <chrono>
#include <csignal>
#include <exception>
#include <optional>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>

#include "platform/async.hpp"
#include "platform/interrupt.hpp"
#include "platform/output_watch.hpp"

namespace lf {

namespace {

// The sink. After Ctrl+C nothing more is shown; the scan stops at the error.
// NOLINTNEXTLINE(cppcoreguidelines-avoid-reference-coroutine-parameters): the scan awaits its sink at once
asio::awaitable<maybeError> show(std::shared_ptr<listPrinter> printer, contextPtr ctx, const scanEvent& event) {
    if (ctx->cancelled()) co_return ctx->err();
    co_return printer->event(event);
}

}  // namespace

asio::awaitable<runEnd> listScan(contextPtr ctx, scanFunc entry, std::shared_ptr<listPrinter> printer) {
    const auto start = std::chrono::steady_clock::now();
    eventSink sink = [printer, ctx](const scanEvent& event) { return show(printer, ctx, event); };
    auto err = co_await entry(ctx, sink);
    // A signal that cut a write short has been caught, but its handler runs
    // only once the I/O thread comes back to it: wait that long for the
    // context, with a bound in case no signal was behind the short write.
    if (err && printer->writeInterrupted()) (void)co_await sleepFor(ctx, std::chrono::seconds(2));
    if (!err) {
        printer->completed(std::chrono::steady_clock::now() - start);
        co_return runEnd{};
    }
    if (ctx->cancelled()) {
        // A signal; a reader of standard output that went away says nothing, as a closed pipe ends a writer.
        if (ctx->err()->kind == errorKind::cancelled) printer->interrupted();
        co_return runEnd{.interrupted = true};
    }
    printer->failed(*err);
    co_return runEnd{.err = std::move(err)};
}

runEnd runList(const options& opts, terminal& term) {
    return runList(opts, term, [&opts](networkNote starting, noteFunc hinted) {
        const scanSettings settings = scanSettingsOf(opts);
        scanFunc entry =
            opts.wide ? wideEntry(settings, std::move(starting)) : scanEntry(settings, std::move(starting));
        return withAdapterHint(std::move(entry), opts.interface, std::move(hinted));
    });
}

runEnd runList(const options& opts, terminal& term, const listEntryFunc& make) {
    asio::io_context io(1);
    interruptSubscription interrupt(io, cancelContext::root(), watchedSignals::interruptAndEnd);
    if (auto failed = interrupt.start()) return runEnd{.err = std::move(failed), .namesItself = true};
    // A second Ctrl+C ends the process at once, as terminal tools do.
    auto giveBack = interrupt.context()->onCancel([&interrupt] { interrupt.release(); });
    // A reader that has gone stops the scan as a signal would; the process then ends as a closed pipe ends it.
    bool readerGone = false;
    outputWatch watch(io, [&] {
        readerGone = true;
        interrupt.context()->cancel(error{errorKind::outputFailed});
    });

    // Shared with the scan's task and the notes it makes, which the I/O context may outlive.
    auto printer = std::make_shared<listPrinter>(term, opts.json);
    auto note = std::make_shared<std::string>();
    scanFunc entry = make([printer](const scannedNetwork& network) { printer->scanning(network); },
                          [note](std::string hint) { *note = std::move(hint); });
    std::optional<runEnd> ended;
    asio::co_spawn(io, listScan(interrupt.context(), std::move(entry), printer),
                   [&](std::exception_ptr failure, runEnd outcome) {
                       if (failure) {
                           outcome = runEnd{.err = error{errorKind::scanStopped}};
                           printer->failed(*outcome.err);
                       }
                       ended = std::move(outcome);
                       io.stop();
                   });
    io.run();
    interrupt.release();
    if (!ended) return runEnd{.err = error{errorKind::scanStopped}, .namesItself = true};
    ended->namesItself = true;
    if (readerGone && ended->interrupted) return runEnd{.err = error{errorKind::outputFailed}, .readerGone = true};
    if (ended->interrupted) ended->signal = interrupt.signalled();
    if (ended->err) ended->note = std::move(*note);
    return std::move(*ended);
}

}  // namespace lf
