#pragma once
// Standard output and standard error as the list mode uses them, behind a
// seam so that its output can be checked against a fake terminal.

#include <cstddef>
#include <memory>
#include <string_view>

namespace lf {

class terminal {
public:
    virtual ~terminal() = default;
    // Writes and flushes; false when the bytes could not all be written.
    virtual bool writeOut(std::string_view bytes) = 0;
    virtual void writeErr(std::string_view bytes) = 0;
    // Whether standard error is an interactive terminal (a console on Windows).
    virtual bool errIsTerminal() const = 0;
    // The width of that terminal in columns; 0 when unknown.
    virtual std::size_t errColumns() const = 0;
};

// The process's own standard output and error.
std::unique_ptr<terminal> processTerminal();

}  // namespace lf
