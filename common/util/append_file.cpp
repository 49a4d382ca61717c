#include "common/util/append_file.h"

#include "common/util/date_time_text.h"
#include "common/util/file_io.h"
#include "common/util/module_path.h"
#include "common/util/sjis.h"

namespace {
// The diagnostic line is built in a buffer of this many characters, terminator included.
constexpr std::size_t kErrorLineChars = 512;
}  // namespace

void CAPPENDFILE::AppendText(const std::u16string& text) {
    dm::AppendToFile(path_, dm::Utf16ToSjis(text));  // failures are silent by design
}

void CAPPENDFILE::AppendLine(const std::u16string& text) {
    // One write, so a line never reaches the file without its end.
    AppendText(text + u"\r\n");
}

void WriteErrorLog(const std::u16string& source, unsigned code) {
    static constexpr char16_t kHex[] = u"0123456789abcdef";
    std::u16string tail = u": ErrorCode 0x";
    for (int shift = 28; shift >= 0; shift -= 4) tail.push_back(kHex[(code >> shift) & 0xF]);
    tail += u".";
    std::u16string line = GetDateTimeText() + u" ";
    std::size_t room = kErrorLineChars - 1 - line.size() - tail.size();
    line.append(source, 0, room);  // a label too long for the buffer is cut, the code stays
    line += tail;
    CAPPENDFILE file(GetModulePath(u"Drifmar_log.txt"));
    file.AppendLine(line);
}
