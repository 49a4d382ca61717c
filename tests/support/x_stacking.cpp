/*
 * Lets a Windows test under Wine ask the X server about windows by running Unix tools and picking
 * values out of their text. RunUnixProgram is the base: it hands a shell script to
 * StartUnixProgram, waits for the result file, reads it and deletes it. The queries search that
 * text, and a failed run or an absent value comes back as 0, false, an empty string or an empty
 * list. No answer is kept between calls, so two calls may see different window states.
 */
#include "tests/support/x_stacking.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <sstream>

namespace {

// Each byte becomes one wide character without decoding, so callers must pass ASCII.
std::wstring Wide(const std::string& s) { return std::wstring(s.begin(), s.end()); }

// One argument of a Windows command line: in double quotes, a double quote as \" and the
// backslashes before one doubled.
std::string Quoted(const std::string& arg) {
    std::string quoted = "\"";
    size_t backslashes = 0;
    for (char c : arg) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        // Backslashes are held back until the next character is known, as they are special only
        // before a double quote. One backslash and a quote give 1 * 2 + 1 = 3 backslashes, then
        // the quote; before other characters the run is written unchanged.
        if (c == '"') backslashes = backslashes * 2 + 1;
        quoted.append(backslashes, '\\');
        backslashes = 0;
        quoted += c;
    }
    // A run at the end stands before the closing quote; undoubled, it could escape that quote.
    quoted.append(backslashes * 2, '\\');
    return quoted + "\"";
}

// One word for /bin/sh: in single quotes, a single quote as '\''.
std::string ShellQuoted(const std::string& arg) {
    std::string quoted = "'";
    for (char c : arg) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// "0x1a00004" at the start of a line of xwininfo's output, after spaces.
XWINDOW LeadingId(const std::string& line) {
    const size_t at = line.find("0x");
    // The id must be the first thing after the spaces, so an 0x inside a window title is not taken
    // for one.
    if (at == std::string::npos || line.find_first_not_of(' ') != at) return 0;
    return std::strtoul(line.c_str() + at, nullptr, 16);
}

// The value after "NAME:" in xwininfo's output.
std::string Field(const std::string& output, const std::string& name) {
    const size_t at = output.find(name + ":");
    if (at == std::string::npos) return "";
    size_t from = at + name.size() + 1;
    while (from < output.size() && output[from] == ' ') ++from;
    const size_t end = output.find('\n', from);
    return output.substr(from, end == std::string::npos ? std::string::npos : end - from);
}

std::wstring CommandLine(const std::string& program, const std::vector<std::string>& args) {
    std::string line = Quoted(program);
    for (const std::string& a : args) line += " " + Quoted(a);
    return Wide(line);
}

std::wstring WindowsPath(const std::string& program) {
    std::wstring path = L"Z:" + Wide(program);
    std::replace(path.begin(), path.end(), L'/', L'\\');
    return path;
}

std::optional<std::string> XWinInfo(const std::vector<std::string>& args) {
    return RunUnixProgram("/usr/bin/xwininfo", args);
}

}  // namespace

std::optional<std::string> RunUnixProgram(const std::string& program, const std::vector<std::string>& args,
                                          DWORD timeoutMs) {
    // Wine starts a Unix program without a process handle and without the pipes of the
    // standard handles: a shell writes the output into a file and renames it when the program
    // has ended, and the test waits for the name.
    // The file lies in the prefix's C: drive, which belongs to this run alone.
    static int serial = 0;
    const std::string name = "dm-unix-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(++serial);
    std::string script = ShellQuoted(program);
    for (const std::string& a : args) script += " " + ShellQuoted(a);
    // The double quote opened here is closed by each use after its suffix; inside it the shell
    // still expands WINEPREFIX.
    const std::string base = "\"$WINEPREFIX/drive_c/" + name;
    // The mv follows a semicolon, so it runs even when the program fails. Error text then comes
    // back as output, and callers have to look for the words they expect.
    script += " >" + base + ".part\" 2>&1; mv " + base + ".part\" " + base + "\"";
    if (!StartUnixProgram("/bin/sh", {"-c", script})) return std::nullopt;
    const std::wstring done = L"C:\\" + Wide(name);
    const DWORD start = GetTickCount();
    while (GetFileAttributesW(done.c_str()) == INVALID_FILE_ATTRIBUTES) {
        // Unsigned subtraction keeps the elapsed time right when the tick count wraps to zero.
        if (GetTickCount() - start > timeoutMs) return std::nullopt;
        Sleep(5);
    }
    std::string output;
    HANDLE file = CreateFileW(done.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
        char buffer[4096];
        DWORD got = 0;
        while (ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got > 0) output.append(buffer, got);
        CloseHandle(file);
    }
    // The handle is closed first: it was opened without delete sharing, so deletion would fail
    // while it is open.
    DeleteFileW(done.c_str());
    return output;
}

bool StartUnixProgram(const std::string& program, const std::vector<std::string>& args) {
    STARTUPINFOW si{};
    si.cb = sizeof si;
    std::wstring command = CommandLine(program, args), path = WindowsPath(program);
    PROCESS_INFORMATION pi{};
    if (!CreateProcessW(path.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi))
        return false;
    if (pi.hProcess) CloseHandle(pi.hProcess);
    if (pi.hThread) CloseHandle(pi.hThread);
    return true;
}

XWINDOW XWindowOf(HWND window) {
    return static_cast<XWINDOW>(reinterpret_cast<ULONG_PTR>(GetPropW(window, L"__wine_x11_whole_window")));
}

bool WindowManagerRuns() {
    const auto out = RunUnixProgram("/usr/bin/xprop", {"-root", "_NET_SUPPORTING_WM_CHECK"});
    return out && out->find("window id") != std::string::npos;
}

std::vector<XWINDOW> RootChildrenTopFirst() {
    std::vector<XWINDOW> children;
    const auto out = XWinInfo({"-root", "-children"});
    if (!out) return children;
    std::istringstream lines(*out);
    std::string line;
    bool listing = false;
    while (std::getline(lines, line)) {
        // The heading ends in its only colon, as in "2 children:"; ids are collected only below
        // it, in printed order.
        if (line.find("child") != std::string::npos && line.find(':') == line.size() - 1) {
            listing = true;
            continue;
        }
        if (!listing) continue;
        if (const XWINDOW id = LeadingId(line)) children.push_back(id);
    }
    return children;
}

XWINDOW TopLevelOf(XWINDOW window) {
    // Up the parents until the parent is the root (at most a few levels: window, frame).
    for (int level = 0; window && level < 8; ++level) {
        const auto out = XWinInfo({"-id", XId(window), "-children"});
        if (!out) return 0;
        const std::string root = Field(*out, "Root window id"), parent = Field(*out, "Parent window id");
        const XWINDOW rootId = std::strtoul(root.c_str(), nullptr, 16);
        const XWINDOW parentId = std::strtoul(parent.c_str(), nullptr, 16);
        // The root itself has no parent, and an error text has no such field: both parse as 0.
        if (!parentId) return 0;
        if (parentId == rootId) return window;
        // For a framed window the first pass moves to the frame, and the second finds the root as
        // its parent and returns the frame.
        window = parentId;
    }
    return 0;
}

bool StackedAbove(XWINDOW upper, XWINDOW lower) {
    const std::vector<XWINDOW> order = RootChildrenTopFirst();
    const auto u = std::find(order.begin(), order.end(), upper), l = std::find(order.begin(), order.end(), lower);
    // A smaller index is higher. Framed windows must be passed as their TopLevelOf result, since
    // only direct children of the root are in the list.
    return u != order.end() && l != order.end() && u < l;
}

XWINDOW XWindowNamed(const std::string& name) {
    const auto out = XWinInfo({"-name", name});
    if (!out) return 0;
    const size_t at = out->find("Window id: ");
    return at == std::string::npos ? 0 : std::strtoul(out->c_str() + at + 11, nullptr, 16);
}

std::string OverrideRedirectState(XWINDOW window) {
    const auto out = XWinInfo({"-id", XId(window), "-all"});
    return out ? Field(*out, "Override Redirect State") : "";
}

std::string MapState(XWINDOW window) {
    const auto out = XWinInfo({"-id", XId(window), "-stats"});
    return out ? Field(*out, "Map State") : "";
}

std::string XId(XWINDOW window) {
    char text[32];
    std::snprintf(text, sizeof text, "0x%lx", window);
    return text;
}
