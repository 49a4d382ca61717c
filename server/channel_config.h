// The channel set, read from a small UTF-8 text file. One channel a line:
//   NAME post|nopost DESCRIPTION...
// Blank lines and lines starting with '#' are skipped. Names go on the wire unescaped, in
// the log query too, so they may not hold spaces, TABs, '&', '=', '%', '+' or ':'.
#pragma once
#include <string>
#include <vector>

namespace bsv {

struct Channel {
  std::string name;  // Shift-JIS
  std::string info;  // Shift-JIS
  bool nopost = false;
};

// Parses the text; on an error returns false and says which line and why.
bool ParseChannelConfig(const std::string& utf8_text, std::vector<Channel>& out, std::string& error);
bool LoadChannelConfig(const std::string& path, std::vector<Channel>& out, std::string& error);

// The set used when no file is given and none of ChannelConfigPlaces() is there.
const char* DefaultChannelConfig();

// Where the channel set is looked for when no file is given, first first: channels.conf in the
// program's folder, then in the etc folder of the install the program belongs to (the folder
// beside the program's: PREFIX/etc/bottle-server/ for PREFIX/bin, /etc/bottle-server/ for
// /usr/bin, where make install puts it).
std::vector<std::string> ChannelConfigPlaces(const std::string& program_folder);

}  // namespace bsv
