// The user prompt seam: every message box of the system goes through it, so that tests
// answer boxes without a person. The Win32 edge installs a prompt that calls MessageBoxW.
#pragma once
#include <cstdarg>
#include <cstdint>
#include <string>

namespace dm {

// Message box styles and answers, with the platform's values.
constexpr unsigned kMbOk = 0x0, kMbOkCancel = 0x1, kMbYesNo = 0x4, kMbIconQuestion = 0x20, kMbIconWarning = 0x30,
                   kMbIconInformation = 0x40, kMbDefaultSecond = 0x100;
constexpr int kIdOk = 1, kIdCancel = 2, kIdYes = 6, kIdNo = 7;

class IUserPrompt {
public:
    virtual ~IUserPrompt() = default;
    // Shows a modal box on `owner` (a window handle, may be null) and returns the answer.
    virtual int MessageBox(void* owner, const std::u16string& text, const std::u16string& caption, unsigned style) = 0;
};

IUserPrompt& Prompt();
void SetPrompt(IUserPrompt* prompt);  // not owned; null restores the default

// Formats like wvsprintfW: %s (const char16_t*, null prints "(null)"), %c, %d, %i, %u, %x,
// %X, %%, with the flags '-', '0' and '#', a width, a precision, and 'l'/'h' size prefixes
// taken and ignored. Any other conversion prints its letter. The result is cut to 4095
// characters.
std::u16string FormatText(const char16_t* format, ...);
std::u16string FormatTextV(const char16_t* format, va_list args);

}  // namespace dm

// Formats the text as FormatText does and shows it with MB_ICONWARNING alone.
int ShowWarning(void* owner, const char16_t* caption, const char16_t* format, ...);
