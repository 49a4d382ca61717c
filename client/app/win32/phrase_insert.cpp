/*
 * Puts the phrase of a menu command in place of the send box's selection; an unknown command
 * changes nothing and returns false.
 */
#include "client/app/win32/phrase_insert.h"

#include "client/app/phrase_book.h"
#include "client/app/phrase_insertion.h"

bool InsertPhrase(int command, HWND sendBox) {
    const std::u16string* text = FindPhraseText(command);
    if (!text) return false;
    DWORD start = 0, end = 0;
    SendMessageW(sendBox, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
    std::optional<std::size_t> caret = PhraseCaretPosition(*text, start);
    SendMessageW(sendBox, EM_REPLACESEL, TRUE, reinterpret_cast<LPARAM>(text->c_str()));
    if (caret) {
        // Selecting one character and replacing it with nothing deletes it and leaves the caret
        // there.
        SendMessageW(sendBox, EM_SETSEL, static_cast<WPARAM>(*caret), static_cast<LPARAM>(*caret + 1));
        SendMessageW(sendBox, EM_REPLACESEL, TRUE, reinterpret_cast<LPARAM>(L""));
    }
    return true;
}
