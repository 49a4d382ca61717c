// The one converter pair between the Shift-JIS (code page 932) bytes of files and the wire
// and the UTF-16 text inside the programs. Windows uses the platform's code page 932,
// the native build uses iconv's CP932; both handle bad input the same way:
//  - a byte sequence that is not valid Shift-JIS (a lone lead byte, a bad trail byte, an
//    unmapped pair) becomes U+FFFD for each offending byte, and conversion goes on;
//  - a UTF-16 unit that code page 932 cannot hold (including lone surrogates) becomes '?'.
#pragma once
#include <string>
#include <string_view>

namespace dm {

std::u16string SjisToUtf16(std::string_view sjis);
std::string Utf16ToSjis(std::u16string_view text);

}  // namespace dm
