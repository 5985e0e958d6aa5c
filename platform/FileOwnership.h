#pragma once

#include <QString>

class QFileDevice;

namespace platform {

// Gives `replacement`, an open file that is about to be renamed over the file at `replacedPath`,
// that file's group and access rights, and its owner where the system lets the writer give a
// file away. So a file several users share through their group (the serial-number database)
// stays theirs after one of them has written it. True when there is no file at `replacedPath`
// or everything could be carried over; false otherwise (the replacement should then be dropped).
bool keepOwnership(QFileDevice& replacement, const QString& replacedPath);

} // namespace platform
