// CTEXTHOLDER keeps the result of its last conversion; a pointer it hands out stays valid
// until its next operation or its destruction.
#pragma once
#include <string>
#include <string_view>

class CTEXTHOLDER {
public:
    // Shift-JIS -> UTF-16. Null in, null out (holder unchanged). Empty in gives an empty text.
    const char16_t* ToWide(const char* narrow);
    // UTF-16 -> Shift-JIS. Null in, null out (holder unchanged).
    const char* ToNarrow(const char16_t* wide);
    // Form encoding of an HTTP body: A-Z a-z 0-9 copied, space -> '+', every other byte
    // -> '%' and two lower-case hex digits. Returns the holder's narrow copy.
    const char* FormEncode(std::string_view body);

    const std::string& Narrow() const { return narrow_; }
    const std::u16string& Wide() const { return wide_; }

private:
    std::string narrow_;
    std::u16string wide_;
};

namespace dm {
std::string FormEncode(std::string_view body);
}
