/*
 * Formats variable arguments into one text for a warning box; the failure box is a fixed format on
 * top of that.
 */
#include "client/boxes/failure_box.h"

#include <cstdarg>
#include <string>

#include "common/util/user_prompt.h"

int ShowProgramWarning(void* owner, const char16_t* format, ...) {
    va_list args;
    va_start(args, format);
    std::u16string text = dm::FormatTextV(format, args);
    va_end(args);
    return dm::Prompt().MessageBox(owner, text, kProgramCaption, dm::kMbIconWarning);
}

int ShowFailureBox(void* owner, const char16_t* what, unsigned code) {
    // Code 5 reads "0x00000005".
    return ShowProgramWarning(owner, u"%s\r\nCode: 0x%08X", what, code);
}
