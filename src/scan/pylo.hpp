#pragma once
// The device record: the one value a probe hands back and the scan stream
// carries to the page. Field order is the order of its JSON form.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace lf {

struct pylo {
    std::string ID;
    std::string Name;
    std::string Hostname;
    std::vector<std::string> Addresses;
    std::int64_t HTTPPort = 0;
    std::int64_t HTTPSPort = 0;
    std::string PreferredScheme;
    std::string Status;  // left out of the JSON form when empty; see statusOf

    bool operator==(const pylo&) const = default;
};

// The statuses the finder gives a device itself. A device may send any word
// of its own, which passes unchanged: `sent` stands for every such word.
enum class deviceStatus { sent, needsSetup, needsConsoleRepair };

// The finder's own words, as the record carries them; written here alone.
// Empty for `sent`, whose word is the device's.
constexpr std::string_view statusWord(deviceStatus status) {
    switch (status) {
        case deviceStatus::needsSetup: return "needs_setup";
        case deviceStatus::needsConsoleRepair: return "needs_console_repair";
        case deviceStatus::sent: break;
    }
    return {};
}

// Which of the finder's statuses a record's word is.
constexpr deviceStatus statusOf(std::string_view word) {
    for (deviceStatus own : {deviceStatus::needsSetup, deviceStatus::needsConsoleRepair}) {
        if (word == statusWord(own)) return own;
    }
    return deviceStatus::sent;
}

}  // namespace lf
