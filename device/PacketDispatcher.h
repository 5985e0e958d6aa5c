#pragma once

#include "device/Commands.h"

#include <QByteArray>
#include <QString>

// The pieces of the dispatcher that need no link state.
namespace dispatch {

constexpr const char* BoardTypePrefix = "Board Type: ";
constexpr const char* SerialNumberPrefix = "S/N: ";
constexpr const char* FirmwareVerPrefix = "Firmware Ver: ";
constexpr int MinimumAPILevel = 3;

// The board type text ("Board Type: " + the board's characters) to the fixture type.
TFixtureType boardTypeDecision(const QString& boardTypeText);

// One flash dump reply as its log and console line: "0020:FF FF ... " with " <----------"
// when any byte is not 0xFF.
QString flashDumpLine(quint32 address, const QByteArray& sixteenBytes);

// "ACK Received" for cmdACK, "NAK Received" for cmdNAK.
QString acknowledgementText(quint8 cmd);

// Codes that answer a request of the exchange engine (cmdFlashDump's lines answer none: a
// dump is not waited for).
bool isReply(quint8 cmd);

// Bytes ProcessPacket reads after the header for this code and length byte (payload and end
// marker); 0 for a code it does not know, whose bytes it leaves in the queue.
int bytesRead(quint8 cmd, quint8 len);

} // namespace dispatch
