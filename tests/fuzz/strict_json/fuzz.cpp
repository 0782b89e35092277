// The strict decoder of device bodies, alone and through extractPylo.
//
// Checked for every input: decoding never fails loudly; a body that decodes
// is one well-formed JSON value; a decoded find response written back as
// JSON decodes to the same record (texts come out as valid UTF-8 once, so a
// second pass changes nothing); the UTF-8 repair always yields valid UTF-8
// and leaves valid text alone; a record from extractPylo has the shape every
// device record must have and comes from a body that decodes.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <boost/json/serialize.hpp>
#include <boost/json/value.hpp>

#include "core/ipv4.hpp"
#include "platform/strict_json.hpp"
#include "scan/device_record.hpp"
#include "../fuzz_check.hpp"

namespace {

namespace bj = boost::json;

bool validUTF8(std::string_view s) {
    for (std::size_t i = 0; i < s.size();) {
        auto b = static_cast<unsigned char>(s[i]);
        std::size_t len = b < 0x80                   ? 1
                          : (b >= 0xC2 && b <= 0xDF) ? 2
                          : (b >= 0xE0 && b <= 0xEF) ? 3
                          : (b >= 0xF0 && b <= 0xF4) ? 4
                                                     : 0;
        if (len == 0 || i + len > s.size()) return false;
        std::uint32_t cp = len == 1 ? b : len == 2 ? (b & 0x1F) : len == 3 ? (b & 0x0F) : (b & 0x07);
        for (std::size_t k = 1; k < len; ++k) {
            auto c = static_cast<unsigned char>(s[i + k]);
            if ((c & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (c & 0x3F);
        }
        static constexpr std::uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
        if (cp < least[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        i += len;
    }
    return true;
}

bj::value toJSON(const lf::pylo& p) {
    bj::array addresses;
    for (const auto& a : p.Addresses) addresses.emplace_back(bj::string_view(a));
    return bj::object{{"id", p.ID},
                      {"name", p.Name},
                      {"hostname", p.Hostname},
                      {"addresses", addresses},
                      {"http_port", p.HTTPPort},
                      {"https_port", p.HTTPSPort},
                      {"preferred_scheme", p.PreferredScheme},
                      {"status", p.Status}};
}

std::string toJSON(const lf::findResponse& r) {
    bj::array devices;
    for (const auto& d : r.Devices) devices.push_back(toJSON(d));
    return bj::serialize(
        bj::object{{"schema", r.Schema},
                   {"product", r.Product},
                   {"devices", devices},
                   {"discovery", bj::object{{"method", r.Discovery.Method}, {"status", r.Discovery.Status}}}});
}

bool same(const lf::findResponse& a, const lf::findResponse& b) {
    return a.Schema == b.Schema && a.Product == b.Product && a.Devices == b.Devices &&
           a.Discovery.Method == b.Discovery.Method && a.Discovery.Status == b.Discovery.Status;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view body(reinterpret_cast<const char*>(data), size);

    auto repaired = lf::json::repairUTF8(body);
    check(validUTF8(repaired));
    check(!validUTF8(body) || repaired == body);
    check(lf::json::repairUTF8(repaired) == repaired);

    auto find = lf::decodeFindResponse(body);
    auto boot = lf::decodeBootstrapResponse(body);
    auto err = lf::decodeErrorResponse(body);
    if (find || boot || err) check(lf::json::wellFormed(body));

    if (find) {
        for (const auto& d : find->Devices) {
            check(validUTF8(d.ID) && validUTF8(d.Name) && validUTF8(d.Hostname) && validUTF8(d.Status));
            for (const auto& a : d.Addresses) check(validUTF8(a));
        }
        check(validUTF8(find->Product));
        auto again = lf::decodeFindResponse(toJSON(*find));
        check(again && same(*find, *again));
    }
    if (boot) check(validUTF8(boot->Product));
    if (err) check(validUTF8(err->Error));

    const lf::ipv4 probed(192, 168, 1, 20);
    if (auto p = lf::extractPylo(body, probed)) {
        check(find);
        check(p->Addresses == std::vector<std::string>{"192.168.1.20"});
        check(lf::matchesIDPattern(p->ID));
        check(p->HTTPPort >= 1 && p->HTTPPort <= 65535 && p->HTTPSPort >= 1 && p->HTTPSPort <= 65535);
        check(p->PreferredScheme == "http" || p->PreferredScheme == "https");
        check(p->Name.size() <= 320 && p->Hostname.size() <= 253);
    }
    return 0;
}
