/*
 * Lets a test steer its server in two ways. Marker files in the control folder ask for a change
 * and show that it has been made, while a loopback TCP connection carries one command line and
 * brings back one answer line. The folder and the ports both come from environment variables.
 */
#include "tests/support/bottle_server_admin.h"

#include <winsock2.h>

#include <windows.h>

#include <cstdio>
#include <cstdlib>

namespace {

// The control folder's file for `name` with `suffix`, as a Wine path (Z: is the Linux root).
std::wstring ControlFile(const std::string& name, const char* suffix) {
    const char* folder = std::getenv("DM_SERVER_CONTROL");
    // An unset or empty variable gives an empty path, which both callers turn into false.
    if (!folder || !*folder) return std::wstring();
    // Folder /tmp/c, name stop and suffix .req end up as Z:\tmp\c\stop.req.
    std::string path = std::string("Z:") + folder + "/" + name + suffix;
    std::wstring wide;
    for (char c : path) wide += c == '/' ? L'\\' : static_cast<wchar_t>(static_cast<unsigned char>(c));
    return wide;
}

}  // namespace

bool RequestServerChange(const std::string& name) {
    const std::wstring done = ControlFile(name, ".done"), request = ControlFile(name, ".req");
    if (request.empty()) return false;
    // The old mark must go before the request is made: left from an earlier request of the same
    // name, it would make ServerChangeDone true at once.
    DeleteFileW(done.c_str());
    HANDLE file =
        CreateFileW(request.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    CloseHandle(file);
    return true;
}

bool ServerChangeDone(const std::string& name) {
    const std::wstring done = ControlFile(name, ".done");
    return !done.empty() && GetFileAttributesW(done.c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool ReadBottleServerPorts(BOTTLESERVERPORTS& ports) {
    const char* text = std::getenv("DM_BOTTLE_PORTS");
    // Ports parsed before a failure stay written: "80,81" sets http and stream, then returns
    // false.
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
    // Read byte by byte up to the newline, which is dropped; a closed connection or an error ends
    // the answer too.
    std::string answer;
    char c = 0;
    while (recv(s, &c, 1, 0) == 1 && c != '\n') answer += c;
    closesocket(s);
    return answer;
}
