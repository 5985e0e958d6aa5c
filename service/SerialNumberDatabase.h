#pragma once

#include <QString>

// "SerialNumberList.INI" beside the program: section "Fennix" holds "Header" (only read) and
// "Next", the next number to hand out; section "FX-Assigned" holds one empty key per number
// handed out. A number once handed out is never handed out again, also when several program
// instances share the file: each takes a lock file beside it ("SerialNumberList.INI.lock")
// for the whole read-modify-write.
class SerialNumberDatabase {
public:
    static constexpr const char* FileName = "SerialNumberList.INI";
    static constexpr const char* DefaultHeader = "MM0";
    static constexpr int DefaultNext = 90001;
    static constexpr int SerialNumberLength = 8;
    // How long a number waits for another instance to finish with the file.
    static constexpr int DefaultLockWaitMs = 5000;

    explicit SerialNumberDatabase(QString path, int lockWaitMs = DefaultLockWaitMs)
        : m_path(std::move(path)), m_lockWaitMs(lockWaitMs) {}
    const QString& path() const { return m_path; }
    QString lockPath() const { return m_path + QStringLiteral(".lock"); }

    struct Result {
        QString serialNumber; // set on success
        QString error;        // set on failure; nothing was used up
        bool ok() const { return error.isEmpty(); }
    };

    // Takes the next number under the lock: refuses a "Header" that cannot be recorded as a key
    // of the file, composes header + number, refuses one that is not exactly 8 characters
    // ("Serial Number is not correct format"), then advances "Next" and records the number in
    // one atomic write ("Unable to write to <path>" when that fails). When the lock stays taken
    // for the wait, nothing is read or written and the error names the file.
    Result GetSNFromDatabase();

    // Whether `header` followed by digits can be written as a key of the file and read back as
    // the same key. A header starting with "[" or ";", containing "=", "#", a line break or
    // other control character, or with spaces at its start is refused.
    static bool isRecordableHeader(const QString& header);

private:
    Result takeNumber(const QString& fullPath);

    QString m_path;
    int m_lockWaitMs;
};
