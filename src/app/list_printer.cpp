#include "app/list_printer.hpp"

#include <algorithm>
#include <initializer_list>
#include <limits>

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

// "a (x)", "a (x) and b (y)", "a (x), b (y) and c (z)".
std::string networkList(std::span<const scannedNetwork> networks) {
    std::string out;
    for (std::size_t i = 0; i < networks.size(); ++i) {
        if (i > 0) out += i + 1 == networks.size() ? " and " : ", ";
        out += terminalSafe(networks[i].adapter);
        out += " (";
        out += networks[i].range.text();
        out += ')';
    }
    return out;
}

// The erase-to-end-of-line sequence (EL): it clears the rest of the row at
// whatever width the terminal has now, so a narrowed window keeps one row.
constexpr std::string_view eraseToEnd = "\x1b[K";

}  // namespace

std::string progressText(std::int64_t checked, std::int64_t total, std::size_t found) {
    return joined({std::to_string(checked), " of ", count(total, "address", "addresses"), " checked · ",
                   count(std::int64_t(found), "Pylo", "Pylos"), " found"});
}

std::string summaryText(std::size_t found, std::int64_t addresses, std::span<const scannedNetwork> networks,
                        std::chrono::nanoseconds elapsed) {
    const std::int64_t tenths = (elapsed.count() + 50'000'000) / 100'000'000;
    std::string out =
        joined({count(std::int64_t(found), "Pylo", "Pylos"), " found on ", count(addresses, "address", "addresses")});
    if (!networks.empty()) {
        out += " of ";
        out += networkList(networks);
    }
    out += joined({" in ", std::to_string(tenths / 10), ".", std::to_string(tenths % 10), " s"});
    return out;
}

std::string stoppedText(std::int64_t checked, std::int64_t total, std::size_t found) {
    return joined({"Stopped after ", std::to_string(checked), " of ", count(total, "address", "addresses"), ": ",
                   count(std::int64_t(found), "Pylo", "Pylos"), " found"});
}

bool drawsProgress(const streamSetup& streams) {
    if (streams.err.kind != streamKind::terminal || streams.err.drawing == lineDrawing::none) return false;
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

void listPrinter::scanning(const scannedNetwork& network) { networks_.push_back(network); }

void listPrinter::completed(std::chrono::nanoseconds elapsed) {
    if (json_) return;
    clearProgress();
    const std::string totals = summaryText(shown_.size(), total_, networks_, elapsed);
    (void)term_.writeErr(joined({consoleText(totals, streams_.err.text), "\n"}));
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
    if (json_) return;
    // The terminal echoed "^C" where the cursor was: at the end of the
    // progress line, or where the last line ended. The progress line leaves
    // room for it, so it never wraps.
    if (progress_) blankLine(cursor_ + 2);
    else if (streams_.err.kind == streamKind::terminal && streams_.err.drawing == lineDrawing::erase) blankLine(2);
    inked_ = cursor_ = 0;
    const std::string stopped = stoppedText(checked_, total_, shown_.size());
    (void)term_.writeErr(joined({consoleText(stopped, streams_.err.text), "\n"}));
}

void listPrinter::blankLine(std::size_t columns) {
    if (streams_.err.drawing == lineDrawing::erase) {
        (void)term_.writeErr(joined({"\r", eraseToEnd}));
        return;
    }
    // Spaces into the last column would wrap.
    const std::size_t width = term_.errColumns();
    if (width > 1) columns = std::min(columns, width - 1);
    (void)term_.writeErr(joined({"\r", std::string(columns, ' '), "\r"}));
}

void listPrinter::drawProgress() {
    if (!progress_) return;
    std::string text = consoleText(progressText(checked_, total_, shown_.size()), streams_.err.text);
    // Kept short of the last column, where a terminal would wrap it, and of
    // the two before it, where a terminal echoes Ctrl+C as "^C". Read at each
    // redraw, so a window made narrower meanwhile still gets one row.
    const std::size_t columns = term_.errColumns();
    const std::size_t room = columns == 0 ? std::numeric_limits<std::size_t>::max() : columns > 3 ? columns - 3 : 0;
    while (displayWidth(text) > room) {
        while (!text.empty() && (static_cast<unsigned char>(text.back()) & 0xC0) == 0x80) text.pop_back();
        if (!text.empty()) text.pop_back();
    }
    const std::size_t width = displayWidth(text);
    std::string out = joined({"\r", text});
    cursor_ = width;
    if (streams_.err.drawing == lineDrawing::erase) {
        out += eraseToEnd;
    } else {
        // Spaces over what is left of the line before, as far as fits now.
        std::size_t cover = inked_;
        if (columns > 1) cover = std::min(cover, columns - 1);
        if (width < cover) out.append(cover - width, ' ');
        cursor_ = std::max(width, cover);
    }
    inked_ = width;
    (void)term_.writeErr(out);
}

void listPrinter::clearProgress() {
    if (cursor_ == 0) return;
    blankLine(cursor_);
    inked_ = cursor_ = 0;
}

}  // namespace lf
