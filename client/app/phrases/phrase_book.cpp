/*
 * Keeps the loaded phrase groups and the command counter in one static book that the functions
 * here share. Loading runs from directory to file to bytes to lines, where a leading TAB sends a
 * line to the phrase reader and anything else starts a group. Groups load inactive, so
 * ActivatePhrases has to run before FindPhraseText can find a phrase.
 */
#include "client/app/phrases/phrase_book.h"

#include "client/app/phrases/phrase_rules.h"
#include "client/boxes/failure_box.h"
#include "common/util/file_io.h"
#include "common/util/sjis.h"

namespace {

struct CPHRASEBOOK {
    std::vector<CPHRASEGROUP> groups;
    int counter = CMD_PHRASE_FIRST;
};

// The function-local static is constructed on first use, so the book does not depend on the
// initialization order of other statics.
CPHRASEBOOK& Book() {
    static CPHRASEBOOK book;
    return book;
}

// Hands out the next identifier, or -1 when none is left in 16 bits.
int TakeCommand() {
    int& counter = Book().counter;
    // After 0xFFFF is handed out the counter rests at 0x10000, so further calls keep failing
    // instead of wrapping to identifiers already in use.
    if (counter < 0 || counter > kLastPhraseCommand) return -1;
    return counter++;
}

int ReadGroupLine(std::u16string_view line) {
    int identifier = TakeCommand();
    if (identifier < 0) return kPhraseFileNoCommandsLeft;
    CPHRASEGROUP group;
    group.identifier = static_cast<std::uint16_t>(identifier);
    std::size_t tab = line.find(u'\t');
    group.name = std::u16string(line.substr(0, tab));
    // A TAB with nothing after it stores an empty filter, which accepts only the empty ghost name;
    // without a TAB the filter stays absent and the group suits every ghost.
    if (tab != std::u16string_view::npos) group.filter = std::u16string(line.substr(tab + 1));
    Book().groups.push_back(std::move(group));
    return kPhraseFileOk;
}

int ReadPhraseLine(std::u16string_view line) {
    auto& groups = Book().groups;
    if (groups.empty()) return kPhraseFileNoGroup;
    line.remove_prefix(1);  // the TAB that marks a phrase line
    std::size_t endOfKeys = line.find(u'\t');
    if (endOfKeys == std::u16string_view::npos) return kPhraseFileShortLine;
    std::size_t endOfLabel = line.find(u'\t', endOfKeys + 1);
    if (endOfLabel == std::u16string_view::npos) return kPhraseFileShortLine;
    // For "ctrl+a", TAB, "Hi", TAB, "Hello" the TABs are at 6 and 9, so the label is 2 characters
    // from 7 and the text starts at 10. Further TABs stay in the text.
    return AddPhrase(groups.back(), line.substr(0, endOfKeys), line.substr(endOfKeys + 1, endOfLabel - endOfKeys - 1),
                     line.substr(endOfLabel + 1));
}

}  // namespace

int LoadPhrases(std::u16string directory, int firstCommand) {
    FreePhrases();
    // FreePhrases leaves the counter alone, so it is set here before any line takes an identifier.
    Book().counter = firstCommand;
    if (!directory.empty() && directory.back() != u'\\' && directory.back() != u'/') directory += u'\\';
    int failed = 0;
    for (const std::u16string& name : dm::ListFiles(directory, u".txt")) {
        std::u16string path = directory + name;
        if (LoadPhraseFile(path) != kPhraseFileOk) {
            ++failed;
            ShowProgramWarning(nullptr, u"以下の定型句ファイルの読み込みに失敗しました。\r\n\r\n%s", path.c_str());
        }
    }
    return failed;
}

int LoadPhraseFile(const std::u16string& path) {
    std::string bytes;
    switch (dm::ReadWholeFile(path, bytes, kMaxPhraseFileBytes)) {
    case dm::kFileOk:
        return ReadPhraseBytes(bytes);
    case dm::kFileTooLarge:
        return kPhraseFileTooLarge;
    default:
        return kPhraseFileCannotRead;
    }
}

int ReadPhraseBytes(std::string_view bytes) {
    // The views below point into this string, so it must outlive the loop.
    const std::u16string text = dm::SjisToUtf16(bytes);
    // The text ends at a NUL, as a C string would.
    std::u16string_view rest = std::u16string_view(text).substr(0, text.find(u'\0'));
    while (!rest.empty()) {
        // A line ends at CR LF; a lone CR or LF ends it too.
        std::size_t end = rest.find_first_of(u"\r\n");
        std::u16string_view line = rest.substr(0, end);
        if (line.empty()) break;  // an empty line ends the file
        int result = line.front() == u'\t' ? ReadPhraseLine(line) : ReadGroupLine(line);
        if (result != kPhraseFileOk) return result;
        if (end == std::u16string_view::npos) break;
        // CR LF is skipped as a pair: for "A\r\n" end is 1 and next is 3. Skipping one character
        // would leave the LF to be read as an empty line, which ends the file.
        std::size_t next = end + (rest[end] == u'\r' && end + 1 < rest.size() && rest[end + 1] == u'\n' ? 2 : 1);
        rest.remove_prefix(next);
    }
    return kPhraseFileOk;
}

int AddPhrase(CPHRASEGROUP& group, std::u16string_view keys, std::u16string_view label, std::u16string_view text) {
    // The identifier is taken first, so a failure leaves the group unchanged.
    int command = TakeCommand();
    if (command < 0) return kPhraseFileNoCommandsLeft;
    CPHRASE phrase;
    phrase.command = static_cast<std::uint16_t>(command);
    phrase.label = std::u16string(label);
    phrase.text = std::u16string(text);
    group.phrases.push_back(std::move(phrase));
    if (!keys.empty()) {
        CPHRASEKEYS read = ReadPhraseKeys(keys);
        group.shortcuts.push_back(CPHRASESHORTCUT{read.flags, read.key, static_cast<std::uint16_t>(command)});
    }
    return kPhraseFileOk;
}

int ActivatePhrases(std::u16string_view ghost) {
    int active = 0;
    for (CPHRASEGROUP& group : Book().groups) {
        group.active = !group.filter || GhostFilterAccepts(*group.filter, ghost);
        if (group.active) ++active;
    }
    return active;
}

const std::u16string* FindPhraseText(int command) {
    for (const CPHRASEGROUP& group : Book().groups) {
        // The empty test also guards the front() and back() calls below. A group numbered 50000
        // with two phrases covers 50001 to 50002; its own identifier finds nothing.
        if (!group.active || group.phrases.empty()) continue;
        // Identifiers grow through a group, so only one group can hold the command.
        if (command < group.phrases.front().command || command > group.phrases.back().command) continue;
        for (const CPHRASE& phrase : group.phrases)
            if (phrase.command == command) return &phrase.text;
    }
    return nullptr;
}

void FreePhrases() {
    Book().groups.clear();
    Book().groups.shrink_to_fit();
}

const std::vector<CPHRASEGROUP>& PhraseGroups() { return Book().groups; }

int NextPhraseCommand() { return Book().counter; }
