// Tab stops of a paragraph. RTF and the paragraph's users measure a stop from the left edge of the
// text area, whatever the paragraph's indents; Qt measures it from the start of each line. The
// stops are kept in Qt's form, taken from where the paragraph's first line starts, so the first
// line (where a cover sheet's "To:" and "Fax:" columns are) aligns as in the file.
#pragma once

#include <QTextFormat>

#include <vector>

enum class TTabKind { tkLeft, tkRight, tkCenter, tkDecimal };

struct TTabStop {
    int Position = 0; // twips from the left edge of the text area
    TTabKind Kind = TTabKind::tkLeft;
    bool operator==(const TTabStop&) const = default;
};

namespace richtext {

// A paragraph holds at most this many stops; more in a file are dropped.
constexpr int kMaxTabStops = 64;

// The paragraph's stops, in order of position.
std::vector<TTabStop> TabStops(const QTextBlockFormat& format);

// Sets the paragraph's stops against its present indents (set those first). Stops are sorted; of
// two at one position the later one counts.
void SetTabStops(QTextBlockFormat& format, std::vector<TTabStop> stops);

// After the indents of a paragraph changed from before to format: the stops stay where they were
// on the page.
void KeepTabStops(QTextBlockFormat& format, const QTextBlockFormat& before);

} // namespace richtext
