// The bottle server that run_with_server.sh started for a target test: its ports from
// DM_BOTTLE_PORTS ("http,stream,keep,admin") and one line to its admin port.
#pragma once
#include <winsock2.h>

#include <string>

struct BOTTLESERVERPORTS {
    int http = 0, stream = 0, keep = 0, admin = 0;
};

// False when DM_BOTTLE_PORTS is not set or incomplete (the test is then skipped).
bool ReadBottleServerPorts(BOTTLESERVERPORTS& ports);
// A TCP connection to 127.0.0.1:port, or INVALID_SOCKET.
SOCKET ConnectLoopback(int port);
// Sends one UTF-8 line ("post CHANNEL<TAB>SCRIPT[<TAB>GHOST]", "fault SPEC", ...) to the admin
// port and returns the answer line ("OK ..." or "NG ..."), or "no admin port". Winsock must
// be started.
std::string AdminCommand(int adminPort, const std::string& line);

// Changes that run_with_server.sh makes for the test while it runs: "stop", "start" (the same
// ports and database), "net-down" and "net-up" (loopback lost and back; only in a private
// network namespace). The request returns at once (false without DM_SERVER_CONTROL); wait for
// ServerChangeDone with a time limit, pumping messages meanwhile.
bool RequestServerChange(const std::string& name);
bool ServerChangeDone(const std::string& name);
