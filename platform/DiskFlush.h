#pragma once

class QFile;

namespace platform {

// Hands what `file` has written (and Qt has flushed) to the disk itself, so a crash or a lost
// power supply right after keeps it. Returns false when the system refused.
bool flushToDisk(QFile& file);

} // namespace platform
