#include "scan/probe.hpp"

#include <string>
#include <utility>

#include "platform/http_client.hpp"
#include "platform/neighbours.hpp"
#include "scan/device_record.hpp"
#include "scan/probe_pool.hpp"
#include "scan/probe_rules.hpp"

// GCC 12 at -O1 pairs Asio's frame allocator (aligned_alloc) with the
// frame's own operator delete when it inlines both, and warns wrongly.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif

namespace lf {

namespace {

httpGet deviceGet(ipv4 address, std::string_view target, std::string_view accept = {}) {
    return httpGet{.address = address, .port = devicePort, .target = std::string(target), .accept = std::string(accept)};
}

// The body of a JSON answer, checked against its declared length before a
// byte is read; none when the answer is not JSON or its body too large.
asio::awaitable<std::optional<std::string>> jsonBody(httpAnswer& answer, std::uint64_t maxBytes) {
    if (!isJSONMediaType(answer.contentType()) || !declaredWithin(answer.contentLength(), maxBytes))
        co_return std::nullopt;
    co_return co_await answer.readBody(maxBytes);
}

}  // namespace

clientPtr probeClient(ipv4 local) {
    // Every other setting is the client's default: the probe's own limits.
    return std::make_shared<const httpClient>(httpClientSettings{.localAddress = local});
}

asio::awaitable<std::optional<pylo>> probePylo(contextPtr ctx, clientPtr client, ipv4 address) {
    probeOutcome outcome = co_await probeAddress(std::move(ctx), std::move(client), address);
    co_return std::move(outcome.device);
}

asio::awaitable<probeOutcome> probeAddress(contextPtr ctx, clientPtr client, ipv4 address) {
    probeOutcome out;
    // The answer stays open until this probe ends, follow-up included.
    auto find = co_await client->get(ctx, deviceGet(address, findTarget, "application/json"));
    if (!find) co_return out;

    const int status = find->status();
    if (status == 403) {
        out.device = co_await probePolicyFailure(ctx, client, address);
        co_return out;
    }
    // Only these two statuses can make a device; nothing else is worth reading.
    if (status != 200 && status != 503) co_return out;

    auto body = co_await jsonBody(*find, findBodyMax);
    if (!body) co_return out;
    if (status == 503) {
        if (isPolicyUnavailable(*body)) out.device = possibleDevice(address);
        co_return out;
    }
    findReading reading = readFindResponse(*body, address);
    out.hints = std::move(reading.hints);
    if (!reading.device) co_return out;
    const bool needsSetup = co_await probeSetup(ctx, client, address);
    if (needsSetup) reading.device->Status = "needs_setup";
    out.device = std::move(reading.device);
    co_return out;
}

asio::awaitable<std::optional<pylo>> probePolicyFailure(contextPtr ctx, clientPtr client, ipv4 address) {
    auto answer = co_await client->get(ctx, deviceGet(address, bootstrapTarget));
    if (!answer || answer->status() != 503) co_return std::nullopt;
    auto body = co_await jsonBody(*answer, policyBodyMax);
    if (!body || !isPolicyUnavailable(*body)) co_return std::nullopt;
    co_return possibleDevice(address);
}

asio::awaitable<bool> probeSetup(contextPtr ctx, clientPtr client, ipv4 address) {
    auto answer = co_await client->get(ctx, deviceGet(address, bootstrapTarget));
    if (!answer || answer->status() != 200) co_return false;
    auto body = co_await jsonBody(*answer, findBodyMax);
    co_return body && saysNotConfigured(*body);
}

asio::awaitable<maybeError> scanAddresses(contextPtr ctx, std::shared_ptr<const targetList> targets,
                                          eventSink sink, lan network) {
    // The workers hold the client through the probe until the last one ends,
    // which may be after scanTargets has returned. Keep-alive is off, so every
    // connection closes with its answer and none stays idle after the pass.
    clientPtr client = probeClient(network.address);
    hintedProbeFunc probe = [client](contextPtr c, ipv4 a) { return probeAddress(std::move(c), client, a); };
    std::vector<ipv4> known = neighbourAddresses();
    co_return co_await scanTargets(std::move(ctx), std::move(targets), std::move(probe), std::move(known),
                                   std::move(sink));
}

}  // namespace lf
