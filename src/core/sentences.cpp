#include "core/sentences.hpp"

#include <cstddef>

namespace lf {

namespace {

// The texts the page knows by id. English here; the page holds the other languages.
constexpr pageSentence pageTable[] = {
    {"no-network", "Connect this computer to the same local IPv4 network as your Pylo, then try again."},
    {"adapters-unreadable", "Finder couldn\u2019t read this computer\u2019s network adapters."},
    {"several-networks",
     "Finder found multiple networks. Select the adapter on your Pylo\u2019s network with the -interface option."},
    {"too-many-networks", "Too many connected networks. Restart Finder with the -interface option to choose one."},
    {"no-networks-available", "No local networks available."},
    {"wide-unavailable", "Wider scanning is unavailable in this Finder."},
    {"scan-unavailable", "Scanning is unavailable in this Finder."},
    {"possible-pylo", "Possible Tarvik Pylo"},
};

// Compiled only with an id of the table above.
consteval std::string_view pageText(std::string_view id) {
    for (const pageSentence& s : pageTable)
        if (s.id == id) return s.text;
    throw "no page sentence of that id";
}

// "{}" marks where the detail goes. A switch without default, so that a
// kind without a sentence does not compile.
constexpr std::string_view sentenceOf(errorKind kind) {
    switch (kind) {
        // A name of no adapter is told as no network; the console adds which adapters there are.
        case errorKind::noNetwork:
        case errorKind::noAdapterNamed: return pageText("no-network");
        case errorKind::adaptersUnreadable: return pageText("adapters-unreadable");
        case errorKind::severalNetworks: return pageText("several-networks");
        case errorKind::tooManyNetworks: return pageText("too-many-networks");
        case errorKind::noNetworksAvailable: return pageText("no-networks-available");
        case errorKind::scanUnavailable: return pageText("scan-unavailable");
        case errorKind::wideUnavailable: return pageText("wide-unavailable");

        case errorKind::serviceClosed: return "The Finder service was closed.";
        case errorKind::serviceFailed: return "The local web service failed.";
        case errorKind::serviceStopped: return "The local web service stopped unexpectedly.";
        case errorKind::listenFailed: return "listen tcp4 127.0.0.1:0: {}";
        case errorKind::acceptFailed: return "{}";
        case errorKind::connectionLost: return "The connection to the browser was lost.";
        case errorKind::bodyNotAllowed: return "This response cannot carry a body.";
        case errorKind::responseTooLong: return "The response is longer than its declared length.";
        case errorKind::siteAssetMissing: return "Finder site asset missing: {}";
        case errorKind::folderInvalid: return "The folder name \"{}\" is not valid.";

        case errorKind::outputFailed: return "Finder couldn\u2019t write its results to standard output.";
        case errorKind::errorOutputFailed: return "Finder couldn\u2019t write to standard error.";
        case errorKind::scanStopped: return "The scan stopped unexpectedly.";

        case errorKind::adapterListFailed: return "The network adapters could not be listed: {}.";
        case errorKind::randomFailed: return "The system random source failed: {}.";
        case errorKind::randomStatus: return "The system random source failed (status {}).";
        case errorKind::interruptUnwatchable: return "The console interrupt cannot be watched: {}.";
        case errorKind::browserFailed: return "The browser could not be started: {}.";

        case errorKind::cancelled: return "context canceled";
    }
    return "{}";  // not a kind of the enum: whatever it carries
}

}  // namespace

std::span<const pageSentence> pageSentences() { return pageTable; }

std::string sentence(const error& err) {
    const std::string_view text = sentenceOf(err.kind);
    const std::size_t slot = text.find("{}");
    std::string out(text.substr(0, slot));
    if (slot != std::string_view::npos) {
        out += err.detail;
        out += text.substr(slot + 2);
    }
    return out;
}

std::string_view possiblePyloName() { return pageText("possible-pylo"); }

}  // namespace lf
