// The scan entry as both modes run it: a failure that naming an adapter
// settles hands the console its line, and every error passes up unchanged.

#include "app/hinted_entry.hpp"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>

#include <exception>
#include <optional>
#include <string>
#include <vector>

namespace lf {
namespace {

asio::awaitable<maybeError> endWith(maybeError failed) { co_return failed; }

scanFunc failingWith(maybeError failed) {
    return [failed](contextPtr, eventSink) { return endWith(failed); };
}

TEST(withAdapterHint, givesTheLineOnlyAfterAFailureANameSettles) {
    struct row {
        maybeError failed;
        std::string wanted;
        bool noted;
    };
    const std::vector<row> rows = {
        {error{errorKind::noAdapterNamed}, "lf-no-such-adapter", true},
        {error{errorKind::noNetwork}, "lf-no-such-adapter", false},
        {error{errorKind::cancelled}, "", false},
        {std::nullopt, "", false},
    };
    for (const auto& r : rows) {
        std::vector<std::string> notes;
        const scanFunc entry =
            withAdapterHint(failingWith(r.failed), r.wanted, [&notes](std::string line) { notes.push_back(line); });
        asio::io_context io;
        std::optional<maybeError> ended;
        asio::co_spawn(io, entry(cancelContext::root(), {}), [&](std::exception_ptr, maybeError err) { ended = err; });
        io.run();
        ASSERT_TRUE(ended.has_value());
        EXPECT_EQ(*ended, r.failed);
        if (r.noted) {
            // The adapters are this machine's own: only the start of the line is known.
            ASSERT_EQ(notes.size(), 1u);
            EXPECT_TRUE(notes[0].starts_with("No adapter is named \"lf-no-such-adapter\".")) << notes[0];
        } else {
            EXPECT_TRUE(notes.empty()) << notes.front();
        }
    }
}

}  // namespace
}  // namespace lf
