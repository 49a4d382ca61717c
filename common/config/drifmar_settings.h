// Every key of Drifmar_cfg.txt with its default, as the client's code reads and writes it. A new
// file is filled from the catalogue of client/app (settings_catalogue.*), which lists these in
// file order; the readers below it (client/log, client/server) see them here. `Version`, the
// program's own version, is the catalogue's (the build reads the version there).
#pragma once
#include <iterator>

#include "common/config/setting.h"

// Texts of the defaults, in Shift-JIS.
inline constexpr const char* kDefaultGhostNames[] = {
    "\x82\xb3\x82\xad\x82\xe7",  // さくら
    "\x82\xb9\x82\xe8\x82\xb1",  // せりこ
    "\x82\xcb\x82\xb1\x82\xb1",  // ねここ
    "\x82\xdc\x82\xe4\x82\xe7",  // まゆら
    "\x91\x6f\x97\x74",          // 双葉
    "\x82\xc8\x82\xe9",          // なる
};
inline constexpr const char* kGothicFaceSjis = "\x82\x6c\x82\x72\x20\x83\x53\x83\x56\x83\x62\x83\x4e";  // ＭＳ ゴシック

// The bottle server's host (the stream and the HTTP requests).
constexpr TextSetting kSlppHost{"SLPP.Host", "localhost", true};
// The sent-bottle log beside the program.
constexpr TextSetting kSentLogName{"SentLogName", "Sent_log.txt", true};
// The ghosts of the send panel's ghost box after "(CH推奨)".
constexpr ListSetting kGhostList{"GhostList", kDefaultGhostNames, std::size(kDefaultGhostNames), true};
// What "クリア" puts into the send box, and the caret after it (just before the final \e).
constexpr TextSetting kDefScriptScript{"DefScript.Script", "\\t\\u\\s[10]\\h\\s[0]\\e", true};
constexpr IntSetting kDefScriptCursor{"DefScript.Cursor", 17};
// The main window's switches, bits of one number (each bit named where it is used).
constexpr IntSetting kWndMainProperty{"WndMain.Property", 0x1457};
// Written with their defaults; nothing depends on them.
constexpr IntSetting kWndMainBorder{"WndMain.Border", -1};
constexpr IntSetting kCmdBandMenuWidth{"CmdBand.Menu.Width", 300};
// The send panel's fonts and sizes.
constexpr RealSetting kPnlSendCmbFontSize{"PnlSend.Cmb.FontSize", 9};
constexpr IntSetting kPnlSendCmbItemHeight{"PnlSend.Cmb.ItemHeight", 16};
constexpr RealSetting kPnlSendEditFontSize{"PnlSend.Edit.FontSize", 9};
constexpr TextSetting kPnlSendEditFontFace{"PnlSend.Edit.FontFace", kGothicFaceSjis, true};
constexpr IntSetting kPnlSendBtnHeight{"PnlSend.Btn.Height", 20};
constexpr RealSetting kPnlSendBtnFontSize{"PnlSend.Btn.FontSize", 8.5};
// The log list's height in the design's pixels (-1: half the panel), moved by the border commands.
constexpr IntSetting kPnlLogBorder{"PnlLog.Border", 122};
// The log panel's fonts and sizes (the tab size and the column widths are written only).
constexpr RealSetting kPnlLogCmbFontSize{"PnlLog.Cmb.FontSize", 9};
constexpr IntSetting kPnlLogCmbItemHeight{"PnlLog.Cmb.ItemHeight", 16};
constexpr RealSetting kPnlLogTabFontSize{"PnlLog.Tab.FontSize", 9};
constexpr RealSetting kPnlLogLViewFontSize{"PnlLog.LView.FontSize", 8.5};
constexpr TextSetting kPnlLogLViewColumnWidth{"PnlLog.LView.ColumnWidth", "0, 0, 0, 0, 0", false};
constexpr RealSetting kPnlLogEditFontSize{"PnlLog.Edit.FontSize", 9};
constexpr TextSetting kPnlLogEditFontFace{"PnlLog.Edit.FontFace", kGothicFaceSjis, true};
// The dialogs' fonts.
constexpr RealSetting kDialogBtnFontSize{"Dialog.Btn.FontSize", 8.5};
constexpr RealSetting kDialogEditFontSize{"Dialog.Edit.FontSize", 9};
constexpr RealSetting kDialogLViewFontSize{"Dialog.LView.FontSize", 9};
// The keep-alive datagrams (an empty host sends none); the property is written only.
constexpr IntSetting kKeepProperty{"KEEP.Property", 0};
constexpr TextSetting kKeepHost{"KEEP.Host", "", true};
constexpr IntSetting kKeepPort{"KEEP.Port", 8390};
constexpr IntSetting kKeepInterval{"KEEP.Interval", 5000};
// The viewer library loaded at start-up.
constexpr TextSetting kGlimmoraLibraryName{"Glimmora.LibraryName", "Glimmora.dll", true};
// The bottles the history keeps across starts (0: none).
constexpr IntSetting kHistoryKeep{"History.Keep", 20000};
// 1: a balloon names the channel and the first line of a bottle that arrives while the window is away.
constexpr IntSetting kNoticeBalloon{"Notice.Balloon", 0};
// The main window's place on the desktop (its top left corner, screen pixels), its size (its
// normal window rectangle) and whether it was maximised, kept across starts.
constexpr IntSetting kWndMainLeft{"WndMain.Left", 0};
constexpr IntSetting kWndMainTop{"WndMain.Top", 0};
constexpr IntSetting kWndMainWidth{"WndMain.Width", 0};
constexpr IntSetting kWndMainHeight{"WndMain.Height", 0};
constexpr IntSetting kWndMainMaximized{"WndMain.Maximized", 0};
// "表示" ▸ "最小化中も再生": the viewer plays while the window is minimised (1) or not (0).
constexpr IntSetting kWndMainPlayMinimized{"WndMain.PlayMinimized", 1};
// The channels kept when the user confirms the channel dialog.
constexpr ListSetting kSlppChannels{"SLPP.Channels", nullptr, 0, true};
// The user id the server assigned (absent until then).
constexpr TextSetting kSlppLuid{"SLPP.LUID", "", true};

// Read only when set, and not in the catalogue: a new file never gets them.
// The server's HTTP and stream ports.
constexpr IntSetting kSlppHttpPort{"SLPP.HttpPort", 80};
constexpr IntSetting kSlppStreamPort{"SLPP.StreamPort", 9871};
// The stream's TCP keep-alive: idle time and interval (milliseconds) and the probes.
constexpr IntSetting kSlppKeepAliveTime{"SLPP.KeepAliveTime", 30000};
constexpr IntSetting kSlppKeepAliveInterval{"SLPP.KeepAliveInterval", 5000};
constexpr IntSetting kSlppKeepAliveCount{"SLPP.KeepAliveCount", 3};
// The other servers' user ids, items "host id" (the server dialog).
constexpr ListSetting kSlppServerIds{"SLPP.ServerIds", nullptr, 0, true};
