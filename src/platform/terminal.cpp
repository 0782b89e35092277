#include "platform/terminal.hpp"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <string>

#ifdef _WIN32
#include <windows.h>
#else
#include <cerrno>
#include <clocale>
#include <langinfo.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace lf {

namespace {

// TERM=dumb: a terminal that only shows text, as an editor's shell buffer does.
bool dumbTerminal() {
    const char* term = std::getenv("TERM");
    return term != nullptr && std::string_view(term) == "dumb";
}

#ifdef _WIN32

writeOutcome writeAll(std::FILE* stream, std::string_view bytes) {
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), stream) == bytes.size();
    return std::fflush(stream) == 0 && written ? writeOutcome::written : writeOutcome::failed;
}

streamInfo describe(DWORD which) {
    const HANDLE handle = GetStdHandle(which);
    DWORD mode = 0;
    switch (GetFileType(handle)) {
        case FILE_TYPE_CHAR:
            // A character device without a console mode is NUL in practice.
            if (GetConsoleMode(handle, &mode) == 0) return {streamKind::nullDevice, charset::utf8};
            // Escape sequences are left off, as the console has them by default.
            return {streamKind::terminal, GetConsoleOutputCP() == CP_UTF8 ? charset::utf8 : charset::ascii,
                    dumbTerminal() ? lineDrawing::none : lineDrawing::spaces};
        case FILE_TYPE_DISK: return {streamKind::file, charset::utf8};
        default: return {streamKind::other, charset::utf8};
    }
}

#else

// Unbuffered, so nothing is left in a buffer for exit to block on when
// standard output is stuck. A blocking write comes back short only when a
// signal cut it off (or an error is about to show), and going on would block
// again, so a short write counts as interrupted.
writeOutcome writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) return errno == EINTR ? writeOutcome::interrupted : writeOutcome::failed;
        if (static_cast<std::size_t>(n) < bytes.size()) return writeOutcome::interrupted;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return writeOutcome::written;
}

charset localeCharset() {
    if (locale_t loc = newlocale(LC_CTYPE_MASK, "", locale_t(nullptr))) {
        const bool utf8 = std::string_view(nl_langinfo_l(CODESET, loc)) == "UTF-8";
        freelocale(loc);
        return utf8 ? charset::utf8 : charset::ascii;
    }
    // A locale that is named but not installed: its name still tells what the terminal expects.
    for (const char* variable : {"LC_ALL", "LC_CTYPE", "LANG"}) {
        const char* value = std::getenv(variable);
        if (value != nullptr && *value != '\0') return utf8LocaleName(value) ? charset::utf8 : charset::ascii;
    }
    return charset::ascii;
}

streamKind kindOf(int fd, const struct stat& st) {
    if (isatty(fd) == 1) return streamKind::terminal;
    if (S_ISREG(st.st_mode)) return streamKind::file;
    struct stat null{};
    if (S_ISCHR(st.st_mode) && ::stat("/dev/null", &null) == 0 && null.st_rdev == st.st_rdev)
        return streamKind::nullDevice;
    return streamKind::other;
}

#endif

class processStreams final : public terminal {
public:
#ifdef _WIN32
    writeOutcome writeOut(std::string_view bytes) override { return writeAll(stdout, bytes); }
    writeOutcome writeErr(std::string_view bytes) override { return writeAll(stderr, bytes); }

    streamSetup streams() const override {
        streamSetup setup{describe(STD_OUTPUT_HANDLE), describe(STD_ERROR_HANDLE), false};
        // A process has one console at most.
        setup.sameTerminal = setup.out.kind == streamKind::terminal && setup.err.kind == streamKind::terminal;
        return setup;
    }
    std::size_t errColumns() const override {
        CONSOLE_SCREEN_BUFFER_INFO info;
        if (!GetConsoleScreenBufferInfo(GetStdHandle(STD_ERROR_HANDLE), &info)) return 0;
        const int width = info.srWindow.Right - info.srWindow.Left + 1;
        return width > 0 ? std::size_t(width) : 0;
    }
#else
    writeOutcome writeOut(std::string_view bytes) override { return writeAll(STDOUT_FILENO, bytes); }
    writeOutcome writeErr(std::string_view bytes) override { return writeAll(STDERR_FILENO, bytes); }

    streamSetup streams() const override {
        streamSetup setup;
        const charset text = localeCharset();
        struct stat out{}, err{};
        const bool outKnown = fstat(STDOUT_FILENO, &out) == 0, errKnown = fstat(STDERR_FILENO, &err) == 0;
        if (outKnown) setup.out = {kindOf(STDOUT_FILENO, out), text};
        if (errKnown) setup.err = {kindOf(STDERR_FILENO, err), text};
        setup.out.text = setup.err.text = text;
        setup.out.drawing = setup.err.drawing = dumbTerminal() ? lineDrawing::none : lineDrawing::erase;
        setup.sameTerminal = setup.out.kind == streamKind::terminal && setup.err.kind == streamKind::terminal &&
                             out.st_rdev == err.st_rdev;
        return setup;
    }
    std::size_t errColumns() const override {
        winsize size{};
        if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) != 0) return 0;
        return size.ws_col;
    }
#endif
};

}  // namespace

std::unique_ptr<terminal> processTerminal() { return std::make_unique<processStreams>(); }

bool utf8LocaleName(std::string_view name) {
    // language_TERRITORY.codeset@modifier; the codeset in any spelling of UTF-8.
    const auto dot = name.find('.');
    if (dot == std::string_view::npos) return false;
    std::string_view set = name.substr(dot + 1);
    set = set.substr(0, set.find('@'));
    std::string plain;
    for (char c : set)
        if (c != '-' && c != '_') plain += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return plain == "utf8";
}

}  // namespace lf
