#include <windows.h>

#include "client/app/startup.h"
#include "client/boxes/unexpected_failure.h"
#include "common/util/guarded_call.h"

namespace {
// The exit code of a run that a failure ended (DrifmarMain itself gives 0).
constexpr int kFailedRun = 1;
}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
    return dm::CallGuarded(
        kFailedRun, [&] { return DrifmarMain(instance); },
        [](const char* what) { ReportUnexpectedFailure(nullptr, u"DrifmarMain", kFailedRun, what); });
}
