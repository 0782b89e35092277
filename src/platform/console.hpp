#pragma once
// Console output as exact UTF-8 bytes on every platform.

namespace lf {

// Under Windows: standard output and error in binary mode, so a line feed
// stays one byte, and a console shows UTF-8 while the program runs (its own
// code page comes back at exit). Elsewhere nothing needs doing.
void prepareConsole();

}  // namespace lf
