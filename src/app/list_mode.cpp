#include "app/list_mode.hpp"

#include <chrono>
#include <exception>
#include <optional>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>

#include "platform/interrupt.hpp"
#include "scan/scan_modes.hpp"

namespace lf {

namespace {

// The sink. After Ctrl+C nothing more is shown; the scan stops at the error.
asio::awaitable<maybeError> show(listPrinter* printer, const contextPtr* ctx, const scanEvent& event) {
    if ((*ctx)->cancelled()) co_return (*ctx)->err();
    co_return printer->event(event);
}

}  // namespace

asio::awaitable<runEnd> listScan(contextPtr ctx, scanFunc entry, listPrinter& printer) {
    const auto start = std::chrono::steady_clock::now();
    eventSink sink = [&printer, ctxp = &ctx](const scanEvent& event) { return show(&printer, ctxp, event); };
    auto err = co_await entry(ctx, sink);
    if (!err) {
        printer.completed(std::chrono::steady_clock::now() - start);
        co_return runEnd{};
    }
    if (ctx->cancelled()) {
        printer.interrupted();
        co_return runEnd{std::nullopt, true};
    }
    printer.failed(*err);
    co_return runEnd{std::move(err), false};
}

runEnd runList(const options& opts, terminal& term) {
    asio::io_context io(1);
    interruptSubscription interrupt(io, cancelContext::root());
    if (auto failed = interrupt.start()) return runEnd{std::move(failed), false};
    // A second Ctrl+C ends the process at once, as terminal tools do.
    auto giveBack = interrupt.context()->onCancel([&interrupt] { interrupt.release(); });

    listPrinter printer(term, opts.json);
    scanFunc entry = opts.wide ? expandEntry(opts.interface) : scanEntry(opts.interface);
    std::optional<runEnd> ended;
    asio::co_spawn(io, listScan(interrupt.context(), std::move(entry), printer),
                   [&](std::exception_ptr failure, runEnd outcome) {
                       if (failure) {
                           outcome = runEnd{error{"The scan stopped unexpectedly."}, false};
                           printer.failed(*outcome.err);
                       }
                       ended = std::move(outcome);
                       io.stop();
                   });
    io.run();
    interrupt.release();
    if (!ended) return runEnd{error{"The scan stopped unexpectedly."}, false};
    return std::move(*ended);
}

}  // namespace lf
