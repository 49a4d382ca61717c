// The few services that the portable helpers of this folder take from the platform. Each has
// one implementation in posix/ (native build) and one in win32/ (Windows build), in files of
// the same name; nothing outside common/util includes this header.
#pragma once
#include <string>
#include <string_view>

#include "common/util/clock.h"
#include "common/util/user_prompt.h"

namespace dm::platform {

// Strict conversions of whole runs of well-formed characters. They append to `out` and
// return false, with `out` unchanged, when any character of the run has no mapping (no
// replacement characters, no best-fit guesses).
bool DecodeSjis(std::string_view sjis, std::u16string& out);
bool EncodeSjis(std::u16string_view text, std::string& out);

// The clock of the machine.
IClock& SystemClock();
// The prompt used when no test installed one.
IUserPrompt& DefaultPrompt();
// The folder of the running executable, with its trailing separator.
std::u16string ProgramFolder();
// The separator of the platform's paths: '\\' on Windows, '/' natively.
char16_t PathSeparator();
// Records the screen's pixel densities into Screen().
void ReadScreenDensity();

}  // namespace dm::platform
