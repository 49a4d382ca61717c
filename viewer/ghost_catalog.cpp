/*
 * Reads ghost definition files into a list of ghosts and answers which sheet cell shows a given
 * surface. A scan that finds text files clears the list and parses them, where name fields set
 * strings and range lines fill the surface map. The cell counter behind relative ranges is shared
 * by the whole process and is not reset between files, so the order of files can affect the
 * result. Sheets are loaded on demand, and a cell's pixel position is available only after that.
 */
#include "viewer/ghost_catalog.h"

#include "common/util/ascii_case.h"

#include <cstring>

#include "common/util/file_io.h"
#include "common/util/sjis.h"

namespace {

constexpr std::string_view kMagic = "SVG3";

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Decimal as the device's strtol reads it into a 32-bit long: blanks, a sign, digits;
// no digits give 0 and out-of-range values stick at the limits.
std::int32_t ReadLong(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size() && IsBlank(s[i])) ++i;
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
    std::int64_t value = 0;
    for (; i < s.size() && IsDigit(s[i]); ++i) {
        value = value * 10 + (s[i] - '0');
        if (value > 0x80000000LL) value = 0x80000000LL;  // enough to clamp either way
    }
    // The magnitude was capped at 2147483648, which fits the lower limit exactly and is cut to
    // 2147483647 when positive.
    if (negative) value = -value;
    if (value > INT32_MAX) value = INT32_MAX;
    if (value < INT32_MIN) value = INT32_MIN;
    return static_cast<std::int32_t>(value);
}

std::string_view StripQuotes(std::string_view s) {
    // A leading quote takes the last character with it, whatever that is.
    if (s.empty() || s.front() != '"') return s;
    return s.size() < 2 ? std::string_view() : s.substr(1, s.size() - 2);
}

bool SameKey(std::string_view a, std::string_view b) { return dm::EqualsIgnoreAsciiCase(a, b); }

std::int32_t Wrap(std::int64_t v) { return static_cast<std::int32_t>(static_cast<std::uint32_t>(v)); }

}  // namespace

// Works in unsigned arithmetic. On a sheet two cells wide, cell 3 has an offset of three cell
// widths, which puts it in the second column of the second row.
SurfacePosition CellPosition(std::int32_t cell, std::int32_t imageWidth) {
    SurfacePosition p;
    std::uint32_t w = static_cast<std::uint32_t>(imageWidth);
    if (w == 0) return p;  // an image without width has no cells to place
    std::uint32_t offset = static_cast<std::uint32_t>(cell) * kSurfaceCellWidth;
    p.x = offset % w;
    p.y = (offset / w) * kSurfaceCellHeight;
    return p;
}

std::int32_t& RunningCellCounter() {
    static std::int32_t counter = 0;
    return counter;
}

// Assigns cells to the surfaces of one line, such as 10-12:+. The checks come before the first
// insert, so a refused line changes neither the map, the counter nor the budget. A null budget
// means no limit across lines.
int ApplyRangeLine(std::string_view line, CSURFACEMAP& map, std::int32_t& counter, std::int64_t* budget) {
    std::size_t colon = line.find(':');
    if (line.empty() || colon == std::string_view::npos) return kSvgOk;
    std::string_view range = line.substr(0, colon);
    std::string_view value = line.substr(colon + 1);
    std::size_t dash = range.find('-');
    std::int32_t first = ReadLong(dash == std::string_view::npos ? range : range.substr(0, dash));
    std::int32_t last = dash == std::string_view::npos ? first : ReadLong(range.substr(dash + 1));
    if (value.empty()) return kSvgOk;
    const char kind = value.front();
    const bool explicitCell = kind == '-' || IsDigit(kind);
    if (!explicitCell && kind != '+' && kind != '*') return kSvgOk;  // no defined cell: ignored

    // A reversed range such as 5-3 has span 0: it inserts nothing and is no error. 64 bits are
    // needed because the full range of numbers overflows 32.
    const std::int64_t span = last >= first ? std::int64_t{last} - first + 1 : 0;
    if (span > kMaxSurfacesPerLine) return kSvgRangeTooLong;
    if (budget) {
        if (span > *budget) return kSvgTooManySurfaces;
        *budget -= span;
    }
    if (explicitCell) {
        const std::int32_t cell = ReadLong(value);
        for (std::int64_t n = first; n <= last; ++n) map.Insert(static_cast<std::int32_t>(n), cell);
        // Set even when the range was empty; a following + continues from here.
        counter = cell;
    } else if (kind == '+') {
        // With the counter at 4, 10-12:+ gives cells 5, 6 and 7 and leaves the counter at 7.
        for (std::int64_t n = first, k = 1; n <= last; ++n, ++k)
            map.Insert(static_cast<std::int32_t>(n), Wrap(counter + k));
        counter = Wrap(counter + span);
    } else {
        // Each surface takes the cell of its own number, so 3-5:* leaves the counter at 5.
        for (std::int64_t n = first; n <= last; ++n)
            map.Insert(static_cast<std::int32_t>(n), static_cast<std::int32_t>(n));
        if (span > 0) counter = last;
    }
    return kSvgOk;
}

int ParseSurfaceDefinition(std::string_view bytes, CGHOST& ghost, std::int32_t& counter) {
    // The file is read as one NUL-terminated text: a NUL byte ends it.
    std::size_t nul = bytes.find('\0');
    if (nul != std::string_view::npos) bytes = bytes.substr(0, nul);
    if (bytes.substr(0, kMagic.size()) != kMagic) return kSvgNotDefinition;
    // Text with LF alone is rejected here, since lines are found by their CR.
    std::size_t cr = bytes.find('\r');
    if (cr == std::string_view::npos) return kSvgNotDefinition;

    int result = kSvgOk;
    std::int64_t budget = kMaxSurfacesPerGhost;
    const std::size_t n = bytes.size();
    std::size_t pos = cr + 2;  // the LF after a CR is skipped without being looked at
    while (pos < n) {
        std::size_t end = bytes.find('\r', pos);
        std::size_t next;
        if (end == std::string_view::npos) {
            end = n;  // last line: commas do not split
            next = n;
        } else {
            std::size_t comma = bytes.find(',', pos);
            // A comma counts only before this line's CR; 0:0,5:3 on one such line is two fields.
            if (comma < end) {
                end = comma;
                next = comma + 1;
            } else {
                next = end + 2;
            }
        }
        std::string_view field = bytes.substr(pos, end - pos);
        pos = next;
        if (field.empty()) continue;

        int lineResult = kSvgOk;
        std::size_t eq = field.find('=');
        if (eq != std::string_view::npos) {
            std::string_view key = field.substr(0, eq);
            std::string_view value = StripQuotes(field.substr(eq + 1));
            if (SameKey(key, "sakura")) {
                ghost.sakuraName = dm::SjisToUtf16(value);
            } else if (SameKey(key, "unyu")) {
                ghost.unyuName = dm::SjisToUtf16(value);
            } else if (SameKey(key, "surfacefile")) {
                ghost.surfaceFile = dm::SjisToUtf16(value);
            } else if (SameKey(key, "surface")) {
                lineResult = ApplyRangeLine(value, ghost.surfaces, counter, &budget);
            }
        } else {
            const char c = field.front();
            // Without this, s5:3 would be read as surface 0, as ReadLong stops at the letter.
            if (c == 'a' || c == 'A' || c == 's' || c == 'S' || c == 'u' || c == 'U') continue;
            lineResult = ApplyRangeLine(StripQuotes(field), ghost.surfaces, counter, &budget);
        }
        // Parsing goes on after a bad line, and the first error is the one reported.
        if (lineResult != kSvgOk && result == kSvgOk) result = lineResult;
    }
    return result;
}

CGHOSTCATALOG::CGHOSTCATALOG(SurfaceImageLoader loader) : loader_(std::move(loader)) {}

int CGHOSTCATALOG::ParseFile(const std::u16string& path) {
    std::string bytes;
    int rc = dm::ReadWholeFile(path, bytes, kMaxDefinitionBytes);
    if (rc != dm::kFileOk) return rc == dm::kFileTooLarge ? kSvgNotDefinition : rc;
    CGHOST ghost;
    int result = ParseSurfaceDefinition(bytes, ghost, RunningCellCounter());
    // Range errors still keep the ghost with the lines that fitted; a file that is no definition
    // adds nothing.
    if (result == kSvgNotDefinition) return result;
    ghosts_.push_back(std::move(ghost));
    return result;
}

void CGHOSTCATALOG::ScanGhosts(const std::u16string& folder) {
    std::u16string dir = folder;
    if (dir.empty() || (dir.back() != u'\\' && dir.back() != u'/')) dir += u'\\';
    folder_ = folder;
    std::vector<std::u16string> names = dm::ListFiles(dir, u".txt");
    if (names.empty()) return;
    ClearGhosts();
    // ClearGhosts has just reset the folder, so it must be set again.
    folder_ = folder;
    for (const std::u16string& name : names) ParseFile(dir + name);
}

// The result points into the list, so ClearGhosts or a scan that replaces the list makes it
// invalid.
CGHOST* CGHOSTCATALOG::FindGhost(const std::u16string* name) {
    if (!name) return nullptr;
    for (CGHOST& g : ghosts_) {
        if (g.sakuraName && *g.sakuraName == *name) return &g;
    }
    return nullptr;
}

CGHOST* CGHOSTCATALOG::FirstGhost() { return ghosts_.empty() ? nullptr : &ghosts_.front(); }

ISurfaceImage* CGHOSTCATALOG::LoadGhostImage(CGHOST* ghost) {
    if (!ghost || !folder_ || !ghost->surfaceFile) return nullptr;
    std::u16string path = *folder_;
    path += *ghost->surfaceFile;
    // The loaded sheet is reused while its path is unchanged; otherwise the ghost lets go of the
    // old one before loading, and pointers returned earlier must not be used again.
    if (ghost->image && ghost->image->Path() == path) return ghost->image.get();
    ghost->image.reset();
    if (loader_) ghost->image = loader_(path);
    return ghost->image.get();
}

std::int32_t CGHOSTCATALOG::GetSurfaceCell(const CGHOST* ghost, std::int32_t number, SurfacePosition* position) const {
    if (!ghost) return -1;
    std::int32_t cell = ghost->surfaces.Lookup(number);
    // The position is left untouched when the surface has no cell or LoadGhostImage has not loaded
    // the sheet.
    if (cell != -1 && position && ghost->image) *position = CellPosition(cell, ghost->image->Width());
    return cell;
}

void CGHOSTCATALOG::ClearGhosts() {
    ghosts_.clear();
    folder_.reset();
}
