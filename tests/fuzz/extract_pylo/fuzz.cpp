// Find-response validation: bytes in as a device's find body. Whatever
// arrives, the result is none or a record that keeps every promise a device
// record makes; the strict decoder itself never crashes on the same bytes.
// The hints of the same answer are few, distinct, canonical and never the
// probed address, and reading them leaves the record as it is.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "platform/strict_json.hpp"
#include "scan/device_record.hpp"
#include "scan/scan_settings.hpp"
#include "../fuzz_check.hpp"

namespace {

const lf::ipv4 probed(192, 168, 1, 20);

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view body(reinterpret_cast<const char*>(data), size);
    (void)lf::json::wellFormed(body);
    (void)lf::decodeBootstrapResponse(body);
    (void)lf::decodeErrorResponse(body);
    const lf::findReading reading = lf::readFindResponse(body, probed, lf::probeSettings{}.hintCap);
    check(reading.hints.size() <= lf::probeSettings{}.hintCap);
    for (std::size_t i = 0; i < reading.hints.size(); ++i) {
        check(reading.hints[i].valid() && reading.hints[i] != probed);
        for (std::size_t j = 0; j < i; ++j) check(reading.hints[j] != reading.hints[i]);
    }
    auto device = lf::extractPylo(body, probed);
    check(device == reading.device);
    if (device) {
        check(lf::matchesIDPattern(device->ID));
        check(device->Addresses.size() == 1 && device->Addresses[0] == "192.168.1.20");
        check(device->HTTPPort >= 1 && device->HTTPPort <= 65535);
        check(device->HTTPSPort >= 1 && device->HTTPSPort <= 65535);
        check(device->PreferredScheme == "http" || device->PreferredScheme == "https");
        check(device->Name.size() <= 320 && device->Hostname.size() <= 253);
        check(lf::json::repairUTF8(device->Name) == device->Name);
        check(lf::json::repairUTF8(device->Status) == device->Status);
    }
    return 0;
}
