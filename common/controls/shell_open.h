// Opening an address with the system's shell (the open verb, no error dialogs). Tests install
// an opener of their own and record what would have been opened.
#pragma once
#include <cstddef>
#include <string>

class IShellOpener {
public:
    virtual ~IShellOpener() = default;
    virtual void Open(const std::wstring& address) = 0;
};

// The longest address handed to the shell: the open verb builds the browser's command line
// from it in a fixed buffer, and under Wine an address of 1,000 characters brought the process
// down inside the call (990 failed, 980 opened).
constexpr std::size_t kShellMaxAddress = 800;

// ShellExecuteEx with the verb "open", the address as file, SEE_MASK_NOCLOSEPROCESS and
// SEE_MASK_FLAG_NO_UI; the process handle it returns is closed at once. An address longer
// than kShellMaxAddress is not handed over (false). Nothing is reported when opening fails.
bool OpenWithShell(const std::wstring& address);
// Not owned; null restores the shell.
void SetShellOpenerForTests(IShellOpener* opener);
