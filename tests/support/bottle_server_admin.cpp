#include "tests/support/bottle_server_admin.h"

#include <winsock2.h>

#include <cstdio>
#include <cstdlib>

bool ReadBottleServerPorts(BOTTLESERVERPORTS& ports) {
    const char* text = std::getenv("DM_BOTTLE_PORTS");
    return text && std::sscanf(text, "%d,%d,%d,%d", &ports.http, &ports.stream, &ports.keep, &ports.admin) == 4;
}

SOCKET ConnectLoopback(int port) {
    SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (s == INVALID_SOCKET) return s;
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<u_short>(port));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(s, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
        closesocket(s);
        return INVALID_SOCKET;
    }
    return s;
}

std::string AdminCommand(int adminPort, const std::string& line) {
    SOCKET s = ConnectLoopback(adminPort);
    if (s == INVALID_SOCKET) return "no admin port";
    const std::string out = line + "\n";
    send(s, out.data(), static_cast<int>(out.size()), 0);
    std::string answer;
    char c = 0;
    while (recv(s, &c, 1, 0) == 1 && c != '\n') answer += c;
    closesocket(s);
    return answer;
}
