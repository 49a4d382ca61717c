// The script player's reading of a Sakura Script: the token at a position of the script, by the
// player's rules. Nothing here draws or keeps state; the player (script_player.*) acts on the
// tokens one after the other.
//
// The player reads one UTF-16 code unit at a time (a surrogate is a character of its own) and
// knows only the tags it acts on: \h \u \_s \_q \c \e \n \n[half] \t \w \s and the escapes \\ and
// \%. Any other backslash is shown as a character. These are not the send check's rules
// (client/server/script_check.*), which judge a whole tag with any bracket argument before a
// bottle goes out, nor those of the server's pages (server/html_text.*), which show the words
// of any script.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string_view>

enum class PlayerTokenKind {
    End,        // a NUL or the end of the script: the script ends here (length 0)
    Character,  // `unit` is drawn: a code unit of text (length 1), or the "\" or "%" of \\ or \% (length 2)
    Tag,        // a tag the player acts on: `tag`, and `number` for \w and \s
    Unknown,    // a backslash that starts no tag the player knows: the backslash is drawn (length 1),
                // and what follows it is read as text
    CutShort,   // \w or \s with the script ending after it: the rest is skipped and the script ends
};

enum class PlayerTag {
    Sakura,     // \h: the scope becomes the sakura side
    Unyu,       // \u: the scope becomes the unyu side
    BothSides,  // \_s: both sides, or back to the sakura side from both
    QuickMode,  // \_q: quick mode switched over
    Clear,      // \c: the balloons of the scope cleared
    EndScript,  // \e: the script ends; its length runs to the end of the script
    Break,      // \n or \n[half]: a pending break for each side of the scope
    Tab,        // \t: nothing
    Wait,       // \w and one code unit X: `number` is X minus "0" (any unit, so it may be negative)
    Surface,    // \s[N], \s[-1] or \s and one code unit X other than "[" (`number` X minus "0")
};

struct PlayerToken {
    PlayerTokenKind kind = PlayerTokenKind::End;
    std::size_t length = 0;  // code units the token takes; the next token starts after them
    char16_t unit = 0;       // Character and Unknown: the code unit drawn
    PlayerTag tag = PlayerTag::Tab;
    std::int32_t number = 0;  // Wait: the digit's value; Surface: the surface number
};

// The token at `position` of `script` (at or past its end: End). Recognition is case-sensitive.
PlayerToken ReadPlayerToken(std::u16string_view script, std::size_t position);
