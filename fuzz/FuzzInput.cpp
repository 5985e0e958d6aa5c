/*
 * Prints a failed check's text with its file and line to stderr and then aborts; scratch files go
 * under /dev/shm whenever that folder exists.
 */
#include "fuzz/FuzzInput.h"

#include <QDir>

#include <cstdio>
#include <cstdlib>

void fuzzCheckFailed(const char* what, const char* file, int line) {
    std::fprintf(stderr, "%s:%d: check failed: %s\n", file, line, what);
    std::abort();
}

QString fuzzScratchBase() {
    const QString ramDisk = QStringLiteral("/dev/shm");
    return QDir(ramDisk).exists() ? ramDisk : QDir::tempPath();
}
