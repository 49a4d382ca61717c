/*
 * Fills the toolbar's button records and holds the tooltip strings that go with them. Both follow
 * button order, so the button with image n has its tooltip at index n + 2, after the two text
 * buttons: search is image 6 and tooltip 8.
 */
#include "client/app/menu_bar_buttons.h"

#include <cwchar>

#include "client/ids/resource_ids.h"

namespace {

TBBUTTON Button(int image, int command, bool enabled) {
    TBBUTTON b{};
    b.iBitmap = image;
    b.idCommand = command;
    b.fsState = enabled ? TBSTATE_ENABLED : 0;
    b.fsStyle = BTNS_BUTTON;
    // Zero would be the index of a toolbar string, so -1 marks a button without text.
    b.iString = -1;
    return b;
}

}  // namespace

std::array<TBBUTTON, kMenuBarAddedButtons> MenuBarButtons() {
    TBBUTTON separator{};
    separator.fsStyle = BTNS_SEP;
    return {separator,
            Button(0, CMD_SEND_VIEW, true),
            Button(1, CMD_LOG_VIEW, true),
            Button(2, CMD_PLAY, false),
            Button(3, CMD_VOTE, false),
            Button(4, CMD_AGREE, false),
            Button(5, CMD_URL_JUMP, false),
            Button(6, CMD_SEARCH, false),
            Button(7, CMD_PHRASE_GROUP_FIRST + 0, false),
            Button(8, CMD_PHRASE_GROUP_FIRST + 1, false),
            Button(9, CMD_PHRASE_GROUP_FIRST + 2, false),
            Button(10, CMD_PHRASE_GROUP_FIRST + 3, false),
            Button(11, CMD_PHRASE_GROUP_FIRST + 4, false),
            Button(12, CMD_PHRASE_GROUP_FIRST + 5, false)};
}

// Ties each pointer to its buffer once; the nine fixed texts then take indexes 0 to 8, and the
// phrase groups' slots from 9 on start empty.
CMENUBARTIPS::CMENUBARTIPS() {
    for (int i = 0; i < kMenuBarToolTips; ++i)
        pointers_[static_cast<size_t>(i)] = texts_[static_cast<size_t>(i)].data();
    const wchar_t* fixed[] = {L"",
                              L"",
                              L"送信モード",
                              L"ログモード",
                              L"このBottleを再生",
                              L"このBottleに投票",
                              L"このBottleに同意",
                              L"URLジャンプ",
                              L"検索"};
    for (int i = 0; i < static_cast<int>(sizeof fixed / sizeof fixed[0]); ++i) Set(i, fixed[i]);
}

void CMENUBARTIPS::Set(int index, const wchar_t* text) {
    if (index < 0 || index >= kMenuBarToolTips) return;
    auto& buffer = texts_[static_cast<size_t>(index)];
    // wcsncpy adds no terminator when the text fills all 63 characters, so the last element is set
    // separately.
    std::wcsncpy(buffer.data(), text ? text : L"", kToolTipChars - 1);
    buffer[kToolTipChars - 1] = L'\0';
}
