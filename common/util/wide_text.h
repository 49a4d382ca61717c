// The core's UTF-16 text (char16_t) at the Win32 edge (wchar_t): on Windows both are 16-bit
// units of UTF-16, so a pointer to one is read as the other with no copy. Every cast between
// the two is here; only code built for Windows includes this header.
#pragma once
#include <string>
#include <string_view>

static_assert(sizeof(wchar_t) == sizeof(char16_t), "wide_text.h: wchar_t is UTF-16 only on Windows");

namespace dm {

// The same units as wchar_t, for the platform's calls.
inline const wchar_t* Wide(const char16_t* text) { return reinterpret_cast<const wchar_t*>(text); }
inline wchar_t* Wide(char16_t* text) { return reinterpret_cast<wchar_t*>(text); }
inline const wchar_t* Wide(const std::u16string& text) { return Wide(text.c_str()); }
inline std::wstring_view WideView(std::u16string_view text) { return {Wide(text.data()), text.size()}; }
inline std::wstring WideString(std::u16string_view text) { return std::wstring(WideView(text)); }

// The platform's units as char16_t, for the core.
inline const char16_t* Utf16(const wchar_t* text) { return reinterpret_cast<const char16_t*>(text); }
inline char16_t* Utf16(wchar_t* text) { return reinterpret_cast<char16_t*>(text); }
inline std::u16string_view Utf16View(std::wstring_view text) { return {Utf16(text.data()), text.size()}; }
// A copy; a null text gives an empty one.
inline std::u16string Utf16String(const wchar_t* text) { return text ? std::u16string(Utf16(text)) : std::u16string(); }
inline std::u16string Utf16String(std::wstring_view text) { return std::u16string(Utf16View(text)); }

}  // namespace dm
