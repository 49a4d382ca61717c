// Our stand-in for the handheld shell's menu bar: a toolbar common control along the bottom of
// its parent window. Each top-level popup of the menu resource becomes a text button that
// opens that popup above the bar; image buttons come from a bitmap resource and are added with
// TB_ADDBUTTONSW; their commands reach the parent as WM_COMMAND. The parent's own procedure must
// be in the window chain (common/ui/chain_window.h): the bar hooks the parent through it to keep
// itself at the bottom, to open its popups and to answer its tooltips.
//
// The bar's window is the toolbar and takes the toolbar messages, with the handheld's meanings
// where they differ from the desktop's:
//   SHCMBM_GETMENU              the menu whose popups the text buttons open (owned by the bar)
//   TB_SETTOOLTIPS              wParam: number of texts, lParam: const wchar_t* const* array, one
//                               text per button (separators not counted). The bar keeps the
//                               pointer, as the handheld does: the owner keeps the texts alive
//                               and may change them in place.
//   TB_SETBITMAPSIZE            the size of one image; the bitmap is split at that size
//   TB_ADDBUTTONSW, TB_HIDEBUTTON, TB_ENABLEBUTTON and the rest: as on the desktop.
//   SHCMBM_SETLABEL             ours: wParam: index of a text button, lParam: const wchar_t* label
//                               (copied), or null for its popup's own name. TRUE when done.
#pragma once
#include <windows.h>

struct SHMENUBARINFO {
    DWORD cbSize;
    HWND hwndParent;
    DWORD dwFlags;    // none are used
    UINT nToolBarId;  // the menu resource of the text buttons
    HINSTANCE hInstRes;
    int nBmpId;  // the bitmap resource of the image buttons, 0 for none
    int cBmpImages;
    HWND hwndMB;  // out: the bar's window
};

constexpr UINT SHCMBM_GETMENU = WM_USER + 402;
constexpr UINT SHCMBM_SETLABEL = WM_USER + 450;
// The bar's control identifier in its parent.
constexpr int kMenuBarControlId = 2001;
// Commands of the text buttons, which the bar handles itself.
constexpr int kMenuBarTextButtonFirst = 0xFFE0;

// Creates the bar for info->hwndParent; FALSE (and hwndMB null) when the menu resource is
// missing or the toolbar cannot be created. The bar lives until its window is destroyed.
BOOL SHCreateMenuBar(SHMENUBARINFO* info);
