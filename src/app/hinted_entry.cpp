/*
 * Wraps a scan entry so that its error is passed through adapterHint before being returned; a
 * successful scan never lists the adapters.
 */
#include "app/hinted_entry.hpp"

#include <optional>
#include <utility>

#include "app/adapter_hint.hpp"

namespace lf {

namespace {

// Takes everything by value: the coroutine frame then owns its copies across the co_await, and the
// wrapper can be called again.
asio::awaitable<maybeError> hinted(scanFunc entry, std::string wanted, noteFunc note, contextPtr ctx, eventSink sink) {
    auto err = co_await entry(std::move(ctx), std::move(sink));
    if (err) {
        if (auto hint = adapterHint(*err, wanted, listAdapters())) note(std::move(*hint));
    }
    co_return err;
}

}  // namespace

// A plain lambda over a coroutine function, as the entries themselves are.
scanFunc withAdapterHint(scanFunc entry, std::string wanted, noteFunc note) {
    return [entry = std::move(entry), wanted = std::move(wanted), note = std::move(note)](
               contextPtr ctx, eventSink sink) { return hinted(entry, wanted, note, std::move(ctx), std::move(sink)); };
}

}  // namespace lf
