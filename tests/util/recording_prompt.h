// A user prompt for tests: records every box and answers with `answer`. Install it with
// dm::SetPrompt, or let CINSTALLEDPROMPT do that for its lifetime.
#pragma once
#include <string>
#include <vector>

#include "common/util/user_prompt.h"

class CRECORDINGPROMPT : public dm::IUserPrompt {
public:
    struct Box {
        void* owner;
        std::u16string text, caption;
        unsigned style;
    };
    std::vector<Box> boxes;
    int answer = dm::kIdOk;
    int MessageBox(void* owner, const std::u16string& text, const std::u16string& caption, unsigned style) override {
        boxes.push_back({owner, text, caption, style});
        return answer;
    }
};

class CINSTALLEDPROMPT : public CRECORDINGPROMPT {
public:
    CINSTALLEDPROMPT() { dm::SetPrompt(this); }
    ~CINSTALLEDPROMPT() override { dm::SetPrompt(nullptr); }
    CINSTALLEDPROMPT(const CINSTALLEDPROMPT&) = delete;
    CINSTALLEDPROMPT& operator=(const CINSTALLEDPROMPT&) = delete;
};
