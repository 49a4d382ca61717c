#include "common/ui/message_guard.h"

namespace {
MessageFailureReport g_report = nullptr;  // the GUI thread's, set before any window exists
}  // namespace

void SetMessageFailureReport(MessageFailureReport report) { g_report = report; }

MessageFailureReport CurrentMessageFailureReport() { return g_report; }
