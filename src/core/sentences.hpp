#pragma once
// The program's sentences for the user, each written once: what every error
// kind says, and the texts the page may receive and translates.

#include <span>
#include <string>
#include <string_view>

#include "core/error.hpp"

namespace lf {

struct pageSentence {
    std::string_view id;
    std::string_view text;
};

// Every sentence of the program that can reach the page (in an "error" event's message or as a
// device name the program makes), with the id the page's language tables use for it.
std::span<const pageSentence> pageSentences();

// What the user reads for `err`: its kind's sentence, with the detail in its
// place for the kinds that name one.
std::string sentence(const error& err);

// The name of a device that answers as a Pylo in need of console repair.
std::string_view possiblePyloName();

}  // namespace lf
