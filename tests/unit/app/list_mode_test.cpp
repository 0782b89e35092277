// The list mode's run of one scan entry: how the entry's end becomes the
// exit (completed, failed, interrupted) and what is shown on the way.

#include "app/list_mode.hpp"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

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
    return [events, failed, cancelAfter, reason](contextPtr, eventSink sink) -> asio::awaitable<maybeError> {
        for (const auto& e : events) {
            auto err = co_await sink(e);
            if (err) co_return err;
            if (cancelAfter) cancelAfter->cancel(reason);
        }
        co_return failed;
    };
}

runEnd drive(contextPtr ctx, scanFunc entry, listPrinter& printer) {
    asio::io_context io;
    std::optional<runEnd> ended;
    asio::co_spawn(io, listScan(std::move(ctx), std::move(entry), printer),
                   [&](std::exception_ptr, runEnd r) { ended = std::move(r); });
    io.run();
    EXPECT_TRUE(ended.has_value());
    return ended.value_or(runEnd{.err = error{errorKind::scanStopped}});
}

TEST(listScan, completedScanEndsWithTheTotals) {
    quietTerminal term;
    listPrinter printer(term, false);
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
        listPrinter printer(term, json);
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
        listPrinter printer(term, json);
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
    listPrinter printer(term, false);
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
    listPrinter printer(term, true);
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
    listPrinter printer(term, true);
    auto end = drive(cancelContext::root(), scripted({event(eventType::progress, 0, 6)}, std::nullopt), printer);
    EXPECT_EQ(end.err, error{errorKind::outputFailed});
    EXPECT_FALSE(end.interrupted);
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
