// Command-line parser: the input is split at NUL bytes into arguments.
// Whatever arrives, the parser either yields options or a defined exit, its
// text ends with the usage text, and quoted values never carry raw controls.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "app/options.hpp"
#include "../fuzz_check.hpp"

namespace {

bool validUTF8WithoutControls(std::string_view s) {
    for (std::size_t i = 0; i < s.size();) {
        auto b = static_cast<unsigned char>(s[i]);
        if (b < 0x20 || b == 0x7F) return false;
        std::size_t len = b < 0x80 ? 1 : b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC2 ? 2 : 0;
        if (len == 0 || i + len > s.size()) return false;
        for (std::size_t k = 1; k < len; ++k)
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
        i += len;
    }
    return true;
}

bool startsWithAny(std::string_view text, std::initializer_list<std::string_view> heads) {
    for (auto h : heads)
        if (text.starts_with(h)) return true;
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    std::vector<std::string> args;
    for (std::size_t start = 0;;) {
        auto end = input.find('\0', start);
        args.emplace_back(input.substr(start, end == std::string_view::npos ? end : end - start));
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    const std::string program = "lan-finder";
    const auto usage = lf::usageText(program);

    auto outcome = lf::parseOptions(program, args);
    if (auto* parsed = std::get_if<lf::options>(&outcome)) {
        // No hidden state: the same arguments give the same options.
        auto again = std::get<lf::options>(lf::parseOptions(program, args));
        check(again == *parsed);
        // The list mode's companions never come without it.
        check(parsed->list || (!parsed->wide && !parsed->json));
    }
    if (auto* exit = std::get_if<lf::parseExit>(&outcome)) {
        if (exit->status == 0) {
            // Help on standard error, or the version alone on standard output.
            check((exit->stderrText == usage && exit->stdoutText.empty()) ||
                  (exit->stderrText.empty() && exit->stdoutText == lf::versionLine()));
        } else {
            check(exit->stderrText.ends_with(usage) && exit->stdoutText.empty());
            check(exit->status == 2);
            std::string_view message(exit->stderrText);
            message.remove_suffix(usage.size());
            check(message.ends_with('\n'));
            check(startsWithAny(message, {"flag provided but not defined: -", "flag needs an argument: -interface\n",
                                          "invalid boolean value \"", "bad flag syntax: ", "flag needs -list: -json\n",
                                          "flag needs -list: -wide\n", "unexpected argument: "}));
        }
    }

    // The quoting used in messages shows every byte, printably.
    for (const auto& arg : args) {
        auto q = lf::quoted(arg);
        check(q.size() >= 2 && q.front() == '"' && q.back() == '"');
        check(validUTF8WithoutControls(q));
    }
    return 0;
}
