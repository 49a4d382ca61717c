// Append-only text file writer: opens, appends and closes on every write, so no handle
// stays open between messages. Failures are silent: the caller's work goes on.
#pragma once
#include <string>

class CAPPENDFILE {
public:
    explicit CAPPENDFILE(std::u16string path) : path_(std::move(path)) {}
    virtual ~CAPPENDFILE() = default;
    void AppendText(const std::u16string& text);  // converted to Shift-JIS
    void AppendLine(const std::u16string& text);  // the same, with CR LF after it

private:
    std::u16string path_;
};

// One line "YY/MM/DD hh:mm:ss <source>: ErrorCode 0x%08x." in Drifmar_log.txt beside the program.
void WriteErrorLog(const std::u16string& source, unsigned code);
