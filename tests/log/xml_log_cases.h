// Hand-made bottle log files and what reading each gives. The same table runs through the
// platform's DOMDocument under Wine and through libxml2 natively, which shows that the native
// stand-in (and so the fuzz target built on it) reads files as the program does.
#pragma once
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

struct XMLLOGFILECASE {
    const char* what;
    std::string bytes;
    int result;
    std::size_t entries;         // taken into the tab named after the file
    std::u16string script = {};  // when not empty: the script of the file's first message (the tab's top)
};

// A file with the usual declaration, the root and `messages`.
std::string XmlLogFile(const std::string& messages);
// One message element with all six fields.
std::string XmlLogMessage(const std::string& mid, const std::string& script);
std::vector<XMLLOGFILECASE> XmlLogFileCases();

class CLOGPANELMODEL;
class CFIXEDCLOCK;
struct LogIntakeContext;
// Saves a tab of bottles whose scripts, ghosts and mids hold what a file cannot carry as it is
// (every control, CR with and without LF, lone surrogates, U+FFFE, U+FFFF, characters outside
// the code page), reads the file back with `read` (bytes, file name) and expects every bottle
// back, in the same order, with the same texts (a mid keeps TAB, LF and CR; a unit XML cannot
// carry becomes U+FFFD there), and the loaded tab to save to the same bytes.
void ExpectAwkwardTextsRoundTrip(CLOGPANELMODEL& panel, LogIntakeContext& context, CFIXEDCLOCK& clock,
                                 const std::function<int(const std::string&, const std::u16string&)>& read);
