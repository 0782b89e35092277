#pragma once
// How a command-line tool ends after a signal it caught and cleaned up after.

namespace lf {

// Ends the process by signal `number` with its default effect: the parent
// sees a death by the signal (a shell then stops its loop or script, and
// still shows 128 + the number). Returns only where that does not end the
// process (Windows, which has no such deaths, or a signal the parent left
// blocked).
void endBySignal(int number);

}  // namespace lf
