// Drifmar_server.txt: the server a downloaded zip was made for, written into the program
// folder by the server that offered the zip ("SLPP.Host = ...", and "SLPP.HttpPort = N",
// "SLPP.StreamPort = N" when the ports are not the standard ones; the format of
// Drifmar_cfg.txt). Start-up takes it only while the settings have no server yet, so a zip
// unpacked over a folder in use never changes the user's settings.
#pragma once
#include <string>

#include "common/config/config_file.h"

inline constexpr char16_t kServerFileName[] = u"Drifmar_server.txt";

// Sets SLPP.Host in config from the server file at path (in its place, or appended), and
// SLPP.HttpPort and SLPP.StreamPort when the file has them (1 to 65535); a port setting
// the file has no valid line for is set to the standard port (80, 9871) when the settings
// have it, and stays absent otherwise. Nothing is taken
// from a missing file or one whose host is not a host name or IPv4 address (letters,
// digits, '.' and '-', at most 253 bytes); other lines of the file are never taken.
// Returns true when the host was set. The caller saves the settings.
bool TakeServerFile(CCONFIGFILE& config, const std::u16string& path);
