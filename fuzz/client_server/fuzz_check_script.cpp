// CheckScript on a fake edit control: the input is the control's text as UTF-16 units.
#include <cstddef>
#include <cstdint>
#include <string>

#include "client/server/script_check.h"
#include "common/util/user_prompt.h"

namespace {
// Answers OK at once, so that no box halts a run.
struct Quiet : dm::IUserPrompt {
    int MessageBox(void*, const std::u16string&, const std::u16string&, unsigned) override { return dm::kIdOk; }
};
struct Edit : dm::IScriptEdit {
    std::u16string text;
    int s = 0, e = 0;
    std::u16string GetText() override { return text; }
    void SetText(const std::u16string& t) override { text = t; }
    void GetSelection(int& a, int& b) override { a = s, b = e; }
    void SetSelection(int a, int b) override {
        // Traps, so the fuzzer reports it, unless 0 <= a <= b <= text length.
        if (a < 0 || b < a || static_cast<std::size_t>(b) > text.size()) __builtin_trap();
        s = a, e = b;
    }
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Quiet quiet;
    dm::SetPrompt(&quiet);
    Edit edit;
    // Units are read low byte first: 0x41 0x00 gives 'A'. An odd last byte is ignored.
    for (std::size_t i = 0; i + 1 < size; i += 2) edit.text += static_cast<char16_t>(data[i] | (data[i + 1] << 8));
    std::u16string out;
    int r = CheckScriptText(edit, nullptr, &out);
    // A result of 0 promises an output ending in a backslash and 'e'; a shorter or different
    // ending is trapped as a failure.
    if (r == 0 && (out.size() < 2 || out.substr(out.size() - 2) != u"\\e")) __builtin_trap();
    return 0;
}
