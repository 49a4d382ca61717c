// The log view's commands "ログを開く..." (40036) and "ログを保存..." (40037): the XML bottle
// log with the file dialogs, a failure reported in a warning box with its code.
#pragma once
#include <windows.h>

class CCONFIGFILE;
class ILogPanelModel;
class IXmlLogFileChooser;
struct LogIntakeContext;

// Reads a file chosen in the open dialog into the log through the intake (by default into a
// tab named after the file). The file is read and parsed on a thread of its own (with COM of its
// own) while this thread's messages go on; the call returns once it is parsed, and the panel
// of `context` takes its bottles in a slice at a time. On failure
// warns "XML読込に失敗しました。\r\nCode: 0x%08X" on `owner`. Returns the result code
// (client/log/xml_log.h). `chooser` null: the file dialogs of xml_file_dialogs.h.
int OpenXmlLogCommand(LogIntakeContext& context, HWND owner, IXmlLogFileChooser* chooser = nullptr);
// Saves the tab selected in the tab box to a file chosen in the save dialog; the file names the
// stylesheet of the server in `config`. On failure warns "XML保存に失敗しました。\r\nCode:
// 0x%08X". Returns the result code.
int SaveXmlLogCommand(ILogPanelModel& panel, CCONFIGFILE& config, HWND owner, IXmlLogFileChooser* chooser = nullptr);
