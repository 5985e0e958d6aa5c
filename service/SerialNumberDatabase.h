#pragma once

#include <QString>

// The serial-number database, one file for everyone on the machine: "SerialNumberList.INI"
// beside the program, or the file that the setting "Serial Number Database" names. Section
// "Fennix" holds "Header" (only read) and "Next", the next number to hand out; section
// "FX-Assigned" holds one empty key per number handed out. A number once handed out is never
// handed out again, also when several program instances or users share the file: each takes a
// lock file beside it ("SerialNumberList.INI.lock") for the whole read-modify-write. Where the
// file cannot be written, no number is handed out; no other file ever stands in for it.
class SerialNumberDatabase {
public:
    static constexpr const char* FileName = "SerialNumberList.INI";
    static constexpr const char* DefaultHeader = "MM0";
    static constexpr int DefaultNext = 90001;
    static constexpr int SerialNumberLength = 8;
    // How long a number waits for another instance to finish with the file.
    static constexpr int DefaultLockWaitMs = 5000;

    // `settingsFile` is where the setting "Serial Number Database" would go; a refusal to use an
    // unwritable database names it.
    explicit SerialNumberDatabase(QString path, int lockWaitMs = DefaultLockWaitMs,
                                  QString settingsFile = QString())
        : m_path(std::move(path)), m_lockWaitMs(lockWaitMs),
          m_settingsFile(std::move(settingsFile)) {}
    const QString& path() const { return m_path; }
    QString lockPath() const { return m_path + QStringLiteral(".lock"); }

    struct Result {
        QString serialNumber; // set on success
        QString error;        // set on failure; nothing was used up
        bool ok() const { return error.isEmpty(); }
    };

    // Takes the next number under the lock: refuses a "Header" that cannot be recorded as a key
    // of the file, composes header + number, refuses one that is not exactly 8 characters
    // ("Serial Number is not correct format: ..." with the header, "Next" and what to change),
    // then advances "Next" and records the number in one atomic write. A file that cannot be
    // written there is refused with "Unable to write to <path>" and the setting that names
    // another. When the lock stays taken for the wait, nothing is read or written and the error
    // names the file.
    Result GetSNFromDatabase();

    // Whether GetSNFromDatabase could write the file as far as its place goes: its folder takes
    // the lock file and the new file, and the file, when there, can be read and replaced. Empty
    // when it can; otherwise the refusal GetSNFromDatabase would give. A bench asks before its
    // first board, so that it refuses once instead of failing every board.
    QString placeProblem() const;

    // Whether `header` followed by digits can be written as a key of the file and read back as
    // the same key. A header starting with "[" or ";", containing "=", "#", a line break or
    // other control character, or with spaces at its start is refused.
    static bool isRecordableHeader(const QString& header);

private:
    Result takeNumber(const QString& fullPath);
    QString unwritableText(const QString& fullPath) const;

    QString m_path;
    int m_lockWaitMs;
    QString m_settingsFile;
};
