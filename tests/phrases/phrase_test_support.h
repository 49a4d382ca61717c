// Shared by the phrase tests natively and under Wine: phrase files written in Shift-JIS with
// CR LF, and the warning that names a file that failed.
#pragma once
#include <initializer_list>
#include <string>
#include <string_view>

// The lines in Shift-JIS, each ended by CR LF.
std::string PhraseFileBytes(std::initializer_list<std::u16string_view> lines);

// The warning text that names a phrase file that failed.
std::u16string PhraseWarningFor(const std::u16string& path);
