/*
 * Turns the UTF-8 text of a channel list into Channel records whose name and info are Shift-JIS.
 * LoadChannelConfig reads a whole file and hands it to ParseChannelConfig, which stops at the
 * first bad line. Success means at least one channel was listed.
 */
#include "server/channel_config.h"

#include <fstream>
#include <sstream>

#include "server/limits.h"
#include "server/sjis_text.h"

namespace bsv {

const char* DefaultChannelConfig() {
  return "# name  post|nopost  description\n"
         "雑談 post なんでも話せる広場です\n"
         "ゴースト作り post ゴーストの作り方や素材の話\n"
         "テスト post 試し投げはこちらへ\n"
         "お知らせ nopost サーバーからのお知らせ（受信専用）\n";
}

std::vector<std::string> ChannelConfigPlaces(const std::string& program_folder) {
  std::size_t slash = program_folder.rfind('/');
  // "/usr/bin" gives the prefix "/usr" and so "/etc"; "/opt/b/bin" gives "/opt/b/etc". A folder
  // without a slash, "bin", gives "bin/../etc".
  std::string prefix = slash == std::string::npos ? program_folder + "/.." : program_folder.substr(0, slash);
  std::string etc = prefix == "/usr" ? "/etc" : prefix + "/etc";
  return {program_folder + "/channels.conf", etc + "/bottle-server/channels.conf"};
}

bool ParseChannelConfig(const std::string& utf8_text, std::vector<Channel>& out, std::string& error) {
  // After a failure out still holds the channels of the lines before the bad one, so callers use
  // it only on true.
  out.clear();
  std::istringstream in(utf8_text);
  std::string line;
  int number = 0;
  auto fail = [&](const std::string& why) {
    error = "line " + std::to_string(number) + ": " + why;
    return false;
  };
  while (std::getline(in, line)) {
    ++number;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::size_t start = line.find_first_not_of(" \t");
    if (start == std::string::npos || line[start] == '#') continue;
    std::istringstream words(line.substr(start));
    std::string name, mode, info;
    words >> name >> mode;
    // The rest of the line, so a description may contain spaces or be empty.
    std::getline(words, info);
    std::size_t info_start = info.find_first_not_of(" \t");
    info = info_start == std::string::npos ? std::string() : info.substr(info_start);
    if (mode != "post" && mode != "nopost") return fail("the second word must be post or nopost");
    if (name.find_first_of("&=%+:") != std::string::npos) return fail("a channel name may not contain & = % + or :");
    // unsigned char matters: as a signed char, UTF-8 bytes from 0x80 up would be negative and
    // refused as below 0x20.
    for (unsigned char c : name + info)
      if (c < 0x20 || c == 0x7f) return fail("control characters are not allowed");
    Channel ch;
    if (!Utf8ToSjis(name, ch.name) || !Utf8ToSjis(info, ch.info)) return fail("text without a Shift-JIS form");
    // Measured after conversion: a common kanji counts two bytes here, not its three in UTF-8.
    if (ch.name.size() > kMaxChannelNameBytes) return fail("channel name too long");
    ch.nopost = mode == "nopost";
    for (const Channel& other : out)
      if (other.name == ch.name) return fail("channel listed twice");
    out.push_back(std::move(ch));
  }
  if (out.empty()) {
    error = "no channels";
    return false;
  }
  return true;
}

bool LoadChannelConfig(const std::string& path, std::vector<Channel>& out, std::string& error) {
  std::ifstream f(path, std::ios::binary);
  if (!f) {
    error = "cannot read " + path;
    return false;
  }
  std::ostringstream text;
  text << f.rdbuf();
  if (!ParseChannelConfig(text.str(), out, error)) {
    error = path + ": " + error;
    return false;
  }
  return true;
}

}  // namespace bsv
