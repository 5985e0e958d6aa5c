#pragma once

#include <QtGlobal>

// The framed protocol's command set, in both directions.
enum Command : quint8 {
    cmdMotor = 0x20,
    cmdLED = 0x21,
    cmdScriptRetrieve = 0x22,
    cmdScriptStoreLine = 0x23,
    cmdScriptInit = 0x24,
    cmdScriptStart = 0x25,
    cmdLEDFlashing = 0x26,
    cmdLEDPulsing = 0x27,
    cmdBootloaderMode = 0xEC,
    cmdFactoryReset = 0xEF,
    cmdACK = 0xF0,
    cmdNAK = 0xF1,
    cmdGetAPILevel = 0xF3,
    cmdGetFirmwareVer = 0xF4,
    cmdGetSerialNumber = 0xF5,
    cmdSetSerialNumber = 0xF6,
    cmdGetBoardType = 0xF7,
    cmdFlashDump = 0xF9,
    cmdFlashTest = 0xFA,
    cmdTest1 = 0xFB,
    cmdTest2 = 0xFC,
    cmdTest3 = 0xFD,
};

// The messages the device link posts to itself and handles from the event loop.
namespace link_message {
constexpr int PacketRx = 0x0401;      // OnPacketRx
constexpr int DeviceConnect = 0x0405; // OnDeviceConnect
constexpr int TestMode = 0x0409;
constexpr int BootLoader = 0x040A;
constexpr int BootPacketRx = 0x040B;
} // namespace link_message

enum TFixtureType { ftyNONE, ftyVorel1, ftyVorel2 };
