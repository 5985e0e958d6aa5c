/*
 * Decides which settings file is read and which one is written. candidates lists the program, user
 * and system paths in that order, and readPath takes the first that exists. store writes [Setup]
 * into storePath, first filling a missing user's copy with the contents of the file read.
 */
#include "core/Settings.h"

#include "platform/IniFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#ifndef VORELDESK_UNLOCK_VALUE
#error "VORELDESK_UNLOCK_VALUE is set by the build"
#endif

QString debugWindowUnlockValue() {
    return QStringLiteral(VORELDESK_UNLOCK_VALUE);
}

namespace {

QString settingsFileIn(const QString& folder) {
    return QDir(folder).absoluteFilePath(QString::fromLatin1(settings::FileName));
}

// A copy that can be written whatever the permissions of the original: its bytes, not the file.
bool copyContents(const QString& from, const QString& to) {
    QFile source(from);
    if (!source.open(QIODevice::ReadOnly)) return false;
    const QByteArray contents = source.readAll();
    QFile copy(to);
    // NewOnly fails when the target already exists, so an existing file is never overwritten by a
    // copy.
    if (!copy.open(QIODevice::NewOnly)) return false;
    if (copy.write(contents) == contents.size() && copy.flush()) return true;
    copy.remove(); // a half copy would be read instead of the whole original
    return false;
}

} // namespace

SettingsFiles::SettingsFiles(Folders folders, WritableCheck canWrite)
    : m_folders(std::move(folders)), m_canWrite(std::move(canWrite)) {}

QStringList SettingsFiles::candidates() const {
    QStringList paths{settingsFileIn(m_folders.program)};
    if (!m_folders.user.isEmpty()) paths << settingsFileIn(m_folders.user);
    for (const QString& folder : m_folders.system)
        paths << settingsFileIn(folder);
    // When the user folder equals the program folder or a system folder, that path stays only
    // once, at its first position.
    paths.removeDuplicates();
    return paths;
}

QString SettingsFiles::readPath() const {
    for (const QString& path : candidates())
        if (QFileInfo::exists(path)) return path;
    return QString();
}

QString SettingsFiles::userCopyPath() const {
    return settingsFileIn(m_folders.user.isEmpty() ? m_folders.program : m_folders.user);
}

QString SettingsFiles::storePath() const {
    const QString read = readPath();
    // A read file that cannot be written, or no read file at all, sends the value to the user's
    // copy.
    return !read.isEmpty() && m_canWrite(read) ? read : userCopyPath();
}

QString SettingsFiles::storedValuesPath() const {
    const QString store = storePath();
    // Until the first store creates the user's copy, values come from the file read.
    return QFileInfo::exists(store) ? store : readPath();
}

QString SettingsFiles::settingPlace() const {
    const QString read = readPath();
    return read.isEmpty() ? storePath() : read;
}

bool SettingsFiles::store(const QString& key, const QString& value) const {
    const QString target = storePath();
    const QString read = readPath();
    if (!QFileInfo::exists(target)) {
        // Only the first store creates the target: its folder is made, and the file read is copied
        // into it so its other settings survive.
        if (!QDir().mkpath(QFileInfo(target).absolutePath())) return false;
        if (!read.isEmpty() && !copyContents(read, target)) return false;
    }
    platform::IniFile file(target);
    file.WriteString(QString::fromLatin1(settings::Section), key, value);
    return file.save();
}
