#pragma once
// The command line, parsed with fixed messages, usage text and exit statuses.

#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "scan/scan_settings.hpp"

namespace lf {

struct options {
    std::string interface;   // adapter name, empty for any
    bool noBrowser = false;  // print the address only
    bool list = false;       // scan from the terminal instead of serving the page
    bool wide = false;       // with list: the wide scan of one network
    bool json = false;       // with list: the scan's JSON lines on standard output
    bool operator==(const options&) const = default;
};

// The process ends here: the texts go to standard error and standard output, then
// exit with `status` (0 after a request for help or the version, 2 after a bad argument).
struct parseExit {
    int status = 0;
    std::string stderrText;
    std::string stdoutText;  // the version line, which scripts read from standard output
    bool operator==(const parseExit&) const = default;
};

// Parses the arguments after the program's name; `program` is the path the
// program was started as, for the usage text.
std::variant<options, parseExit> parseOptions(std::string_view program, std::span<const std::string> args);

// The scan's settings under these options: the finder's own figures, and the
// adapter that -interface names.
inline scanSettings scanSettingsOf(const options& opts) {
    scanSettings settings;
    settings.adapterName = opts.interface;
    return settings;
}

// "lan-finder VERSION" and a line feed.
std::string versionLine();

// The usage text, ending in a line feed.
std::string usageText(std::string_view program);

// `text` in double quotes with escapes, as the parser's messages quote values.
std::string quoted(std::string_view text);

}  // namespace lf
