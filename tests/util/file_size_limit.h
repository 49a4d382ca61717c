// Natively: while one of these lives, every write of this process that would take a file past
// `bytes` fails (EFBIG), as on a disk that has filled up. SIGXFSZ is ignored meanwhile, so the
// write reports the failure instead of ending the process. Keep the window short: the test's
// own output to a file would be cut as well.
#pragma once
#ifndef _WIN32
#include <sys/resource.h>

#include <csignal>
#include <cstddef>

class CFILESIZELIMIT {
public:
    explicit CFILESIZELIMIT(std::size_t bytes) {
        getrlimit(RLIMIT_FSIZE, &old_);
        oldSignal_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = old_;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~CFILESIZELIMIT() {
        setrlimit(RLIMIT_FSIZE, &old_);
        std::signal(SIGXFSZ, oldSignal_);
    }
    CFILESIZELIMIT(const CFILESIZELIMIT&) = delete;
    CFILESIZELIMIT& operator=(const CFILESIZELIMIT&) = delete;

private:
    rlimit old_{};
    void (*oldSignal_)(int) = SIG_DFL;
};
#endif
