#include "platform/console.hpp"

#ifdef _WIN32
#include <cstdio>
#include <cstdlib>

#include <fcntl.h>
#include <io.h>
#include <windows.h>
#endif

namespace lf {

#ifdef _WIN32

namespace {

UINT savedCodePage = 0;

void restoreCodePage() {
    if (savedCodePage != 0) SetConsoleOutputCP(savedCodePage);
}

}  // namespace

void prepareConsole() {
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
    // Zero when there is no console: output then goes to a pipe or file as is.
    const UINT current = GetConsoleOutputCP();
    if (current != 0 && current != CP_UTF8 && SetConsoleOutputCP(CP_UTF8)) {
        savedCodePage = current;
        std::atexit(restoreCodePage);  // also after the option parser ends the process
    }
}

#else

void prepareConsole() {}

#endif

}  // namespace lf
