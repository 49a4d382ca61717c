#include "client/app/phrases/win32/phrase_insert.h"

#include "client/app/phrases/phrase_book.h"
#include "client/app/phrases/phrase_rules.h"

bool InsertPhrase(int command, HWND sendBox) {
    const std::u16string* phrase = FindPhraseText(command);
    if (!phrase) return false;
    DWORD start = 0, end = 0;
    SendMessageW(sendBox, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
    // One undoable replacement with the caret mark already taken out: the box's single undo
    // step then brings back the text as it was before the phrase.
    CPHRASEINSERTION plan = PlanPhraseInsertion(*phrase, start);
    SendMessageW(sendBox, EM_REPLACESEL, TRUE, reinterpret_cast<LPARAM>(plan.text.c_str()));
    DWORD insertedEnd = 0;
    SendMessageW(sendBox, EM_GETSEL, 0, reinterpret_cast<LPARAM>(&insertedEnd));
    // A box at its length limit may have taken only part of the text: then the caret stays
    // at the end of what it took.
    if (plan.caret && *plan.caret <= insertedEnd)
        SendMessageW(sendBox, EM_SETSEL, static_cast<WPARAM>(*plan.caret), static_cast<LPARAM>(*plan.caret));
    return true;
}
