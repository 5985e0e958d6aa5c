#pragma once

#include <sys/types.h>

#include <memory>

// A full disk in a test: while it lives, a write past `bytes` into any file fails (EFBIG on
// POSIX, where the limit is the process's file size limit). Windows has no such limit for a
// process: there applied() is false and the test that needs it is skipped.
class FileSizeLimit {
public:
    explicit FileSizeLimit(off_t bytes);
    ~FileSizeLimit();
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

    bool applied() const { return m_applied; }

private:
    bool m_applied = false;
    struct Previous; // what the limit replaced, given back at the end
    std::unique_ptr<Previous> m_previous;
};
