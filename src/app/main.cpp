#include <cstdio>
#include <string>
#include <vector>

#include "app/run.hpp"
#include "app/terminal_text.hpp"
#include "core/sentences.hpp"
#include "platform/broken_pipe.hpp"
#include "platform/console.hpp"
#include "platform/end_by_signal.hpp"
#include "platform/terminal.hpp"

#ifdef _WIN32
#include <windows.h>
#include <shellapi.h>

// The arguments as UTF-8, whatever the console's code page.
static std::vector<std::string> commandLine(int argc, char** argv) {
    std::vector<std::string> args;
    int count = 0;
    if (LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count)) {
        for (int i = 0; i < count; ++i) {
            // With length -1 the count includes the terminating null, so "eth0" gives 5 and a
            // string of 4. A failed conversion gives 0 and leaves an empty argument, which keeps
            // the later ones in position.
            int n = WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, nullptr, 0, nullptr, nullptr);
            std::string arg(std::size_t(n > 0 ? n - 1 : 0), '\0');
            if (n > 1) WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, arg.data(), n, nullptr, nullptr);
            args.push_back(std::move(arg));
        }
        // The pointers and their strings share one block, so one call frees both.
        LocalFree(wide);
        return args;
    }
    return std::vector<std::string>(argv, argv + argc);
}
#else
static std::vector<std::string> commandLine(int argc, char** argv) {
    return std::vector<std::string>(argv, argv + argc);
}
#endif

int main(int argc, char** argv) {
    lf::prepareConsole();
    const auto args = commandLine(argc, argv);
    const auto ended = lf::run(args);
    if (ended.readerGone) lf::endAsBrokenPipe();
    if (ended.err) {
        const lf::charset text = lf::processTerminal()->streams().err.text;
        const std::string_view lead = ended.namesItself ? lf::selfName : "";
        std::string lines;
        for (const std::string& line : {lf::sentence(*ended.err), ended.note}) {
            if (line.empty()) continue;
            lines += lead;
            lines += lf::consoleText(line, text);
            lines += '\n';
        }
        std::fwrite(lines.data(), 1, lines.size(), stderr);
        std::fflush(stderr);
    }
    // After a signal, and everything written: ended by it, so a shell stops
    // its loop or script too (Windows keeps the exit status alone).
    if (ended.interrupted && ended.signal != 0) lf::endBySignal(ended.signal);
    return lf::exitStatus(ended);
}
