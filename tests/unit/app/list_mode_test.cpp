// The list mode's run of one scan entry: how the entry's end becomes the
// exit (completed, failed, interrupted by which signal) and what is shown on
// the way.

#include "app/list_mode.hpp"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>

#include <csignal>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/async.hpp"
#include "with_state.hpp"

namespace lf {
namespace {

struct quietTerminal final : terminal {
    std::string out, err;
    std::function<writeOutcome()> nextWrite;  // how writes end; written when unset
    writeOutcome writeOut(std::string_view bytes) override {
        if (nextWrite) return nextWrite();
        out += bytes;
        return writeOutcome::written;
    }
    writeOutcome writeErr(std::string_view bytes) override {
        err += bytes;
        return writeOutcome::written;
    }
    streamSetup streams() const override { return {}; }
    std::size_t errColumns() const override { return 0; }
};

scanEvent event(eventType type, std::int64_t checked, std::int64_t total) {
    return {type, checked, total, nullptr, ""};
}

// An entry that sends `events` (stopping at the first sink error), then
// cancels `cancelAfter` when set (for `reason`), and returns `failed` unless
// the sink failed.
scanFunc scripted(std::vector<scanEvent> events, maybeError failed, contextPtr cancelAfter = nullptr,
                  error reason = contextCanceled()) {
    struct script {
        std::vector<scanEvent> events;
        maybeError failed;
        contextPtr cancelAfter;
        error reason;
    };
    script steps{std::move(events), std::move(failed), std::move(cancelAfter), std::move(reason)};
    return test::withState(std::move(steps), [](script s, contextPtr, eventSink sink) -> asio::awaitable<maybeError> {
        for (const auto& e : s.events) {
            auto err = co_await sink(e);
            if (err) co_return err;
            if (s.cancelAfter) s.cancelAfter->cancel(s.reason);
        }
        co_return s.failed;
    });
}

runEnd drive(contextPtr ctx, scanFunc entry, std::shared_ptr<listPrinter> printer) {
    asio::io_context io;
    std::optional<runEnd> ended;
    asio::co_spawn(io, listScan(std::move(ctx), std::move(entry), std::move(printer)),
                   [&](std::exception_ptr, runEnd r) { ended = std::move(r); });
    io.run();
    EXPECT_TRUE(ended.has_value());
    return ended.value_or(runEnd{.err = error{errorKind::scanStopped}});
}

TEST(listScan, completedScanEndsWithTheTotals) {
    quietTerminal term;
    auto printer = std::make_shared<listPrinter>(term, false);
    auto end = drive(cancelContext::root(),
                     scripted({event(eventType::progress, 0, 6), event(eventType::done, 6, 6)}, std::nullopt), printer);
    EXPECT_EQ(end.err, std::nullopt);
    EXPECT_FALSE(end.interrupted);
    EXPECT_TRUE(term.err.starts_with("0 Pylos found on 6 addresses in 0.")) << term.err;
    EXPECT_EQ(term.out, "");
}

TEST(listScan, anEntryErrorIsPassedUpUnchanged) {
    const error noNet{errorKind::noNetwork};
    for (bool json : {false, true}) {
        quietTerminal term;
        auto printer = std::make_shared<listPrinter>(term, json);
        auto end = drive(cancelContext::root(), scripted({}, noNet), printer);
        EXPECT_EQ(end.err, noNet);
        EXPECT_FALSE(end.interrupted);
        EXPECT_EQ(term.err, "");  // the sentence is main's to print, once
        EXPECT_EQ(term.out,
                  json
                      ? "{\"type\":\"error\",\"checked\":0,\"total\":0,\"message\":\"Connect this computer to the same "
                        "local IPv4 network as your Pylo, then try again.\"}\n"
                      : "");
    }
}

TEST(listScan, ctrlCStopsTheScanAndSaysHowFarItGot) {
    for (bool json : {false, true}) {
        quietTerminal term;
        auto printer = std::make_shared<listPrinter>(term, json);
        auto ctx = cancelContext::root();
        auto end = drive(
            ctx,
            scripted({event(eventType::progress, 0, 6), event(eventType::progress, 3, 6), event(eventType::done, 6, 6)},
                     std::nullopt, ctx),
            printer);
        EXPECT_EQ(end.err, std::nullopt);
        EXPECT_TRUE(end.interrupted);
        // Only the event before the interrupt was shown; no totals, no error line; with JSON nothing more at all.
        EXPECT_EQ(term.out, json ? "{\"type\":\"progress\",\"checked\":0,\"total\":6}\n" : "");
        EXPECT_EQ(term.err, json ? "" : "Stopped after 0 of 6 addresses: 0 Pylos found\n");
    }
}

// The reader of standard output went away: the scan stops as after a signal,
// silently, as a write into the closed pipe would end it.
TEST(listScan, aReaderThatWentStopsTheScanSilently) {
    quietTerminal term;
    auto printer = std::make_shared<listPrinter>(term, false);
    auto ctx = cancelContext::root();
    auto end = drive(ctx,
                     scripted({event(eventType::progress, 0, 6), event(eventType::progress, 3, 6)}, std::nullopt, ctx,
                              error{errorKind::outputFailed}),
                     printer);
    EXPECT_TRUE(end.interrupted);
    EXPECT_EQ(term.err, "");
}

// Standard output blocked, then Ctrl+C: the write comes back cut short, and
// the signal's own handler runs only afterwards. That is still Ctrl+C, not a
// write failure.
TEST(listScan, aSignalThatCutsAWriteShortIsTheSignal) {
    asio::io_context io;
    auto ctx = cancelContext::root();
    quietTerminal term;
    term.nextWrite = [&] {
        asio::post(io, [ctx] { ctx->cancel(); });
        return writeOutcome::interrupted;
    };
    auto printer = std::make_shared<listPrinter>(term, true);
    std::optional<runEnd> ended;
    asio::co_spawn(io, listScan(ctx, scripted({event(eventType::progress, 0, 6)}, std::nullopt), printer),
                   [&](std::exception_ptr, runEnd r) { ended = std::move(r); });
    io.run();
    ASSERT_TRUE(ended.has_value());
    EXPECT_EQ(ended->err, std::nullopt);
    EXPECT_TRUE(ended->interrupted);
}

TEST(listScan, aFailedWriteIsAFailure) {
    quietTerminal term;
    term.nextWrite = [] { return writeOutcome::failed; };
    auto printer = std::make_shared<listPrinter>(term, true);
    auto end = drive(cancelContext::root(), scripted({event(eventType::progress, 0, 6)}, std::nullopt), printer);
    EXPECT_EQ(end.err, error{errorKind::outputFailed});
    EXPECT_FALSE(end.interrupted);
}

// An entry that shows progress, then raises `number` at this process and
// waits, 30 s at the most, for the signal to stop it.
scanFunc raising(int number) {
    return test::withState(number, [](int raised, contextPtr ctx, eventSink sink) -> asio::awaitable<maybeError> {
        const scanEvent first = event(eventType::progress, 0, 6);
        if (auto err = co_await sink(first)) co_return err;
        std::raise(raised);
        (void)co_await sleepFor(ctx, std::chrono::seconds(30));
        co_return ctx->err();
    });
}

// The signal that stopped the run is what main ends the process by, and so
// the status a shell sees: Ctrl+C 130, SIGTERM 143, SIGHUP 129.
TEST(runList, namesTheSignalThatEndedIt) {
    std::vector<int> signals{SIGINT};
#ifndef _WIN32
    signals.push_back(SIGTERM);
    signals.push_back(SIGHUP);
#endif
    for (int number : signals) {
        // As an interactive shell leaves it: a signal ignored at the start
        // (this test under nohup) stays ignored by the list mode.
        const auto before = std::signal(number, SIG_DFL);
        quietTerminal term;
        options opts;
        opts.list = true;
        const runEnd end = runList(opts, term, [number](networkNote, noteFunc) { return raising(number); });
        std::signal(number, before);
        EXPECT_EQ(end.err, std::nullopt) << number;
        EXPECT_TRUE(end.interrupted) << number;
        EXPECT_EQ(end.signal, number);
        EXPECT_EQ(exitStatus(end), 128 + number);
        EXPECT_EQ(term.err, "Stopped after 0 of 6 addresses: 0 Pylos found\n") << number;
    }
}

TEST(runEnd, exitStatus) {
    EXPECT_EQ(exitStatus(runEnd{}), 0);
    EXPECT_EQ(exitStatus(runEnd{.err = error{errorKind::scanStopped}}), 1);
    EXPECT_EQ(exitStatus(runEnd{.interrupted = true}), 130);
    EXPECT_EQ(exitStatus(runEnd{.interrupted = true, .signal = 15}), 143);
    EXPECT_EQ(exitStatus(runEnd{.interrupted = true, .signal = 1}), 129);
}

}  // namespace
}  // namespace lf
