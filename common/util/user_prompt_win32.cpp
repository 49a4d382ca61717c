#include <windows.h>
// The seam's operation is called MessageBox; keep the macro of that name away from it.
#undef MessageBox

#include "common/util/platform_hooks.h"

namespace dm::platform {
namespace {

class CMESSAGEBOXPROMPT : public IUserPrompt {
public:
    int MessageBox(void* owner, const std::u16string& text, const std::u16string& caption,
                   unsigned style) override {
        return ::MessageBoxW(static_cast<HWND>(owner), reinterpret_cast<const wchar_t*>(text.c_str()),
                           reinterpret_cast<const wchar_t*>(caption.c_str()), style);
    }
};

}  // namespace

IUserPrompt& DefaultPrompt() {
    static CMESSAGEBOXPROMPT prompt;
    return prompt;
}

}  // namespace dm::platform
