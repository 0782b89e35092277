// Reads the real adapters and routing and writes what it sees to a report file.
// Only tests/e2e/adapters_netns_test.sh runs it, inside a network namespace it
// made, and compares the report; everywhere else it is skipped.

#include "scan/network_selection.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "core/sentences.hpp"

namespace lf {
namespace {

std::string describe(const result<std::vector<lan>>& lans) {
    if (!lans) return "error: " + sentence(lans.err());
    std::string out;
    for (const lan& l : *lans)
        out += (out.empty() ? "" : "; ") + l.name + " " + l.address.text() + " " + l.prefix.text();
    return out;
}

std::string describe(const result<lan>& l) {
    return l ? l->name + " " + l->address.text() + " " + l->prefix.text() : "error: " + sentence(l.err());
}

TEST(realAdapters, reportInsideATestNamespace) {
    const char* reportPath = std::getenv("LF_ADAPTER_REPORT");
    if (reportPath == nullptr) GTEST_SKIP() << "runs only inside the namespace of tests/e2e/adapters_netns_test.sh";
    const char* names = std::getenv("LF_ADAPTER_NAMES");  // comma-separated `interface` values; "" is one of them

    std::ofstream report(reportPath);
    ASSERT_TRUE(report) << reportPath;
    const auto adapters = listAdapters();
    ASSERT_TRUE(adapters) << sentence(adapters.err());
    for (const adapter& a : *adapters) {
        report << "adapter " << a.name << (a.up ? " up" : " down") << (a.loopback ? " loopback" : "")
               << (a.pointToPoint ? " point-to-point" : "") << ":";
        for (const adapterAddress& entry : a.addresses) report << " " << entry.address.text() << "/" << entry.bits;
        report << "\n";
    }
    const ipv4 route = defaultRouteAddress();
    report << "route " << (route.valid() ? route.text() : "none") << "\n";
    std::istringstream list(names ? names : "");
    for (std::string name; std::getline(list, name, ',');) {
        report << "selectLANs(" << name << ") " << describe(selectLANs(name)) << "\n";
        report << "selectLAN(" << name << ") " << describe(selectLAN(name)) << "\n";
    }
    ASSERT_TRUE(report.flush());
}

}  // namespace
}  // namespace lf
