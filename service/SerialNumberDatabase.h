#pragma once

#include <QString>

// "SerialNumberList.INI" beside the program: section "Fennix" holds "Header" (only read) and
// "Next", the next number to hand out; section "FX-Assigned" holds one empty key per number
// handed out. A number once handed out is never handed out again.
class SerialNumberDatabase {
public:
    static constexpr const char* FileName = "SerialNumberList.INI";
    static constexpr const char* DefaultHeader = "MM0";
    static constexpr int DefaultNext = 90001;
    static constexpr int SerialNumberLength = 8;

    explicit SerialNumberDatabase(QString path) : m_path(std::move(path)) {}
    const QString& path() const { return m_path; }

    struct Result {
        QString serialNumber; // set on success
        QString error;        // set on failure; nothing was used up
        bool ok() const { return error.isEmpty(); }
    };

    // Takes the next number: composes header + number, refuses one that is not exactly 8
    // characters ("Serial Number is not correct format"), then advances "Next" and records the
    // number in one atomic write ("Unable to write to <path>" when that fails).
    Result GetSNFromDatabase();

private:
    QString m_path;
};
