#pragma once

#include <QByteArray>
#include <QString>

// Writes `bytes` beside the file at `path` and renames the new file over it, so a write that
// fails (a full disk, no permission) leaves the old file as it was. Returns an empty string or
// the reason the file could not be written.
QString replaceFileContents(const QString& path, const QByteArray& bytes);
