// The page translates the program's own sentences by the program's ids: its
// English table must hold every one of them word for word, and no id that the
// program lacks, so the two cannot drift apart.

#include "core/sentences.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <boost/json.hpp>
#include <fstream>
#include <iterator>
#include <string>

namespace lf {
namespace {

namespace json = boost::json;

// The "program" part of the page's English table (texts/en.json), or null.
json::value pageProgramTexts() {
    std::ifstream in(LF_PAGE_ENGLISH_TEXTS, std::ios::binary);
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    boost::system::error_code ec;
    auto table = json::parse(text, ec);
    if (ec || !table.is_object()) return nullptr;
    const auto* program = table.as_object().if_contains("program");
    return program && program->is_object() ? *program : json::value(nullptr);
}

TEST(pageSentences, thePageEnglishTableHoldsEverySentenceWordForWord) {
    const auto page = pageProgramTexts();
    ASSERT_TRUE(page.is_object()) << LF_PAGE_ENGLISH_TEXTS << " has no \"program\" object";
    ASSERT_FALSE(pageSentences().empty());
    for (const auto& sentence : pageSentences()) {
        const auto* text = page.as_object().if_contains(sentence.id);
        ASSERT_NE(text, nullptr) << "the page lacks \"" << sentence.id << "\"";
        ASSERT_TRUE(text->is_string()) << sentence.id;
        EXPECT_EQ(std::string(text->as_string()), sentence.text) << sentence.id;
    }
}

TEST(pageSentences, thePageKnowsNoSentenceThatTheProgramLacks) {
    const auto page = pageProgramTexts();
    ASSERT_TRUE(page.is_object()) << LF_PAGE_ENGLISH_TEXTS << " has no \"program\" object";
    for (const auto& entry : page.as_object()) {
        const auto id = std::string(entry.key());
        const auto known = std::ranges::any_of(pageSentences(), [&](const auto& s) { return s.id == id; });
        EXPECT_TRUE(known) << "the program has no sentence \"" << id << "\"";
    }
}

}  // namespace
}  // namespace lf
