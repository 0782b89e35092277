#pragma once
// The end of a process whose standard output lost its reader.

namespace lf {

// Ends the process as a write to a pipe without a reader ends it (SIGPIPE,
// unless that is ignored: then it returns, and the write failure is the
// caller's to report). Elsewhere than on Linux it returns at once.
void endAsBrokenPipe();

}  // namespace lf
