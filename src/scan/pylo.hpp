#pragma once
// The device record: the one value a probe hands back and the scan stream
// carries to the page. Field order is the order of its JSON form.

#include <cstdint>
#include <string>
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
    std::string Status;  // left out of the JSON form when empty

    bool operator==(const pylo&) const = default;
};

}  // namespace lf
