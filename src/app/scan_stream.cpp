// The scan stream endpoint: checks that the request comes from the page
// itself, lets one scan run at a time and streams its events as JSON lines.

#include "app/scan_stream.hpp"

#include "app/finder_server.hpp"
#include "app/json_lines.hpp"
#include "core/sentences.hpp"

namespace lf {

namespace {

constexpr std::string_view refusedText = "Open Finder on this computer";

// Everything a request gets from outside the page itself is refused: a query,
// a body, or browser headers that name another origin or context.
bool fromThePage(const finderServer& server, const httpRequest& request) {
    const std::string origin = "http://" + server.host;
    if (!request.rawQuery.empty()) return false;
    if (request.contentLength != 0) return false;
    if (!request.transferEncoding.empty()) return false;
    if (auto value = request.header("Origin"); value && !value->empty() && *value != origin) return false;
    if (auto value = request.header("Referer"); value && !value->empty() && !value->starts_with(origin + server.prefix))
        return false;
    if (auto value = request.header("Sec-Fetch-Site"); value && !value->empty() && *value != "same-origin")
        return false;
    return true;
}

// Holds the single-scan flag from a successful claim to every way out.
class scanClaim {
public:
    explicit scanClaim(std::atomic<bool>& flag) : flag_(flag) {
        bool idle = false;
        held_ = flag_.compare_exchange_strong(idle, true);
    }
    ~scanClaim() {
        if (held_) flag_.store(false);
    }
    scanClaim(const scanClaim&) = delete;
    scanClaim& operator=(const scanClaim&) = delete;
    bool held() const { return held_; }

private:
    std::atomic<bool>& flag_;
    bool held_ = false;
};

struct eventStream {
    finderServer& server;
    httpResponse& response;
    const contextPtr& context;
    std::string line;
};

// The sink: every event is written and flushed before the scan goes on.
// NOLINTNEXTLINE(cppcoreguidelines-avoid-reference-coroutine-parameters): the scan awaits its sink at once
asio::awaitable<maybeError> sendEvent(eventStream* s, const scanEvent& event) {
    s->server.lastActive.store(s->server.now());
    s->line.clear();
    appendEventLine(s->line, event);
    // Results are taken into locals: g++ 12 mishandles a co_await in an if condition.
    auto writeFailed = co_await s->response.write(s->line);
    if (writeFailed) co_return writeFailed;
    auto flushFailed = co_await s->response.flush();
    if (flushFailed) co_return flushFailed;
    co_return s->context->err();
}

asio::awaitable<void> sendError(eventStream* s, error err) {
    scanEvent event;
    event.Type = eventType::error;
    event.Message = sentence(err);
    (void)co_await sendEvent(s, event);
}

}  // namespace

// NOLINTNEXTLINE(cppcoreguidelines-avoid-reference-coroutine-parameters): ServeHTTP awaits it at once
asio::awaitable<void> serveScan(finderServer& server, httpResponse& response, httpRequest& request) {
    if (request.method != "GET") {
        response.setHeader("Allow", "GET");
        co_return co_await replyError(response, 405, "Method not allowed");
    }
    if (!fromThePage(server, request)) co_return co_await replyError(response, 403, refusedText);
    if (!response.canFlush()) co_return co_await replyError(response, 500, "Finder stream unavailable");

    scanClaim claim(server.scanning);
    if (!claim.held()) co_return co_await replyError(response, 409, "Finder is already scanning");

    response.setHeader("Content-Type", "application/x-ndjson; charset=utf-8");
    eventStream s{server, response, request.context, {}};
    eventSink sink = [ptr = &s](const scanEvent& event) { return sendEvent(ptr, event); };

    const bool wide = request.path == server.prefix + std::string(wideScanPath);
    const scanFunc& entry = wide ? server.expand : server.scan;
    if (!entry) {
        const error missing{wide ? errorKind::wideUnavailable : errorKind::scanUnavailable};
        co_return co_await sendError(&s, missing);
    }
    auto err = co_await entry(request.context, sink);
    if (err && !request.context->cancelled()) co_await sendError(&s, *err);
}

}  // namespace lf
