#pragma once

#include "service/SerialNumberDatabase.h"

#include <QByteArray>
#include <QString>

#include <functional>

class Console;
class DeviceLink;

namespace service_text {
constexpr const char* BadSerialNumber = "Serial Number is not correct format";
constexpr const char* FlashIndexPrefix = "FlashIndex = ";
// The buttons' captions, which also name their commands in messages.
constexpr const char* SetSNCaption = "Set S/N";
constexpr const char* FlashTestCaption = "Flash Test";
constexpr const char* TestCaption = "Test #%1";
} // namespace service_text

// What the command window's buttons do. Every command goes to the active device; without one
// nothing is sent and nothing is reported. Set S/N, Flash Test and the three tests are answered
// with cmdACK or cmdNAK: they go through the link's exchange engine, one request on the wire at
// a time, and an end without an answer is said in the status bar. Flash Dump is not waited
// for: its lines are printed as they come.
class ServiceCommands {
public:
    ServiceCommands(DeviceLink& link, Console& console, SerialNumberDatabase database);

    static bool isSerialNumberFormat(const QString& text) {
        return text.size() == SerialNumberDatabase::SerialNumberLength;
    }
    // The wire form: one byte per character, the low 8 bits of its code.
    static QByteArray serialNumberPayload(const QString& serialNumber);

    struct SetResult {
        QString serialNumber; // what goes into the edit box
        QString error;        // shown in an error box; nothing was sent
        bool sent = false;    // the request went to the active device's exchange engine
    };
    // "Set S/N": a number from the database when `fromDatabase`, otherwise `editText`.
    // `acknowledged`, when given and the request was sent, learns whether the board took it.
    SetResult setSerialNumber(bool fromDatabase, const QString& editText,
                              std::function<void(bool acknowledged)> acknowledged = {});

    void flashTest(quint8 source);
    // Sets FlashIndex, writes its console line, restarts the dump addresses and asks for a dump.
    void flashDump(int spinValue, quint8 source);
    void test(int number); // 1 to 3

    quint8 FlashIndex = 0;
    SerialNumberDatabase& database() { return m_database; }

private:
    DeviceLink& m_link;
    Console& m_console;
    SerialNumberDatabase m_database;
};
