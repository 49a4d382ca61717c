// The one converter pair between the Shift-JIS (code page 932) bytes of files and the wire
// and the UTF-16 text inside the programs. Windows uses the platform's code page 932,
// the native build uses iconv's CP932; both handle bad input the same way:
//  - a byte sequence that is not valid Shift-JIS becomes U+FFFD for each offending byte, and
//    conversion goes on: a lone lead byte (the byte after it is read again on its own), the
//    bytes 0x80, 0xA0 and 0xFD-0xFF, and both bytes of a well-formed but unmapped pair;
//  - a character that code page 932 cannot hold becomes '?': a lone surrogate, a surrogate
//    pair (one '?' for the pair), and every character whose bytes would not read back as
//    itself (no best-fit guesses: U+301C and U+00A5 become '?', U+FF5E and U+005C do not).
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace dm {

std::u16string SjisToUtf16(std::string_view sjis);
std::string Utf16ToSjis(std::u16string_view text);
// The same conversion, appended to `out` (for writers that build large files piece by piece).
void AppendSjis(std::string& out, std::u16string_view text);
// The same conversion written at `dst`, which has room for two bytes a unit; returns the end
// of what was written.
char* EncodeSjis(std::u16string_view text, char* dst);
// What a writer of markup puts in place of each of the characters & < > " (at most six bytes
// each; a longer one is cut): a table of every unit's bytes with those four replaced, so that
// the escapes cost the conversion nothing. Made once (half a megabyte) and used for many texts.
class SjisMarkup {
public:
    // Writes what stands for the unit at `src`, one the table leaves to it: at most
    // kMaxSpecialBytes at `dst` for each unit it takes. Moves `src` past the units it took (at
    // least one; at most `end`) and returns the end of what it wrote.
    using Special = char* (*)(const char16_t*& src, const char16_t* end, char* dst);

    SjisMarkup(std::string_view amp, std::string_view lt, std::string_view gt, std::string_view quot);
    // The same, and `special` writes every unit of `units`, every surrogate and every character
    // that code page 932 cannot hold (instead of the '?' of the plain conversion).
    SjisMarkup(std::string_view amp, std::string_view lt, std::string_view gt, std::string_view quot,
               std::u16string_view units, Special special);

private:
    friend char* EncodeSjisMarkup(std::u16string_view text, char* dst, const SjisMarkup& markup);
    std::unique_ptr<std::uint64_t[]> table_;
    Special special_ = nullptr;
};
constexpr std::size_t kMaxMarkupBytes = 6;
constexpr std::size_t kMaxSpecialBytes = 16;
// The same conversion with those four replaced. `dst` has room for six bytes a unit (with a
// special writer: kMaxSpecialBytes a unit) and eight more (the last unit is stored eight bytes
// wide); returns the end of what was written.
char* EncodeSjisMarkup(std::u16string_view text, char* dst, const SjisMarkup& markup);

}  // namespace dm
