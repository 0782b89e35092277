#include "app/list_printer.hpp"

#include <algorithm>
#include <initializer_list>

#include "app/device_line.hpp"
#include "app/json_lines.hpp"
#include "app/terminal_text.hpp"
#include "core/sentences.hpp"

namespace lf {

namespace {

// Appends the pieces in order. Built up by appending, since g++ 12 at -O3
// warns falsely (-Wrestrict) on chains of operator+ that mix temporaries.
std::string joined(std::initializer_list<std::string_view> pieces) {
    std::string out;
    for (auto piece : pieces) out += piece;
    return out;
}

std::string count(std::int64_t n, std::string_view one, std::string_view many) {
    return joined({std::to_string(n), " ", n == 1 ? one : many});
}

}  // namespace

std::string progressText(std::int64_t checked, std::int64_t total, std::size_t found) {
    return joined({std::to_string(checked), " of ", count(total, "address", "addresses"), " checked · ",
                   count(std::int64_t(found), "Pylo", "Pylos"), " found"});
}

std::string summaryText(std::size_t found, std::int64_t addresses, std::chrono::nanoseconds elapsed) {
    const std::int64_t tenths = (elapsed.count() + 50'000'000) / 100'000'000;
    const std::string head = found == 0 ? std::string("No Pylos") : count(std::int64_t(found), "Pylo", "Pylos");
    return joined({head, " found on ", count(addresses, "address", "addresses"), " in ", std::to_string(tenths / 10),
                   ".", std::to_string(tenths % 10), " s"});
}

bool drawsProgress(const streamSetup& streams) {
    if (streams.err.kind != streamKind::terminal) return false;
    switch (streams.out.kind) {
        case streamKind::terminal: return streams.sameTerminal;
        case streamKind::file:
        case streamKind::nullDevice: return true;
        case streamKind::other: return false;
    }
    return false;
}

listPrinter::listPrinter(terminal& term, bool json)
    : term_(term), json_(json), streams_(term.streams()), progress_(!json && drawsProgress(streams_)) {}

bool listPrinter::written(writeOutcome outcome) {
    if (outcome == writeOutcome::interrupted) writeInterrupted_ = true;
    return outcome == writeOutcome::written;
}

maybeError listPrinter::event(const scanEvent& e) {
    if (json_) {
        // Typed at a terminal, -json must not let a device's text act on it.
        if (!written(term_.writeOut(eventLine(e, jsonEscaping::terminal)))) return error{errorKind::outputFailed};
        return std::nullopt;
    }
    checked_ = e.Checked;
    total_ = e.Total;
    // The page shows a device once however many passes find it; so does the list.
    if (e.Type == eventType::device && e.Device && shown_.insert(e.Device->ID).second) {
        clearProgress();
        if (!written(term_.writeOut(joined({deviceLine(*e.Device, streams_.out.text), "\n"}))))
            return error{errorKind::outputFailed};
    }
    drawProgress();
    return std::nullopt;
}

void listPrinter::completed(std::chrono::nanoseconds elapsed) {
    if (json_) return;
    clearProgress();
    term_.writeErr(joined({consoleText(summaryText(shown_.size(), total_, elapsed), streams_.err.text), "\n"}));
}

void listPrinter::failed(const error& err) {
    clearProgress();
    if (json_) {
        scanEvent e;
        e.Type = eventType::error;
        e.Message = sentence(err);
        (void)term_.writeOut(eventLine(e, jsonEscaping::terminal));
    }
}

void listPrinter::interrupted() {
    if (!progress_) return;
    // The terminal echoed "^C" where the cursor was: at the end of the
    // progress line, or at the start of an empty one. Kept short of the last
    // column, where spaces would wrap.
    std::size_t width = drawn_ + 2;
    const std::size_t columns = term_.errColumns();
    if (columns > 1) width = std::max(drawn_, std::min(width, columns - 1));
    term_.writeErr(joined({"\r", std::string(width, ' '), "\r"}));
    drawn_ = 0;
}

void listPrinter::drawProgress() {
    if (!progress_) return;
    std::string text = consoleText(progressText(checked_, total_, shown_.size()), streams_.err.text);
    // Kept short of the last column, where a terminal would wrap it.
    const std::size_t columns = term_.errColumns();
    if (columns > 1) {
        while (displayWidth(text) > columns - 1) {
            while (!text.empty() && (static_cast<unsigned char>(text.back()) & 0xC0) == 0x80) text.pop_back();
            if (!text.empty()) text.pop_back();
        }
    }
    const std::size_t width = displayWidth(text);
    std::string out = joined({"\r", text});
    if (width < drawn_) out.append(drawn_ - width, ' ');
    term_.writeErr(out);
    drawn_ = std::max(width, drawn_);
}

void listPrinter::clearProgress() {
    if (drawn_ == 0) return;
    term_.writeErr(joined({"\r", std::string(drawn_, ' '), "\r"}));
    drawn_ = 0;
}

}  // namespace lf
