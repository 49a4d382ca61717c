// The shortcut written in front of a template phrase, such as "ctrl+shift+F5" or "alt+a".
#pragma once
#include <cstdint>
#include <string_view>

// Accelerator flags, with the platform's values.
constexpr std::uint8_t kPhraseKeyVirtual = 0x01;
constexpr std::uint8_t kPhraseKeyShift = 0x04;
constexpr std::uint8_t kPhraseKeyCtrl = 0x08;
constexpr std::uint8_t kPhraseKeyAlt = 0x10;

struct CPHRASEKEYS {
    std::uint8_t flags = kPhraseKeyVirtual;
    std::uint16_t key = 0;  // virtual-key code
};

// Reads the parts between '+' signs, letters compared without regard to case: "shift", "ctrl"
// and "alt" add their flag, "space" is 32, "enter" 13, F followed by a number is 111 + the
// number (F1 = 112; "Fx" without digits 111), anything else is the code of its first
// character (upper-case letters and digits name their keys). A later key replaces an earlier
// one; an empty part does nothing. The result is always a virtual-key entry.
CPHRASEKEYS ReadPhraseKeys(std::u16string_view keys);
