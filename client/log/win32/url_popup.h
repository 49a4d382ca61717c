// The URL jump popup ("URLジャンプ", position 4 of the popup menu resource): the links of the
// selected bottle's "\URL[" tag as items above its separator and "キャンセル", with command
// identifiers from 49980, at most ten. Only web addresses (http://, https://) that are safe to
// hand over (UrlJump_ShellAddress: at most 800 characters, no control characters, the rest
// percent-encoded) are offered; any other address is shown grayed and never handed to the
// shell. Item texts are cut to a readable length and show '&' as itself.
#pragma once
#include <windows.h>

#include <string>
#include <vector>

struct CLOGENTRY;

class CURLPOPUP {
public:
    // `popup` is the "URLジャンプ" popup of the loaded popup menus (not owned; it must
    // outlive this object).
    explicit CURLPOPUP(HMENU popup) : popup_(popup) {}
    ~CURLPOPUP();  // takes its link items out again
    CURLPOPUP(const CURLPOPUP&) = delete;
    CURLPOPUP& operator=(const CURLPOPUP&) = delete;

    // Removes the previous showing's link items and adds the links of `entry` (none when the
    // entry is null or has no link tag). Returns the number of link items.
    int SetLinks(const CLOGENTRY* entry);
    // Brings `owner` (the main window) to the front and opens the popup with its bottom edge
    // one pixel below the top of `menuBarScreen` and its left edge at its right end; the
    // chosen command goes to `owner` as WM_COMMAND. Returns when the menu closes.
    void Open(HWND owner, const RECT& menuBarScreen) const;
    // The command 40022: SetLinks, then Open.
    void ShowLinks(const CLOGENTRY* entry, HWND owner, const RECT& menuBarScreen);

    // The address of a link command of the last showing, or null: the address the shell gets
    // for an offered link, the tag's own for a grayed one.
    const std::wstring* Address(unsigned command) const;
    // The commands 49980-49989: opens the command's address with the shell when it was
    // offered. False when nothing was opened.
    bool OpenLink(unsigned command) const;

    int LinkCount() const { return static_cast<int>(links_.size()); }

private:
    void RemoveLinks();

    struct Link {
        unsigned command;
        std::wstring address;  // the item's data points at this copy
        bool openable;
    };
    HMENU popup_;
    std::vector<Link> links_;
};
