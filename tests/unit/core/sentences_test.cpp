// The sentences the user reads: the page's table with its ids, and an
// error's sentence made from its kind and detail.

#include "core/sentences.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace lf {
namespace {

// The ids the page's language tables are keyed by, and the English they stand for.
TEST(pageSentences, holdTheTextsThePageTranslatesUnderTheirIds) {
    struct row {
        std::string id, text;
    };
    const std::vector<row> want = {
        {"no-network", "Connect this computer to the same local IPv4 network as your Pylo, then try again."},
        {"adapters-unreadable", "Finder couldn\xE2\x80\x99t read this computer\xE2\x80\x99s network adapters."},
        {"several-networks",
         "Finder found multiple networks. Select the adapter on your Pylo\xE2\x80\x99s network "
         "with the -interface option."},
        {"too-many-networks", "Too many connected networks. Restart Finder with the -interface option to choose one."},
        {"no-networks-available", "No local networks available."},
        {"wide-unavailable", "Wider scanning is unavailable in this Finder."},
        {"scan-unavailable", "Scanning is unavailable in this Finder."},
        {"possible-pylo", "Possible Tarvik Pylo"},
    };
    const auto table = pageSentences();
    ASSERT_EQ(table.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(table[i].id, want[i].id);
        EXPECT_EQ(table[i].text, want[i].text) << want[i].id;
    }
}

// Every sentence that can reach the page comes from the page's table, so
// each has its id there; no error kind that reaches the page is missing.
TEST(sentence, ofEachKindThatReachesThePageIsThePagesText) {
    auto text = [](std::string_view id) {
        for (const auto& s : pageSentences())
            if (s.id == id) return std::string(s.text);
        return std::string("no such id");
    };
    struct row {
        errorKind kind;
        std::string_view id;
    };
    const row rows[] = {
        {errorKind::noNetwork, "no-network"},
        {errorKind::noAdapterNamed, "no-network"},
        {errorKind::adaptersUnreadable, "adapters-unreadable"},
        {errorKind::severalNetworks, "several-networks"},
        {errorKind::tooManyNetworks, "too-many-networks"},
        {errorKind::noNetworksAvailable, "no-networks-available"},
        {errorKind::scanUnavailable, "scan-unavailable"},
        {errorKind::wideUnavailable, "wide-unavailable"},
    };
    for (const auto& r : rows) EXPECT_EQ(sentence(error{r.kind}), text(r.id)) << r.id;
    EXPECT_EQ(possiblePyloName(), text("possible-pylo"));
}

TEST(sentence, putsTheDetailInItsPlace) {
    struct row {
        errorKind kind;
        const char* detail;
        const char* want;
    };
    const row rows[] = {
        {errorKind::siteAssetMissing, "finder.js", "Finder site asset missing: finder.js"},
        {errorKind::folderInvalid, "../x", "The folder name \"../x\" is not valid."},
        {errorKind::listenFailed, "Address in use", "listen tcp4 127.0.0.1:0: Address in use"},
        {errorKind::browserFailed, "No such file", "The browser could not be started: No such file."},
        {errorKind::randomStatus, "-1073741823", "The system random source failed (status -1073741823)."},
        {errorKind::acceptFailed, "Too many open files", "Too many open files"},
        // A sentence that names nothing shows no detail, and a detail is shown as it is.
        {errorKind::serviceClosed, "", "The Finder service was closed."},
        {errorKind::cancelled, "", "context canceled"},
        {errorKind::acceptFailed, "{}<&>", "{}<&>"},
    };
    for (const auto& r : rows) EXPECT_EQ(sentence(error{r.kind, r.detail}), r.want) << r.want;
}

}  // namespace
}  // namespace lf
