// The catch of the window procedures: a handler that throws while a window takes a message
// does not end the program. Each procedure that the window chain (or the class) makes a
// window's procedure runs its body through ChainGuarded; what throws is reported through the
// program's report (its diagnostic line and its box) and the message is answered with 0.
#pragma once
#include <windows.h>

#include "common/ui/chain_window.h"
#include "common/util/guarded_call.h"

// What the program does with a failed message: `where` is the procedure's label ("CLASS.Proc"),
// `what` the exception's text. Called on the window's thread, after the exception is gone.
using MessageFailureReport = void (*)(HWND window, UINT message, const char16_t* where, const char* what);

// Sets the report (null: a failed message is answered with 0 and nothing more); the program
// sets it once at start-up.
void SetMessageFailureReport(MessageFailureReport report);
MessageFailureReport CurrentMessageFailureReport();

// Gives `body()` for `message` of `window`; when it throws, the report is called and the
// message is answered with 0 (FALSE for a dialog procedure: not handled).
template <typename Body>
auto ChainGuarded(const char16_t* where, HWND window, UINT message, Body&& body) noexcept -> decltype(body()) {
    using Result = decltype(body());
    return dm::CallGuarded(Result{0}, body, [&](const char* what) {
        if (MessageFailureReport report = CurrentMessageFailureReport()) report(window, message, where, what);
    });
}

// The procedure `Proc` that an owner hooked into a window through the chain: gives
// Body(the owner, the procedure before this one, the message) under ChainGuarded. The owner is
// null for a window it no longer holds.
template <typename Owner, WNDPROC Proc, LRESULT (*Body)(Owner*, WNDPROC, HWND, UINT, WPARAM, LPARAM)>
LRESULT ChainHookedCall(const char16_t* where, HWND window, UINT message, WPARAM wParam, LPARAM lParam) noexcept {
    return ChainGuarded(where, window, message, [&] {
        return Body(static_cast<Owner*>(ChainOwner(window, Proc)), ChainPrevProc(window, Proc), window, message, wParam,
                    lParam);
    });
}
