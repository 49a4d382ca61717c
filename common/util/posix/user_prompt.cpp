// Natively nobody can answer a box: the text goes to stderr and the answer is OK.
#include <cstdio>

#include "common/util/platform_hooks.h"
#include "common/util/posix_path.h"

namespace dm::platform {
namespace {

class CSTDERRPROMPT : public IUserPrompt {
public:
    int MessageBox(void*, const std::u16string& text, const std::u16string& caption, unsigned) override {
        std::string line = posix::ToUtf8(caption) + ": " + posix::ToUtf8(text) + "\n";
        std::fwrite(line.data(), 1, line.size(), stderr);
        return kIdOk;
    }
};

}  // namespace

IUserPrompt& DefaultPrompt() {
    static CSTDERRPROMPT prompt;
    return prompt;
}

}  // namespace dm::platform
