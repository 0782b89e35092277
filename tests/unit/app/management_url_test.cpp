// The management URL over the table that the page's node tests read too.

#include "app/management_url.hpp"

#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace lf {
namespace {

namespace json = boost::json;

json::value readTable() {
    const char* source = std::getenv("LF_SOURCE_DIR");
    if (!source) return nullptr;
    std::ifstream in(std::filesystem::path(source) / "tests" / "data" / "management_urls.json", std::ios::binary);
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    boost::system::error_code ec;
    auto value = json::parse(text, ec);
    return ec ? json::value(nullptr) : value;
}

// A record's port is always an integer; a table value that is not one (text,
// a fraction, null) stands for a port the record can't hold, which is 0.
std::int64_t port(const json::value& v) { return v.is_int64() ? v.as_int64() : 0; }
std::string text(const json::value& v) { return v.is_string() ? std::string(v.as_string()) : std::string(); }

TEST(managementURL, sharedTable) {
    const auto table = readTable();
    ASSERT_TRUE(table.is_object()) << "tests/data/management_urls.json unreadable (is LF_SOURCE_DIR set?)";
    const auto& cases = table.at("cases").as_array();
    ASSERT_FALSE(cases.empty());
    for (const auto& entry : cases) {
        const auto& c = entry.as_object();
        const auto got = managementURL(text(c.at("address")), port(c.at("http_port")), port(c.at("https_port")),
                                       text(c.at("preferred_scheme")));
        const auto& want = c.at("url");
        if (want.is_null()) {
            EXPECT_EQ(got, std::nullopt) << c.at("why").as_string();
        } else {
            EXPECT_EQ(got, std::optional<std::string>(text(want))) << c.at("why").as_string();
        }
    }
}

}  // namespace
}  // namespace lf
