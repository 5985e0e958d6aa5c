#include "core/FileReplace.h"

#include "platform/FileOwnership.h"

#include <QSaveFile>

QString replaceFileContents(const QString& path, const QByteArray& bytes) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return file.errorString();
    if (!platform::keepOwnership(file, path)) {
        file.cancelWriting();
        return QStringLiteral("its group and access rights cannot be kept");
    }
    // Flushed before the commit: Qt 6.4's commit() takes a final flush that failed (a full disk)
    // for success and puts the cut file in place of the old one. Not committed, it is dropped.
    if (file.write(bytes) != bytes.size() || !file.flush() || !file.commit())
        return file.errorString();
    return {};
}
