// Shared by the phrase tests natively and under Wine: phrase files written in Shift-JIS with
// CR LF, and a prompt that records the warnings instead of showing them.
#pragma once
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "common/util/user_prompt.h"

// The lines in Shift-JIS, each ended by CR LF.
std::string PhraseFileBytes(std::initializer_list<std::u16string_view> lines);

// Installed for its lifetime; answers OK.
class CRECORDINGPROMPT : public dm::IUserPrompt {
public:
    struct Box {
        void* owner;
        std::u16string text, caption;
        unsigned style;
    };
    CRECORDINGPROMPT();
    ~CRECORDINGPROMPT() override;
    int MessageBox(void* owner, const std::u16string& text, const std::u16string& caption, unsigned style) override;
    std::vector<Box> boxes;
};

// The warning text that names a phrase file that failed.
std::u16string PhraseWarningFor(const std::u16string& path);
