/*
 * Flushes Qt's buffer, then fsyncs the descriptor; either failing gives false.
 */
#include "platform/DiskFlush.h"

#include <QFile>

#include <unistd.h>

namespace platform {

bool flushToDisk(QFile& file) {
    return file.flush() && ::fsync(file.handle()) == 0;
}

} // namespace platform
