// Hand-made bottle log files and what reading each gives. The same table runs through the
// platform's DOMDocument under Wine and through libxml2 natively, which shows that the native
// stand-in (and so the fuzz target built on it) reads files as the program does.
#pragma once
#include <cstddef>
#include <string>
#include <vector>

struct XMLLOGFILECASE {
    const char* what;
    std::string bytes;
    int result;
    std::size_t entries;  // taken into the tab named after the file
};

// A file with the usual declaration, the root and `messages`.
std::string XmlLogFile(const std::string& messages);
// One message element with all six fields.
std::string XmlLogMessage(const std::string& mid, const std::string& script);
std::vector<XMLLOGFILECASE> XmlLogFileCases();
