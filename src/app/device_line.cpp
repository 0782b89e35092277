/*
 * Formats a device as name, place and status, padding the first two into columns. Text from the
 * device goes through terminalSafe before it is measured or joined, and consoleText then fits it
 * to the reader's character set.
 */
#include "app/device_line.hpp"

#include "app/management_url.hpp"
#include "app/terminal_text.hpp"

namespace lf {

namespace {

// Pads by display width, not bytes. With width 24 and gap 2, a 5-column name gets 19 + 2 spaces; a
// 30-column one gets just the gap, so columns never touch.
void appendColumn(std::string& line, std::string_view text, std::size_t width, std::size_t gap) {
    line += text;
    const std::size_t used = displayWidth(text);
    line.append(used < width ? width - used : 0, ' ');
    line.append(gap, ' ');
}

}  // namespace

std::string shownName(const pylo& device) {
    for (const std::string* candidate : {&device.Name, &device.Hostname}) {
        const std::string safe = terminalSafe(*candidate);
        // Emptiness is judged after cleaning and trimming, so a name of spaces falls through to
        // the host name.
        const std::string_view trimmed = trimSpaces(safe);
        if (!trimmed.empty()) return std::string(trimmed);
    }
    return "Tarvik Pylo";
}

std::string statusWords(std::string_view status) {
    switch (statusOf(status)) {
        case deviceStatus::needsSetup: return "needs set-up";
        case deviceStatus::needsConsoleRepair: return "needs console repair";
        case deviceStatus::sent: break;
    }
    return std::string(trimSpaces(terminalSafe(status)));
}

std::string deviceLine(const pylo& device, charset text) {
    const std::string address = device.Addresses.empty() ? std::string() : terminalSafe(device.Addresses.front());
    std::string where = address;
    if (statusOf(device.Status) != deviceStatus::needsConsoleRepair) {
        // When no URL can be built, `where` keeps the bare address, or stays empty for a device
        // without addresses.
        auto built = managementURL(address, device.HTTPPort, device.HTTPSPort, device.PreferredScheme);
        if (built) where = std::move(*built);
    }
    std::string line;
    appendColumn(line, consoleText(shownName(device), text), nameColumn, columnGap);
    appendColumn(line, consoleText(where, text), whereColumn, columnGap);
    line += consoleText(statusWords(device.Status), text);
    while (!line.empty() && line.back() == ' ') line.pop_back();
    return line;
}

}  // namespace lf
