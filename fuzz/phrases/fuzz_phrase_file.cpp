// Phrase file content of any bytes: read into groups twice (the second read joins the first,
// as a second file does), activated for a few ghosts, every phrase looked up, planned for
// insertion and laid out in the phrase popup.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "client/app/phrases/phrase_book.h"
#include "client/app/phrases/phrase_rules.h"

namespace {

class CNOBUTTONS : public IPhraseButtons {
public:
    void SetGroupButton(int, bool, const std::u16string&) override {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    // A low first byte starts the identifiers near their end.
    LoadPhrases(u"\\no phrase folder\\", size > 0 && data[0] < 8 ? 0xFFF0 : CMD_PHRASE_FIRST);
    ReadPhraseBytes(bytes);
    ReadPhraseBytes(bytes.substr(bytes.size() / 2));
    CNOBUTTONS buttons;
    for (const char16_t* ghost : {u"", u"さくら", u"まゆら"}) {
        ActivatePhrases(ghost);
        PlanPhrasePopup(buttons);
        for (const CPHRASEGROUP& group : PhraseGroups()) {
            for (const CPHRASE& phrase : group.phrases) {
                const std::u16string* text = FindPhraseText(phrase.command);
                if (group.active && (!text || *text != phrase.text)) __builtin_trap();
                PlanPhraseInsertion(phrase.text, 3);
            }
        }
    }
    FreePhrases();
    return 0;
}
