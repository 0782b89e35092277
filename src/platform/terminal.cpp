#include "platform/terminal.hpp"

#include <cstdio>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/ioctl.h>
#include <unistd.h>
#endif

namespace lf {

namespace {

bool writeAll(std::FILE* stream, std::string_view bytes) {
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), stream) == bytes.size();
    return std::fflush(stream) == 0 && written;
}

class processStreams final : public terminal {
public:
    bool writeOut(std::string_view bytes) override { return writeAll(stdout, bytes); }
    void writeErr(std::string_view bytes) override { (void)writeAll(stderr, bytes); }

#ifdef _WIN32
    bool errIsTerminal() const override {
        DWORD mode = 0;
        return GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &mode) != 0;
    }
    std::size_t errColumns() const override {
        CONSOLE_SCREEN_BUFFER_INFO info;
        if (!GetConsoleScreenBufferInfo(GetStdHandle(STD_ERROR_HANDLE), &info)) return 0;
        const int width = info.srWindow.Right - info.srWindow.Left + 1;
        return width > 0 ? std::size_t(width) : 0;
    }
#else
    bool errIsTerminal() const override { return isatty(STDERR_FILENO) == 1; }
    std::size_t errColumns() const override {
        winsize size{};
        if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) != 0) return 0;
        return size.ws_col;
    }
#endif
};

}  // namespace

std::unique_ptr<terminal> processTerminal() { return std::make_unique<processStreams>(); }

}  // namespace lf
