// What the log panel shows, decided without its window: the list's six columns with their
// headers, alignments and sort kinds, the six column-width sets of the view box, the text of
// each cell, the fixed layout of the panel's four controls, and the delay of the detail pane.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

struct CLOGENTRY;

constexpr int kLogColumnCount = 6;
enum : int {
    kLogColumnDate = 0,
    kLogColumnChannel = 1,
    kLogColumnGhost = 2,
    kLogColumnVotes = 3,
    kLogColumnAgrees = 4,
    kLogColumnScript = 5,
};

struct LogColumn {
    const char16_t* header;
    int alignment;           // 0 left, 1 right
    std::uint32_t sortKind;  // LVSK_ bits (common/ui/list_logic.h)
};
extern const LogColumn kLogColumns[kLogColumnCount];

struct LogViewSet {
    const char16_t* text;
    int widths[kLogColumnCount];  // pixels; 0 hides the column
};
constexpr int kLogViewSetCount = 6;
extern const LogViewSet kLogViewSets[kLogViewSetCount];

// WndMain.Property bit: the date column shows the whole date instead of the time only.
constexpr std::uint32_t kLogWholeDateBit = 0x80;

// The text of one cell. Without `wholeDate` the date column shows the date from its tenth
// character on (the time of "YY/MM/DD hh:mm:ss"), or nothing for a shorter date.
std::u16string_view LogPanel_CellText(const CLOGENTRY& entry, int column, bool wholeDate);

// Compares two entries for the sort state `word` (LVSK_ bits and a column): negative when a
// sorts before b. The date column sorts by the entry's whole date, whatever the column shows
// (a download over two days, a tab kept past midnight); the other columns by their cells as
// the list sorts them.
int LogPanel_CompareEntries(std::uint32_t word, const CLOGENTRY& a, const CLOGENTRY& b);
// Puts `entries` (newest first) into the order of `word`; entries that sort equal keep their
// order.
void LogPanel_SortEntries(std::uint32_t word, std::vector<CLOGENTRY*>& entries);

// The detail pane's edit control wraps a line anew at every change with work that grows with
// the square of the line's length (a bottle of 100,000 characters took most of a minute). The
// panel wraps the script itself instead: the text shown has a line break (CR LF) put in
// wherever the next character would pass `lineWidth` pixels (`width` gives a character's
// width: a code point, so a surrogate pair is measured, and never cut, as one), and at the
// latest after kDetailLineUnits units. `inserted` (when given) receives the offsets, in the
// text returned, of the breaks put in. The script's own line breaks stay as they are.
constexpr std::size_t kDetailLineUnits = 256;
std::u16string LogPanel_DetailText(std::u16string_view script, int lineWidth, const std::function<int(char32_t)>& width,
                                   std::vector<std::size_t>* inserted = nullptr);
// The script's own text of the units [start, end) of `shown`: the breaks put in left out.
std::u16string LogPanel_DetailOriginal(std::u16string_view shown, const std::vector<std::size_t>& inserted,
                                       std::size_t start, std::size_t end);

struct LogPanelRect {
    int x = 0, y = 0, width = 0, height = 0;
};
struct LogPanelLayout {
    LogPanelRect tabBox, viewBox, list, detail;  // the boxes' heights are their drop-down heights
};
// PnlLog.Border of -1: the list takes half the panel's height.
constexpr int kLogBorderHalf = -1;
// The designed panel: 240 pixels wide at 96 dots per inch.
constexpr int kLogPanelDesignedWidth = 240;
// The panel as it is laid out: its size, the height it has at the window's designed (smallest)
// size (0: the height it has now), and the screen's dots per inch.
struct LogPanelFrame {
    int width = kLogPanelDesignedWidth, height = 0;
    int designedHeight = 0;
    int dpi = 96;
};
// The places of the controls. Every designed length is scaled by dpi / 96; `border` is the
// list's height in the design's pixels (PnlLog.Border). A panel wider than the design widens
// the two boxes by half the extra each, and the list and the pane by all of it; a panel
// taller than its designed height shares the extra between the list and the pane as the
// border shares the designed height, so the border moves with the size. A list taller than
// the panel leaves the detail pane 0 high. The rows of the panel are all placed here: a new
// strip goes in here and moves the list down.
LogPanelLayout LogPanel_Layout(const LogPanelFrame& frame, int border);
// The designed panel of `height` pixels at 96 dots per inch.
LogPanelLayout LogPanel_Layout(int height, int border);
// The width of `column` for the view set `set`: the set's width scaled by dpi / 96; the
// script column, the last one, takes the list's width beyond the design's as well. A hidden
// column stays 0.
int LogPanel_ColumnWidth(int set, int column, int listWidth, int dpi);

// The detail pane follows the selection with a delay: a 30 ms timer that refreshes it once no
// selection change came for 100 ms. Ticks are the 32-bit millisecond count (wrapping).
class CDETAILDELAY {
public:
    static constexpr unsigned kTimerId = 1;
    static constexpr unsigned kTimerMs = 30;
    static constexpr std::uint32_t kDelayMs = 100;

    // A selection change at `now`: pushes the deadline back; true when the timer must be
    // started (it was not running).
    bool Start(std::uint32_t now) {
        deadline_ = now + kDelayMs;
        if (running_) return false;
        running_ = true;
        return true;
    }
    // A tick at `now`: true when the refresh is due; the timer counts as stopped then.
    bool Tick(std::uint32_t now) {
        if (!running_ || static_cast<std::int32_t>(now - deadline_) < 0) return false;
        running_ = false;
        return true;
    }
    void Stop() { running_ = false; }
    bool Running() const { return running_; }
    std::uint32_t Deadline() const { return deadline_; }

private:
    bool running_ = false;
    std::uint32_t deadline_ = 0;
};
