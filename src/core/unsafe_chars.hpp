#pragma once
// The characters that no text from the network may carry through to a
// terminal as they are: whatever a terminal acts on or reorders text by.

#include <span>

namespace lf {

struct codeRange {
    char32_t first, last;  // inclusive
};

// The C0 and C1 controls, DEL, the bidirectional marks, embeddings,
// overrides and isolates, and the line and paragraph separators, in order.
std::span<const codeRange> unsafeRanges();

bool unsafeChar(char32_t c);

}  // namespace lf
