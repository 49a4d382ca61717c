/*
 * Logs each failure first, then shows its box unless g_boxOpen says one is already up, which
 * CBOXOPEN holds for as long as the box runs.
 */
#include "client/boxes/unexpected_failure.h"

#include <string>

#include "client/boxes/failure_box.h"
#include "common/util/append_file.h"

namespace {

bool g_boxOpen = false;  // the GUI thread's

std::u16string Printable(const char* what) {
    std::u16string text;
    // A null `what` gives an empty text, so the line still carries "where()".
    for (unsigned n = 0; what && what[n] && n < kUnexpectedWhatChars; ++n) {
        const unsigned char c = static_cast<unsigned char>(what[n]);
        text.push_back(c >= 0x20 && c < 0x7F ? static_cast<char16_t>(c) : u'?');
    }
    return text;
}

class CBOXOPEN {
public:
    CBOXOPEN() { g_boxOpen = true; }
    // Runs on a throw too; a flag left set would silence later boxes.
    ~CBOXOPEN() { g_boxOpen = false; }
    CBOXOPEN(const CBOXOPEN&) = delete;
    CBOXOPEN& operator=(const CBOXOPEN&) = delete;
};

}  // namespace

void ReportUnexpectedFailure(void* owner, const char16_t* where, unsigned code, const char* what) {
    WriteErrorLog(std::u16string(where ? where : u"") + u"(" + Printable(what) + u")", code);
    if (g_boxOpen) return;
    CBOXOPEN open;
    ShowFailureBox(owner, kUnexpectedFailureText, code);
}
