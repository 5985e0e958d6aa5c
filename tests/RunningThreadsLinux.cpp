/*
 * Lists this process's threads from /proc, one line each, and ends the process with _Exit.
 */
#include "tests/RunningThreads.h"

#include <QDir>
#include <QFile>

#include <cstdlib>

namespace {
QByteArray firstLine(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readLine().trimmed() : QByteArray();
}
} // namespace

// /proc names each thread and the kernel function it waits in.
std::vector<std::string> runningThreads() {
    std::vector<std::string> threads;
    // Each subdirectory of /proc/self/task is one thread, named by its id; a file that cannot be
    // read leaves its part of the line empty.
    const QDir tasks("/proc/self/task");
    for (const QString& id : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QString task = tasks.filePath(id);
        threads.push_back(
            (id + " " + firstLine(task + "/comm") + " waiting in " + firstLine(task + "/wchan"))
                .toStdString());
    }
    return threads;
}

void endThisProcessNow(int code) {
    std::_Exit(code);
}
