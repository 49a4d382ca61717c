// The XML bottle log: one tab of the log saved as a "bottlelog" file, and such a file read
// back through the intake as ":FILELOAD" (the rule file decides where the bottles go; by
// default into a tab named after the file).
#pragma once
#include <atomic>
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

#include "client/log/xml_dom.h"

class CCONFIGFILE;
class ILogPanelModel;
struct CLOGENTRY;
struct LogIntakeContext;

// Result codes of XmlLog_Save and XmlLog_Load.
enum : int {
    kXmlLogOk = 0,           // done, cancelled, or (saving) the log holds no entries at all
    kXmlLogNoTab = 1,        // saving: no tab at that index (the separator, or none)
    kXmlLogCannotOpen = 2,   // the file could not be created or written (saving) or read (reading)
    kXmlLogNoBottleLog = 3,  // "<bottlelog " does not occur in the file
    kXmlLogNoParser = 17,    // the XML parser could not be created
    kXmlLogNoRoot = 18,      // no root element (also the result of a file not well-formed)
    kXmlLogBadRoot = 19,     // the root element is not named bottlelog
    kXmlLogNoRootChildren = 20,
    kXmlLogNotMessage = 21,  // a child of the root is not named message
    kXmlLogNoAttributes = 22,
    kXmlLogFirstNotMid = 23,  // the first attribute of a message is not named mid
    kXmlLogNoMessageChildren = 24,
};

// The largest log file that is read.
constexpr std::size_t kMaxXmlLogBytes = 64u << 20;

// The stylesheet named in line 2 of every saved file: xbtl.xsl on the web site of the server
// the client connects to, "http://" + SLPP.Host (+ ":" + SLPP.HttpPort when that setting holds
// a port) + "/xbtl.xsl".
std::u16string XmlLog_StylesheetAddress(CCONFIGFILE& config);

// Where the two operations get their file. The file dialogs implement it; tests fill it.
class IXmlLogFileChooser {
public:
    virtual ~IXmlLogFileChooser() = default;
    // Asks where to save, proposing `proposedName` in the program's folder. False: cancelled.
    virtual bool ChooseSavePath(const std::u16string& proposedName, std::u16string& path) = 0;
    // Asks for a file to read. False: cancelled.
    virtual bool ChooseOpenPath(std::u16string& path) = 0;
};

// A file already chosen: opening reads it without asking; saving is cancelled.
class CCHOSENXMLLOGFILE : public IXmlLogFileChooser {
public:
    explicit CCHOSENXMLLOGFILE(std::u16string path) : path_(std::move(path)) {}
    bool ChooseSavePath(const std::u16string&, std::u16string&) override { return false; }
    bool ChooseOpenPath(std::u16string& path) override {
        path = path_;
        return true;
    }

private:
    std::u16string path_;
};

// Shared with a reading that runs on a thread of its own: the messages it has read so far, and
// the user's wish that it stop. A stopped reading hands nothing over and answers kXmlLogOk.
struct XMLLOGREADING {
    std::atomic<bool> stop{false};
    std::atomic<std::size_t> read{0};
};

// Saves the tab at `tabIndex` of the tab box (-1: the selected tab); the file names
// `stylesheet` (XmlLog_StylesheetAddress) in its header.
int XmlLog_Save(ILogPanelModel& panel, int tabIndex, IXmlLogFileChooser& chooser, std::u16string_view stylesheet);
// Reads a file into the log; the context's owner text and append flag are set around each
// intake and reset afterwards.
int XmlLog_Load(LogIntakeContext& context, IXmlLogFileChooser& chooser, const dm::XmlDocumentFactory& makeDocument,
                XMLLOGREADING* reading = nullptr);

// The file name the save dialog proposes for a tab: the tab's name and ".xml", with the
// characters a file name cannot hold (the ':' of a download tab's time, for one) replaced
// by '_', and the name cut so that the whole fits the dialog's 64-character field.
constexpr std::size_t kXmlLogFileNameChars = 64;
std::u16string XmlLog_ProposedFileName(std::u16string_view tabName);

// The pieces of the two operations, for the edge and for tests.
// The fixed header of a saved file, before the root start tag, naming `stylesheet`. With
// `unitElements` (the file holds <unit x="HEX"/>), its document type declares that element and
// lets every text field hold it, so that the file is valid against its own document type;
// without, the header is the designed one.
std::u16string XmlLog_Header(std::u16string_view stylesheet, bool unitElements = false);
void XmlLog_AppendMessage(std::string& out, const CLOGENTRY& entry);  // one line, Shift-JIS
// Shift-JIS bytes of the saved file for the entries of tab `tabId`, newest first.
std::string XmlLog_Format(int tabId, std::u16string_view stylesheet);
// Reads the bytes of a file: cuts them at "<bottlelog ", parses the rest and takes the
// messages in, in the order of their times (oldest first, whichever order the file holds).
// `fileName` is the owner text.
int XmlLog_Read(std::string_view bytes, const std::u16string& fileName, LogIntakeContext& context,
                const dm::XmlDocumentFactory& makeDocument, XMLLOGREADING* reading = nullptr);
