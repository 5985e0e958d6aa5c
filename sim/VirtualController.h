#pragma once

#include "sim/VirtualDevice.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace sim {

class VirtualBootloader;

constexpr std::uint16_t VirtualControllerVendorId = 0x1209;
constexpr std::uint16_t VirtualControllerProductId = 0x0036;

// The board's command codes. The firmware keeps its own copy; it shares no headers with the host.
enum BoardCommand : std::uint8_t {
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

// One frame of the board's protocol: FF FF code n payload FE on the wire.
struct Frame {
    std::uint8_t code = 0;
    Bytes payload;

    bool operator==(const Frame&) const = default;
};

constexpr int InputReportDataBytes = 64;

// The frame's bytes as they go over the wire.
Bytes encodeFrame(const Frame& frame);

// The frame at the start of `bytes`, if a whole one is there (sync pair, header, payload and
// end marker). Returns false otherwise.
bool decodeFrame(const Bytes& bytes, Frame* frame);

// The controller board's firmware as the host sees it over USB: it answers every request with
// input reports of 64 data bytes, each holding one reply frame at its start, zero filled.
class VirtualController : public VirtualDevice,
                          public std::enable_shared_from_this<VirtualController> {
public:
    // What the board says about itself.
    struct Identity {
        std::uint16_t vendorId = VirtualControllerVendorId;
        std::uint16_t productId = VirtualControllerProductId;
        std::string productName = "Vorel Controller 1 (virtual)";
        std::string boardType = "Vorel Ctrl 1";
        std::string serialNumber = "VD000001";
        std::uint8_t firmwareMajor = 1;
        std::uint8_t firmwareMinor = 0;
        std::uint8_t apiLevelUsb = 3;
        std::uint8_t apiLevelBtle = 0;
    };

    // Frames picked out by their code and their place among the frames of that code the board
    // has been offered (write failures included): the `first`-th, counted from 1, and the
    // `count` - 1 after it. `first` 0 picks none.
    struct Chosen {
        std::uint8_t code = 0;
        int first = 0;
        int count = 1;

        bool picks(std::uint8_t frameCode, int offer) const {
            return first > 0 && frameCode == code && offer >= first && offer < first + count;
        }
    };

    // Misbehaviour switched on by tests; everything is off by default.
    struct Faults {
        bool silent = false;        // takes every command, answers none
        int replyDelayMs = 0;       // answers this much later than the wire alone would
        bool nakAll = false;        // cmdNAK wherever cmdACK would go out
        int dropNextReplies = 0;    // this many requests that call for an answer get none
        bool splitFrames = false;   // every reply frame straddles two reports
        std::string textBefore;     // a text report (say "OK\r") ahead of every reply
        int unplugAfterReports = 0; // goes away after taking this many reports (0: never)
        bool failWrites = false;    // every write fails; nothing is taken
        Chosen heldReply;           // the replies to these frames go out heldReplyMs late
        int heldReplyMs = 0;
        Chosen lostReply;   // these frames are taken and acted on, but their replies never go out
        Chosen failedWrite; // the writes of these frames fail; nothing of them is taken
        std::optional<std::uint32_t> refusedValue; // storing this control value gets cmdNAK
        bool storesTwice = false; // every acknowledged control value goes into the memory twice
        // Reply frames that never arrive, by their number among the frames the board has sent
        // (replyFramesSent, counted from 1): a report lost on the way, the others still come.
        std::vector<int> lostReplyFrames;
        // Reply frames that arrive twice, by the same numbers: a report delivered twice.
        std::vector<int> doubledReplyFrames;
        // A script read back holds this value after the stored ones, as a board holding more
        // than was stored would send it.
        std::optional<std::uint32_t> extraScriptValue;
        // With the next request taken, the board starts sending `count` frames of `code` and
        // `payload`, `everyMs` apart, answering nothing (a chattering board).
        struct Chatter {
            std::uint8_t code = 0;
            int everyMs = 0;
            int count = 0;
            Bytes payload{0x00};
        } chatter;
    };

    VirtualController();

    std::uint16_t vendorId() const override { return identity.vendorId; }
    std::uint16_t productId() const override { return identity.productId; }
    std::string productName() const override { return identity.productName; }
    Response receiveReport(const Bytes& report) override;

    Identity identity;
    Faults faults;
    std::size_t scriptCapacity = 60; // control values the script memory holds
    int flashDumpReplies = 4;        // 16-byte replies sent for one cmdFlashDump

    // Everything the board has been told, oldest first.
    std::vector<Frame> received;
    int reportsReceived = 0;
    int replyFramesSent = 0; // lost ones included

    // Outputs as last set. The host sends every motor command with motor ID 0 and tells the
    // motors apart by bit position (direction 0x01 << n-1, run 0x10 << n-1), so the board keeps
    // the value byte of the last cmdMotor. Then each LED's value (1 off, 2 on) and the flashing
    // and pulsing pattern pairs.
    std::uint8_t motorByte = 0;
    std::array<std::uint8_t, 4> leds{};
    std::array<std::uint8_t, 2> ledFlashing{};
    std::array<std::uint8_t, 2> ledPulsing{};

    std::vector<std::uint32_t> script;
    bool scriptStarted = false; // cmdScriptStart came after the last cmdScriptInit

    // The board's serial flash: erased (0xFF) apart from the serial number it keeps.
    Bytes flash;
    static constexpr std::size_t SerialNumberFlashAddress = 0x10;

    // Set when cmdBootloaderMode has sent the board away; whoever simulates the bootloader
    // that takes its place looks here when the device detaches.
    bool bootloaderModeRequested = false;
    // The bootloader the board restarts into on cmdBootloaderMode, arriving as the board goes;
    // none: the board only goes away. It travels with the hand-over and comes back on reset,
    // so the board must be owned by a shared_ptr when this is set.
    std::shared_ptr<VirtualBootloader> bootloader;

private:
    std::array<int, 256> m_offers{}; // frames offered so far, by code
    using Replies = std::vector<Frame>;
    using Handler = Replies (VirtualController::*)(const Bytes& payload);
    static Handler handlerFor(std::uint8_t code);

    Replies ack() const;
    Replies nak() const;
    Replies getBoardType(const Bytes&);
    Replies getSerialNumber(const Bytes&);
    Replies getFirmwareVer(const Bytes&);
    Replies getAPILevel(const Bytes&);
    Replies setSerialNumber(const Bytes& payload);
    Replies flashDump(const Bytes&);
    Replies acknowledge(const Bytes&);
    Replies scriptInit(const Bytes&);
    Replies scriptStoreLine(const Bytes& payload);
    Replies scriptRetrieve(const Bytes&);
    Replies scriptStart(const Bytes&);
    Replies setMotor(const Bytes& payload);
    Replies setLED(const Bytes& payload);
    Replies setLEDFlashing(const Bytes& payload);
    Replies setLEDPulsing(const Bytes& payload);
    Replies enterBootloader(const Bytes&);
    Replies noReply(const Bytes&);

    void programSerialNumber();
    void appendReports(const Frame& frame, std::vector<Bytes>* reports) const;
};

} // namespace sim
