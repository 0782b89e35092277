#include "scan/probe.hpp"

#include <string>
#include <utility>

#include <boost/asio/this_coro.hpp>

#include "platform/frame_delete_warning.hpp"
#include "platform/http_client.hpp"
#include "scan/probe_machine.hpp"
#include "scan/probe_rules.hpp"

namespace lf {

struct deviceClient {
    httpClient http;
    probeSettings settings;
};

namespace {

httpGet requestFor(probeRequest request, ipv4 address) {
    const bool find = request == probeRequest::find;
    return httpGet{.address = address,
                   .port = devicePort,
                   .target = std::string(find ? findTarget : bootstrapTarget),
                   .accept = find ? "application/json" : ""};
}

probeEvent failureEvent(httpFailure failed) {
    if (failed == httpFailure::cancelled) return probeEvent::cancel();
    if (failed == httpFailure::timedOut) return probeEvent::timeOut();
    return probeEvent::error();
}

}  // namespace

clientPtr probeClient(ipv4 local, probeSettings settings) {
    const httpClientSettings http{.localAddress = local,
                                  .connectTimeout = settings.connectTimeout,
                                  .headerTimeout = settings.headerTimeout,
                                  .requestTimeout = settings.requestTimeout,
                                  .headerLimit = settings.headerLimit};
    return std::make_shared<const deviceClient>(deviceClient{.http = httpClient(http), .settings = settings});
}

asio::awaitable<std::optional<pylo>> probePylo(contextPtr ctx, clientPtr client, ipv4 address) {
    probeOutcome outcome = co_await probeAddress(std::move(ctx), std::move(client), address);
    // The hints are dropped here; only probeAddress passes them on.
    co_return std::move(outcome.device);
}

// Carries the machine's actions out, one at a time, and tells it what each brought.
asio::awaitable<probeOutcome> probeAddress(contextPtr ctx, clientPtr client, ipv4 address) {
    const asio::any_io_executor ex = co_await asio::this_coro::executor;
    probeMachine machine(address, client->settings);
    // Both answers stay open until this probe ends, follow-up included.
    std::optional<httpExchange> find;
    std::optional<httpExchange> followUp;
    httpExchange* current = nullptr;
    using act = probeMachineAction::kind;
    for (probeMachineAction next = machine.start(); next.what != act::finish;) {
        if (next.what == act::connect) {
            std::optional<httpExchange>& slot = next.request == probeRequest::find ? find : followUp;
            current = &slot.emplace(client->http.open(ex, ctx, requestFor(next.request, address)));
            const std::optional<httpFailure> failed = co_await current->connect();
            next = machine.resume(failed ? failureEvent(*failed) : probeEvent::connected());
        } else if (next.what == act::send) {
            const std::optional<httpFailure> failed = co_await current->send();
            next = machine.resume(
                failed ? failureEvent(*failed)
                       : probeEvent::head(current->status(), current->contentType(), current->contentLength()));
        } else {
            const httpBody body = co_await current->readBody(next.bodyMax);
            next = machine.resume(body.failed ? failureEvent(*body.failed) : probeEvent::bodyOf(body.text));
        }
    }
    co_return probeOutcome{.device = machine.takeDevice(), .hints = machine.takeHints()};
}

}  // namespace lf
