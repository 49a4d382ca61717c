// The sample phrase files of the program folder: Shift-JIS with CR LF, the same text as their
// UTF-8 sources, loaded without a warning, with the groups a user of the sample ghosts needs
// and shortcuts that take no key the views already use.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <utility>

#include "client/app/phrases/phrase_book.h"
#include "common/util/sjis.h"
#include "tests/phrases/phrase_test_support.h"
#include "tests/util/recording_prompt.h"
#include "tests/util/scratch_folder.h"

namespace {

// UTF-8 without surrogates (the sources are Japanese and ASCII) to UTF-16.
std::u16string FromUtf8(const std::string& bytes) {
    std::u16string text;
    for (std::size_t i = 0; i < bytes.size();) {
        // Unsigned, because bytes from 0x80 up would be negative in a signed char and pass as
        // ASCII.
        unsigned char c = bytes[i];
        int extra = c < 0x80 ? 0 : c < 0xE0 ? 1 : 2;
        // The lead byte keeps its low 5 bits in a two-byte sequence and 4 in a three-byte one. E3
        // 81 82 gives 3, then 0xC1, then 0x3042, which is あ.
        char32_t code = extra == 0 ? c : extra == 1 ? c & 0x1F : c & 0x0F;
        // The bounds check keeps a sequence cut off at the end from reading past the string.
        for (int k = 1; k <= extra && i + k < bytes.size(); ++k) code = (code << 6) | (bytes[i + k] & 0x3F);
        text += static_cast<char16_t>(code);
        i += 1 + extra;
    }
    return text;
}

std::vector<std::filesystem::path> Sources() {
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(DM_PHRASE_SOURCES_DIR))
        if (entry.path().extension() == ".txt") files.push_back(entry.path());
    // Directory iteration has no fixed order; sorting makes failures appear in the same order on
    // each run.
    std::sort(files.begin(), files.end());
    return files;
}

TEST(SamplePhrases, ShiftJisWithCrLfAndTheSourceText) {
    auto sources = Sources();
    // Without a minimum, an empty source folder would let the loop pass without checking anything.
    ASSERT_GE(sources.size(), 3u);
    for (const auto& source : sources) {
        std::u16string shipped = (std::filesystem::path(DM_SAMPLE_PHRASES_DIR) / source.filename()).u16string();
        std::string bytes = FileBytes(shipped);
        ASSERT_NE(bytes, "<missing>") << source;
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            // Checked in both directions, so a lone LF and a lone CR are both found.
            if (bytes[i] == '\n') {
                EXPECT_TRUE(i > 0 && bytes[i - 1] == '\r') << source << " byte " << i;
            }
            if (bytes[i] == '\r') {
                EXPECT_TRUE(i + 1 < bytes.size() && bytes[i + 1] == '\n') << source << " byte " << i;
            }
        }
        EXPECT_EQ(bytes.substr(bytes.size() - 2), "\r\n");
        EXPECT_EQ(bytes.find("\r\n\r\n"), std::string::npos) << "an empty line would end the file early";
        // A character that one of the conversions replaces would come back as different bytes.
        EXPECT_EQ(dm::Utf16ToSjis(dm::SjisToUtf16(bytes)), bytes) << "every character survives the round trip";
        std::u16string text = dm::SjisToUtf16(bytes);
        // Only the shipped text loses its CRs, so the sources must use plain LF. A byte order mark
        // in a source would also count as a difference.
        text.erase(std::remove(text.begin(), text.end(), u'\r'), text.end());
        EXPECT_EQ(text, FromUtf8(FileBytes(source.u16string()))) << source;
    }
}

// The keys of the views' shortcut tables and the edit keys of the send box.
std::set<std::pair<int, int>> TakenKeys() {
    constexpr int V = kPhraseKeyVirtual, C = kPhraseKeyCtrl, S = kPhraseKeyShift;
    std::set<std::pair<int, int>> taken;
    // For letters the virtual key code equals the upper-case ASCII code, so the characters can be
    // compared with the keys of the shortcuts.
    for (char key : std::string("LNSACDVXZY")) taken.insert({V | C, key});
    taken.insert({V | C | S, 'L'});
    // The arrow keys left, up, right and down.
    for (int arrow : {0x25, 0x26, 0x27, 0x28}) taken.insert({V | C, arrow});
    taken.insert({V, 0x78});  // F9
    taken.insert({V, 0x79});  // F10 opens the menu
    return taken;
}

TEST(SamplePhrases, LoadForEveryGhostWithoutClashes) {
    CINSTALLEDPROMPT prompt;
    LoadPhrases(std::filesystem::path(DM_SAMPLE_PHRASES_DIR).u16string(), CMD_PHRASE_FIRST);
    EXPECT_TRUE(prompt.boxes.empty()) << (prompt.boxes.empty() ? std::string() : dm::Utf16ToSjis(prompt.boxes[0].text));
    std::vector<std::u16string> filters;
    // A group without a filter gets a marker of its own, which keeps it distinct from one whose
    // filter is empty.
    for (const CPHRASEGROUP& group : PhraseGroups()) filters.push_back(group.filter.value_or(u"(none)"));
    EXPECT_NE(std::find(filters.begin(), filters.end(), u"(none)"), filters.end()) << "a group for every ghost";
    EXPECT_NE(std::find(filters.begin(), filters.end(), u"さくら"), filters.end()) << "a group for the sample ghost";
    EXPECT_NE(std::find(filters.begin(), filters.end(), u"!さくら"), filters.end()) << "a group for the others";

    const auto taken = TakenKeys();
    for (const char16_t* ghost : {u"さくら", u"せりこ", u"ねここ", u"(CH推奨)", u""}) {
        // Activation is repeated for each ghost because it decides which groups the checks below
        // look at.
        int active = ActivatePhrases(ghost);
        EXPECT_GE(active, 4);
        EXPECT_LE(active, kPhraseButtonCount) << "every active group has its menu bar button";
        // Starts empty for each ghost: groups with opposite filters are not active together and
        // may share a key.
        std::set<std::pair<int, int>> seen;
        for (const CPHRASEGROUP& group : PhraseGroups()) {
            if (!group.active) continue;
            for (const CPHRASESHORTCUT& entry : group.shortcuts) {
                std::pair<int, int> key{entry.flags, entry.key};
                EXPECT_EQ(taken.count(key), 0u) << "a key the views use: " << entry.key;
                EXPECT_TRUE(seen.insert(key).second) << "two active phrases on one key: " << entry.key;
                EXPECT_NE(FindPhraseText(entry.command), nullptr);
            }
            for (const CPHRASE& phrase : group.phrases) {
                EXPECT_FALSE(phrase.label.empty());
                // U+FFFD is the replacement character that decoders put in place of unreadable
                // bytes.
                EXPECT_EQ(phrase.text.find(u'\xFFFD'), std::u16string::npos);
            }
        }
    }
    // The phrases are shared by the whole process and would otherwise remain loaded for later
    // tests.
    FreePhrases();
}

}  // namespace
