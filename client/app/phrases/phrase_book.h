// Template phrases: ready-made pieces of script read from the *.txt files of Consts\ beside
// the program, in groups that may be limited to certain ghosts. This is the portable part:
// the records, the file format, the command identifiers, the ghost filters and the lookup
// of a phrase by its command. The menus and shortcut tables built from it are in win32/.
//
// A phrase file is Shift-JIS text read line by line up to the first empty line:
//   name[TAB filter]                 starts a group
//   TAB keys TAB label TAB text      adds a phrase to the last group read so far
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "client/app/phrases/phrase_rules.h"
#include "client/ids/resource_ids.h"

// Command identifiers (client/ids/resource_ids.h): the groups' menu bar buttons and phrase
// popup items from CMD_PHRASE_GROUP_FIRST, the phrases from CMD_PHRASE_FIRST at start-up.
constexpr int kPhraseGroupCommandCount = 10;  // items of the phrase popup
constexpr int kPhraseButtonCount = 6;         // menu bar buttons 49990-49995
constexpr int kLastPhraseCommand = 0xFFFF;    // commands are 16 bits wide

// The largest phrase file that is read.
constexpr std::size_t kMaxPhraseFileBytes = 1u << 20;

// Results of LoadPhraseFile; every non-zero result is reported with the file's name.
enum : int {
    kPhraseFileOk = 0,
    kPhraseFileCannotRead = 2,      // the file could not be opened or read
    kPhraseFileNoGroup = 3,         // a phrase line before the first group of all files
    kPhraseFileShortLine = 4,       // a phrase line with fewer than three TABs
    kPhraseFileTooLarge = 5,        // larger than kMaxPhraseFileBytes; nothing of it is read
    kPhraseFileNoCommandsLeft = 6,  // the identifiers up to kLastPhraseCommand are used up
};

// One shortcut entry of a group: accelerator flags (kPhraseKey*), virtual key, command.
struct CPHRASESHORTCUT {
    std::uint8_t flags = kPhraseKeyVirtual;
    std::uint16_t key = 0;
    std::uint16_t command = 0;
};

struct CPHRASE {
    std::uint16_t command = 0;
    std::u16string label;  // menu text
    std::u16string text;   // inserted into the send box; its first '|' marks the caret
};

struct CPHRASEGROUP {
    std::u16string name;
    std::uint16_t identifier = 0;          // taken from the counter; no command uses it
    std::optional<std::u16string> filter;  // absent when the group line has no TAB
    std::vector<CPHRASE> phrases;
    std::vector<CPHRASESHORTCUT> shortcuts;
    bool active = false;  // applies to the current ghost
};

// Frees any loaded groups, sets the counter to `firstCommand` and loads every *.txt file of
// `directory` in the order the directory search gives them. A file that fails is reported
// with ShowWarning (no owner, caption "ドリフマ", the file's full path) and loading goes on
// with the next one. Returns the number of files that failed.
int LoadPhrases(std::u16string directory, int firstCommand);
// Reads one file and adds its groups and phrases; what was read before an error stays.
int LoadPhraseFile(const std::u16string& path);
// The same for file content already in memory (Shift-JIS bytes).
int ReadPhraseBytes(std::string_view bytes);
// Adds a phrase with the next identifier to `group`, and its shortcut entry when `keys` is
// not empty. Returns 0, or kPhraseFileNoCommandsLeft.
int AddPhrase(CPHRASEGROUP& group, std::u16string_view keys, std::u16string_view label, std::u16string_view text);
// Decides every group's active flag for `ghost` (the empty name when there is none);
// returns the number of active groups.
int ActivatePhrases(std::u16string_view ghost);
// The text of the phrase with `command` among the active groups, or null. The text stays
// valid until FreePhrases or the next load.
const std::u16string* FindPhraseText(int command);
// Frees every group.
void FreePhrases();

// The loaded groups in load order (stable until FreePhrases or the next load).
const std::vector<CPHRASEGROUP>& PhraseGroups();
// The next identifier the counter hands out.
int NextPhraseCommand();
