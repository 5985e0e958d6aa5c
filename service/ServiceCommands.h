#pragma once

#include "service/SerialNumberDatabase.h"

#include <QByteArray>
#include <QString>

class Console;
class DeviceLink;

namespace service_text {
constexpr const char* BadSerialNumber = "Serial Number is not correct format";
constexpr const char* FlashIndexPrefix = "FlashIndex = ";
} // namespace service_text

// What the command window's buttons do. Every command goes to the active device; without one
// nothing is sent and nothing is reported. None of them waits for a reply.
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
        bool sent = false;    // the frame was written to the active device
    };
    // "Set S/N": a number from the database when `fromDatabase`, otherwise `editText`.
    SetResult setSerialNumber(bool fromDatabase, const QString& editText);

    void flashTest(quint8 source);
    // Sets FlashIndex, writes its console line, restarts the dump addresses and asks for a dump.
    void flashDump(int spinValue, quint8 source);
    void test(int number); // 1 to 3

    quint8 FlashIndex = 0;
    SerialNumberDatabase& database() { return m_database; }

private:
    bool send(quint8 code, const QByteArray& payload);

    DeviceLink& m_link;
    Console& m_console;
    SerialNumberDatabase m_database;
};
