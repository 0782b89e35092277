#pragma once
// Standard output and standard error as the list mode uses them, behind a
// seam so that its output can be checked against a fake terminal.

#include <cstddef>
#include <memory>
#include <string_view>

namespace lf {

// What a standard stream leads to, as far as drawing a line in place goes.
enum class streamKind { terminal, file, nullDevice, other };

// The characters a stream's reader shows as they are meant: every one of
// UTF-8, or ASCII alone (a locale or console code page of another set).
enum class charset { utf8, ascii };

// How a terminal lets a line be drawn again in place.
enum class lineDrawing {
    // Not at all: TERM=dumb (an editor's shell buffer, some CI logs), where a
    // carriage return is no cursor motion.
    none,
    // A carriage return, then spaces over what was there: a console that
    // takes no escape sequences.
    spaces,
    // A carriage return, then the escape sequence that erases to the end of
    // the line, whatever the line's width is now.
    erase,
};

struct streamInfo {
    streamKind kind = streamKind::other;
    charset text = charset::utf8;
    lineDrawing drawing = lineDrawing::erase;  // for a terminal
};

struct streamSetup {
    streamInfo out, err;
    bool sameTerminal = false;  // both are one and the same terminal
};

enum class writeOutcome {
    written,
    failed,
    // A signal cut the write short (standard output blocked, then Ctrl+C).
    interrupted,
};

class terminal {
public:
    virtual ~terminal() = default;
    // Writes and flushes.
    virtual writeOutcome writeOut(std::string_view bytes) = 0;
    virtual writeOutcome writeErr(std::string_view bytes) = 0;
    virtual streamSetup streams() const = 0;
    // The width of standard error's terminal in columns now (it changes as
    // the window is resized); 0 when unknown.
    virtual std::size_t errColumns() const = 0;
};

// The process's own standard output and error.
std::unique_ptr<terminal> processTerminal();

// Whether a locale of that name (as in LANG) reads text as UTF-8; for when
// the system cannot load the locale itself.
bool utf8LocaleName(std::string_view name);

}  // namespace lf
