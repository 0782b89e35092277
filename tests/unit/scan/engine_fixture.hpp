#pragma once
// Shared by the probe pool and scan mode tests: an event recorder, events in
// a compact comparable form, and a bounded run of one scan coroutine.

#include <chrono>
#include <exception>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <gtest/gtest.h>

#include "../with_state.hpp"
#include "scan/scan_funcs.hpp"

namespace lf::test {

// An event without its device record, for exact sequence comparisons.
struct ev {
    eventType type;
    std::int64_t checked;
    std::int64_t total;
    bool operator==(const ev&) const = default;
};
inline std::ostream& operator<<(std::ostream& os, const ev& e) {
    return os << eventTypeName(e.type) << ' ' << e.checked << '/' << e.total;
}

struct recorder {
    std::vector<scanEvent> events;
    // Answer for each event; none accepts it.
    std::function<maybeError(const scanEvent&)> answer;

    eventSink sink() {
        return withState(this, [](recorder* r, scanEvent e) -> asio::awaitable<maybeError> {
            r->events.push_back(e);
            co_return r->answer ? r->answer(e) : maybeError{};
        });
    }
    std::vector<ev> seen() const {
        std::vector<ev> out;
        out.reserve(events.size());
        for (const auto& e : events) out.push_back(ev{e.Type, e.Checked, e.Total});
        return out;
    }
};

// Runs `scan` to its end and then every task it left behind. Fails the test
// when anything is still waiting after the bound, so a stuck task shows as a
// failure rather than a hang.
inline maybeError runBounded(asio::io_context& io, asio::awaitable<maybeError> scan,
                             std::chrono::seconds bound = std::chrono::seconds(30)) {
    std::optional<maybeError> out;
    asio::co_spawn(io, std::move(scan), [&](std::exception_ptr e, maybeError r) {
        if (e) std::rethrow_exception(e);
        out = std::move(r);
    });
    io.run_for(bound);
    EXPECT_TRUE(io.stopped()) << "tasks were still waiting after the scan ended";
    EXPECT_TRUE(out.has_value()) << "the scan did not return";
    return out.value_or(error{errorKind::scanStopped});
}

}  // namespace lf::test
