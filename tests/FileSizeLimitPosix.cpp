/*
 * Lowers this process's soft file size limit for the object's lifetime and ignores SIGXFSZ
 * meanwhile; the destructor puts back the saved limit, but only if it was changed, and the saved
 * handler.
 */
#include "tests/FileSizeLimit.h"

#include <sys/resource.h>

#include <csignal>

struct FileSizeLimit::Previous {
    rlimit limit{};
    void (*handler)(int) = SIG_DFL;
};

FileSizeLimit::FileSizeLimit(off_t bytes) {
    rlimit previous{};
    if (getrlimit(RLIMIT_FSIZE, &previous) != 0) return;
    rlimit small = previous;
    small.rlim_cur = rlim_t(bytes);
    // A write past the limit raises SIGXFSZ, which would end the test program.
    const auto handler = std::signal(SIGXFSZ, SIG_IGN);
    m_previous.reset(new Previous{previous, handler});
    // Only the soft limit drops; the hard limit stays, so the destructor may raise it back.
    m_applied = setrlimit(RLIMIT_FSIZE, &small) == 0;
}

FileSizeLimit::~FileSizeLimit() {
    if (!m_previous) return;
    if (m_applied) setrlimit(RLIMIT_FSIZE, &m_previous->limit);
    std::signal(SIGXFSZ, m_previous->handler);
}
