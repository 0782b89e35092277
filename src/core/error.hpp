#pragma once
// Errors are values: a kind from the closed set below, and for the kinds
// whose sentence names something (an OS message, a file name) that detail.
// Every layer passes them up unchanged; nothing is logged. The sentence a
// user reads is made from the kind at the edge that shows it (`sentence`,
// core/sentences.hpp); callers decide by the kind, never by the text.

#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace lf {

enum class errorKind {
    // Choosing the networks to scan.
    noNetwork,            // no usable private network, an adapter of the name asked for included
    noAdapterNamed,       // -interface names no adapter at all; told to the page as noNetwork is
    adaptersUnreadable,   // the adapters could not be listed
    severalNetworks,      // the wide scan found several networks and none carries the default route
    tooManyNetworks,      // more networks than one scan covers
    noNetworksAvailable,  // a scan was handed no network at all
    scanUnavailable,      // the server holds no normal scan entry
    wideUnavailable,      // the server holds no wide scan entry

    // The local web service.
    serviceClosed,     // closed on purpose: serving ended as it should
    serviceFailed,     // serving ended by a fault
    serviceStopped,    // serving ended without a result
    listenFailed,      // detail: the OS message
    acceptFailed,      // detail: the OS message, which is the whole sentence
    connectionLost,    // the browser's connection could not be written to
    bodyNotAllowed,    // a body for a response that can carry none
    responseTooLong,   // more body than the declared length
    siteAssetMissing,  // detail: the file's name
    folderInvalid,     // detail: the folder's name

    // The terminal mode.
    outputFailed,       // standard output would not take the results (or the version)
    errorOutputFailed,  // standard error would not take the usage text asked for
    scanStopped,        // the scan ended without a result

    // The operating system.
    adapterListFailed,     // detail: the OS message; selecting networks reports it as adaptersUnreadable
    randomFailed,          // detail: the OS message
    randomStatus,          // detail: the status code
    interruptUnwatchable,  // detail: the OS message
    browserFailed,         // detail: the OS message

    cancelled,  // the work was called off by its context
};

struct error {
    errorKind kind;
    std::string detail{};  // only for the kinds whose sentence names one
    bool operator==(const error&) const = default;
};

// "An error or none": the common return of operations that produce no value.
using maybeError = std::optional<error>;

// A value or an error.
template <class T>
class result {
public:
    result(T value) : state_(std::in_place_index<0>, std::move(value)) {}
    result(error err) : state_(std::in_place_index<1>, std::move(err)) {}

    bool ok() const { return state_.index() == 0; }
    explicit operator bool() const { return ok(); }

    T& value() & { return std::get<0>(state_); }
    const T& value() const& { return std::get<0>(state_); }
    T&& value() && { return std::get<0>(std::move(state_)); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }

    const error& err() const { return std::get<1>(state_); }

private:
    std::variant<T, error> state_;
};

}  // namespace lf
