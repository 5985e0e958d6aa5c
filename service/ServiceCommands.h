#pragma once

#include "device/DeviceLink.h"
#include "service/SerialNumberDatabase.h"

#include <QByteArray>
#include <QString>

class Console;

namespace service_text {
constexpr const char* BadSerialNumber = "Serial Number is not correct format";
constexpr const char* FlashIndexPrefix = "FlashIndex = ";
// The buttons' captions, which also name their commands in messages.
constexpr const char* SetSNCaption = "Set S/N";
constexpr const char* FlashTestCaption = "Flash Test";
constexpr const char* FlashDumpCaption = "Flash Dump";
constexpr const char* TestCaption = "Test #%1";
} // namespace service_text

// What the command window's buttons do. Every command goes to the active device at once and
// waits for nothing: not for a request on the wire, nor for an answer of its own. Without an
// active device nothing is sent and nothing is reported. The board's answers are the
// dispatcher's: "ACK Received" or "NAK Received", and the flash dump's lines as they come.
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
        // Whether the command went to the active device, or why not.
        DeviceLink::CommandSent sent = DeviceLink::CommandSent::NoBoard;
    };
    // "Set S/N": a number from the database when `fromDatabase`, otherwise `editText`. Only a
    // new connection handshake shows whether the board keeps it.
    SetResult setSerialNumber(bool fromDatabase, const QString& editText);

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
