#include "service/SerialNumberDatabase.h"

#include "core/ProgramFolders.h"
#include "core/Settings.h"
#include "platform/IniFile.h"
#include "service/ServiceCommands.h"

#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>

#include <algorithm>

namespace {
const QString NumbersSection = QStringLiteral("Fennix");
const QString AssignedSection = QStringLiteral("FX-Assigned");

// A holder writes its process into the lock file right after creating it, so a lock file that
// still names no owner after this long was left by a process that died in between. QLockFile
// itself would take it for a live lock for 30 s.
constexpr qint64 OwnerlessLockMs = 1000;
constexpr qint64 LockPollMs = 100;

bool takeLock(QLockFile& lock, const QString& lockPath, int waitMs) {
    const QDeadlineTimer deadline(waitMs);
    for (;;) {
        if (lock.tryLock(int(std::min(LockPollMs, deadline.remainingTime())))) return true;
        if (lock.error() != QLockFile::LockFailedError) return false;
        qint64 pid = 0;
        QString host;
        QString program;
        const QFileInfo file(lockPath);
        const bool ownerless =
            !lock.getLockInfo(&pid, &host, &program) && file.exists() &&
            file.lastModified().msecsTo(QDateTime::currentDateTime()) > OwnerlessLockMs;
        // Gone, the lock is free for another try at once.
        if (ownerless && QFile::remove(lockPath)) continue;
        if (deadline.hasExpired()) return false;
    }
}

} // namespace

bool SerialNumberDatabase::isRecordableHeader(const QString& header) {
    // "=" and "#" read back (SimpleIni splits at the first "=" and other INI readers end a
    // line at "#"), so they are refused by name; the rest is what SimpleIni itself cannot keep.
    const bool plainCharacters = std::none_of(header.begin(), header.end(), [](QChar c) {
        return c == QLatin1Char('=') || c == QLatin1Char('#') || c.unicode() < 0x20 ||
               c.unicode() == 0x7F;
    });
    return plainCharacters &&
           platform::IniFile::keyReadsBack(header + QString::number(DefaultNext));
}

SerialNumberDatabase::Result SerialNumberDatabase::GetSNFromDatabase() {
    const QString fullPath = QFileInfo(m_path).absoluteFilePath();
    // Two instances sharing the file must not both read the same "Next": the whole
    // read-modify-write runs under the lock.
    QLockFile lock(lockPath());
    if (!takeLock(lock, lockPath(), m_lockWaitMs)) {
        // A lock file that cannot be created means a folder that cannot be written to.
        if (lock.error() != QLockFile::LockFailedError)
            return {QString(), unwritableText(fullPath)};
        return {QString(),
                QStringLiteral("Unable to use %1: another program keeps it locked (%2). "
                               "No serial number was used.")
                    .arg(QDir::toNativeSeparators(fullPath),
                         QDir::toNativeSeparators(QFileInfo(lockPath()).absoluteFilePath()))};
    }
    return takeNumber(fullPath);
}

QString SerialNumberDatabase::placeProblem() const {
    const QFileInfo file(m_path);
    const QString fullPath = file.absoluteFilePath();
    if (file.exists() && (!file.isFile() || !file.isReadable()))
        return QStringLiteral("Unable to read %1").arg(fullPath);
    if (!program_folders::canReplaceFile(fullPath)) return unwritableText(fullPath);
    return {};
}

SerialNumberDatabase::Result SerialNumberDatabase::takeNumber(const QString& fullPath) {
    platform::IniFile ini(m_path);
    // Saving over a database that could not be read would lose the numbers recorded in it.
    if (!ini.readable())
        return {QString(),
                QStringLiteral("Unable to read %1").arg(QDir::toNativeSeparators(fullPath))};

    const QString header = ini.ReadString(NumbersSection, QStringLiteral("Header"), DefaultHeader);
    // A number whose record cannot be read back would be invisible to the passing-over below
    // and could be handed out again.
    if (!isRecordableHeader(header))
        return {QString(),
                QStringLiteral("The Header \"%1\" in %2 cannot be recorded as a key of the file "
                               "(it starts with [ or ; or holds =, # or a control character). "
                               "No serial number was used.")
                    .arg(header, QDir::toNativeSeparators(fullPath))};

    bool isNumber = false;
    int next = ini.ReadString(NumbersSection, QStringLiteral("Next"), QString()).toInt(&isNumber);
    if (!isNumber) next = DefaultNext;

    // A number already on record (after a hand-edited "Next") is passed over, never repeated.
    QString serialNumber = header + QString::number(next);
    while (ini.KeyExists(AssignedSection, serialNumber) &&
           serialNumber.size() == SerialNumberLength)
        serialNumber = header + QString::number(++next);

    // Checked before anything is used up: a number of another length has no wire form, and
    // cutting it to 8 characters would give two boards the same serial number. Every later
    // number is at least as long, so nothing more can be handed out until the file changes.
    if (serialNumber.size() != SerialNumberLength)
        return {QString(),
                QStringLiteral("%1: the Header \"%2\" and the number %3 make %4, %5 than %6 "
                               "characters. No serial number can be handed out until the Header "
                               "or Next in [%7] of %8 is changed.")
                    .arg(QLatin1String(service_text::BadSerialNumber), header,
                         QString::number(next), serialNumber,
                         serialNumber.size() > SerialNumberLength ? QStringLiteral("longer")
                                                                  : QStringLiteral("shorter"))
                    .arg(SerialNumberLength)
                    .arg(NumbersSection, QDir::toNativeSeparators(fullPath))};

    // "Next" and the record reach the file together, atomically: either both or neither.
    ini.WriteString(NumbersSection, QStringLiteral("Next"), QString::number(next + 1));
    ini.WriteString(AssignedSection, serialNumber, QString());
    if (!ini.save()) return {QString(), unwritableText(fullPath)};
    return {serialNumber, QString()};
}

QString SerialNumberDatabase::unwritableText(const QString& fullPath) const {
    // Every user who assigns numbers must write the one file; a copy of their own would hand
    // out the same numbers again.
    const QString settingsFile =
        m_settingsFile.isEmpty() ? QString::fromLatin1(settings::FileName) : m_settingsFile;
    return QStringLiteral("Unable to write to %1. Make it writable for everyone who assigns "
                          "serial numbers, or name another file with the setting \"%2\" in [%3] "
                          "of %4. No serial number was used.")
        .arg(QDir::toNativeSeparators(fullPath), QLatin1String(settings::SerialNumberDatabaseKey),
             QLatin1String(settings::Section), settingsFile);
}
