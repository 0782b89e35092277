#include <cstdio>
#include <string>
#include <vector>

#include "app/run.hpp"
#include "app/terminal_text.hpp"
#include "core/sentences.hpp"
#include "platform/broken_pipe.hpp"
#include "platform/console.hpp"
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
            int n = WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, nullptr, 0, nullptr, nullptr);
            std::string arg(std::size_t(n > 0 ? n - 1 : 0), '\0');
            if (n > 1) WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, arg.data(), n, nullptr, nullptr);
            args.push_back(std::move(arg));
        }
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
        std::string lines = lf::consoleText(lf::sentence(*ended.err), text) + "\n";
        if (!ended.note.empty()) lines += lf::consoleText(ended.note, text) + "\n";
        std::fwrite(lines.data(), 1, lines.size(), stderr);
    }
    return lf::exitStatus(ended);
}
