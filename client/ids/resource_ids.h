// Every identifier of Drifmar's resources, commands, child windows, controls and window
// messages of its own, in one place below the program and its log view. Only #define lines:
// the resource compiler reads this file as well as the compilers do.
#pragma once

// Resources.
#define IDM_MENUBAR 101  // the menu bar's menu: "ﾒﾆｭｰ" and "ﾂｰﾙ"
#define IDB_BUTTONS 102  // the 13 images of the menu bar's buttons, 14 x 16 each
#define IDA_SEND_VIEW 104
#define IDA_LOG_VIEW 105
#define IDM_POPUPS 106    // the popup menus, by position
#define IDD_CHANNELS 107  // the channel selection dialog
#define IDD_DOWNLOAD 108  // the log download dialog
#define IDD_SERVER 109    // the server dialog, "サーバ設定"

// Positions in the popup menu resource.
#define POPUP_SEND_EDIT 0
#define POPUP_LOG_EDIT 1
#define POPUP_LOG_LIST 2
#define POPUP_LOG_TAB 3
#define POPUP_URL 4
#define POPUP_LOG_FILE 5
#define POPUP_SEND_ACTIONS 6
#define POPUP_LOG_ACTIONS 7

// Commands of the menus, the menu bar, the panels' buttons and the shortcuts.
#define CMD_CANCEL_POPUP 2
#define CMD_EXIT 40002
#define CMD_UNDO 40004
#define CMD_CUT 40005
#define CMD_COPY 40006
#define CMD_PASTE 40007
#define CMD_SELECT_ALL 40008
#define CMD_SEND_VIEW 40009
#define CMD_LOG_VIEW 40010
#define CMD_VERSION 40011
#define CMD_CLIENT_HOME 40012
#define CMD_SERVICE_HOME 40013
#define CMD_SERVER_SETTINGS 40014  // "サーバ設定...": the server dialog
#define CMD_CLEAR 40016
#define CMD_PREVIEW 40017
#define CMD_SEND 40018
#define CMD_PLAY 40019
#define CMD_VOTE 40020
#define CMD_AGREE 40021
#define CMD_URL_JUMP 40022
#define CMD_SEARCH 40023
#define CMD_PREVIOUS_ITEM 40024
#define CMD_NEXT_ITEM 40025
#define CMD_LOG_D 40026
#define CMD_LOG_C 40027
#define CMD_FIND 40028           // Ctrl+F in the log view: the find bar
#define CMD_FIND_NEXT 40029      // F3: the next bottle found
#define CMD_FIND_PREVIOUS 40030  // Shift+F3: the previous bottle found
#define CMD_LOG_TAB 40031
#define CMD_LARGER_TEXT 40033
#define CMD_SMALLER_TEXT 40034
#define CMD_CONNECT 40035
#define CMD_OPEN_LOG 40036
#define CMD_SAVE_LOG 40037
#define CMD_DOWNLOAD_LOG 40038
#define CMD_BORDER_UP 40039
#define CMD_BORDER_DOWN 40040
#define CMD_CHOOSE_CHANNELS 40041  // "ﾁｬﾝﾈﾙ選択...": the channel dialog again while connected
#define CMD_CLEAR_HISTORY 40042    // "履歴を消去...": empties the journal of past bottles
#define CMD_STATISTICS 40043
#define CMD_PLAY_MINIMIZED 40044      // "最小化中も再生": the viewer plays while the window is minimised
#define CMD_URL_FIRST 49980           // the URL popup's links, ten at most (49980-49989)
#define CMD_PHRASE_GROUP_FIRST 49990  // the phrase groups: + position, ten at most (49990-49999)
#define CMD_PHRASE_FIRST 50000        // the phrases, numbered at start-up up to 0xFFFF

// Strings: the pages of the service, as paths on the bottle server the user connects to.
#define IDS_CLIENT_HOME 40012
#define IDS_SERVICE_HOME 40013
#define IDS_STATISTICS 40043

// Child windows of the main window (2001, its menu bar, is common/pocketpc's
// kMenuBarControlId).
#define IDC_SEND_PANEL 2003
#define IDC_LOG_PANEL 2004

// Controls of the send panel and the log panel. The two panels share one range, which the main
// window reads as a whole: 2102-2104 are combo boxes, 2105 and 2106 edit boxes, 2107 the list.
#define IDC_SEND_CHANNELS 2102  // the send panel's channel box
#define IDC_LOG_TABS 2102       // the log panel's tab box
#define IDC_SEND_GHOSTS 2103    // the send panel's ghost box
#define IDC_LOG_VIEWS 2104      // the log panel's view box
#define IDC_SEND_BOX 2105       // the send panel's send box
#define IDC_LOG_DETAIL 2106     // the log panel's script pane
#define IDC_LOG_LIST 2107       // the log panel's list
#define IDC_LOG_PROGRESS 2108   // the log panel's load progress bar
#define IDC_LOG_CANCEL 2109     // the log panel's "中止" button of a load

// The log panel's find bar (Ctrl+F): its box, the count of the bottles found, its close button.
#define IDC_LOG_FIND 2110
#define IDC_LOG_FIND_COUNT 2111
#define IDC_LOG_FIND_CLOSE 2112

// Window messages of our own, posted to the main window and to the log panel.
#define WM_CLIENTSTATE (0x0400 + 1)        // WM_USER + 1: the client's state changed, ask QueryState
#define WM_LOG_TAB_CHOSEN (0x8000 + 0x40)  // WM_APP + 0x40: the tab box's pick, shown once
#define WM_LOG_REDRAW (0x8000 + 0x41)      // WM_APP + 0x41: a load's slice is in, redraw
#define WM_SOCKETREADY (0x8000 + 0x50)     // WM_APP + 0x50: a server socket is ready (wParam: the socket)
#define WM_BOTTLEOFFER (0x8000 + 0x51)     // WM_APP + 0x51: a bottle came, offer it to the viewer now
// WM_APP + 0x52 is the notification icon's message (WM_BOTTLENOTICE, client/app/bottle_notice.h).

// Controls of the channel selection dialog.
#define IDC_CHANNEL_LIST 1000
#define IDC_CHANNEL_INFO 1001
#define IDC_SELECT_ALL 1002
#define IDC_CLEAR_ALL 1003
#define IDC_CHANNEL_INFO_LABEL 1004

// Controls of the log download dialog.
#define IDC_DATE_FRAME 1005
#define IDC_PERIOD_OPTION 1006
#define IDC_PERIOD_COUNT 1007
#define IDC_PERIOD_UNIT 1008
#define IDC_CALENDAR_OPTION 1009
#define IDC_COUNT_SPINNER 1010
#define IDC_CONDITION_FRAME 1011
#define IDC_CHANNEL_BOX 1012
#define IDC_CHANNEL_LABEL 1013
#define IDC_DATE_PICKER 1014

// Controls of the server dialog.
#define IDC_SERVER_FRAME 1015
#define IDC_SERVER_HOST_LABEL 1016
#define IDC_SERVER_HOST 1017
#define IDC_HTTP_PORT_LABEL 1018
#define IDC_HTTP_PORT 1019
#define IDC_STREAM_PORT_LABEL 1020
#define IDC_STREAM_PORT 1021
#define IDC_KEEP_FRAME 1022
#define IDC_KEEP_HOST_LABEL 1023
#define IDC_KEEP_HOST 1024
#define IDC_KEEP_PORT_LABEL 1025
#define IDC_KEEP_PORT 1026
#define IDC_KEEP_NOTE 1027
