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

class VirtualController;

constexpr std::uint16_t VirtualBootloaderVendorId = 0x04D8;
constexpr std::uint16_t VirtualBootloaderProductId = 0x003C;

// The bootloader's command codes, first byte of every command and reply report.
enum BootCommand : std::uint8_t {
    bootQuery = 0x02,
    bootErase = 0x04,
    bootProgram = 0x05,
    bootProgramComplete = 0x06,
    bootGetData = 0x07,
    bootReset = 0x08,
    bootExtQuery = 0x0C,
};

// Kinds of memory region the query reply lists.
enum BootRegionType : std::uint8_t {
    regionNone = 0,
    regionProgram = 1,
    regionEEPROM = 2,
    regionConfig = 3,
    regionUserID = 4,
    regionOther = 5,
};

constexpr std::size_t BootReportBytes = 64;
constexpr std::size_t BootDataFieldBytes = 58; // a report less command, address and size
constexpr std::size_t BootRegionSlots = 6;

// The board's USB HID bootloader, modelled from its report layout alone. Commands are 64-byte
// reports: command (1), little-endian address (4), size (1), data field (58). A program packet
// or a get-data reply of n bytes carries them in the last n positions of the data field.
//
// Flash is modelled per listed region: erase sets the program regions to 0xFF, programming can
// only clear bits (as flash cells do), and programmed bytes are buffered until
// bootProgramComplete writes them, so a sequence the host never completes does not reach flash.
// Get-data reads through the table pointer, as a PIC18 does: program memory, the user ID and the
// configuration words answer; the data EEPROM lies outside that space, so a read of a listed
// EEPROM region is answered with no bytes.
// Reset sends the bootloader away; the controller it was entered from comes back in its place.
class VirtualBootloader : public VirtualDevice,
                          public std::enable_shared_from_this<VirtualBootloader> {
public:
    struct Region {
        std::uint8_t type = regionNone; // as reported; values above 5 are reported as they are
        std::uint32_t start = 0;        // first address
        std::uint32_t length = 0;       // in addresses
    };

    // What the bootloader reports about itself. Regions beyond the six slots are not reported.
    struct Identity {
        std::string productName = "Bootloader (virtual)";
        std::uint8_t packetSize = BootDataFieldBytes;
        std::uint8_t bytesPerAddress = 1;
        std::vector<Region> regions = {{regionProgram, 0x1000, 0x7000},
                                       {regionConfig, 0x300000, 14}};
        std::uint8_t versionFlag = 0x02;
        std::uint16_t bootloaderSize = 0x1000;
        std::uint16_t applicationVersion = 0x0100;
        std::uint32_t signatureAddress = 0x1006;
        std::uint16_t signatureValue = 0x600D;
        std::uint32_t erasePageSize = 64;
        // Low and high mask of configuration words 1 to 7.
        std::array<std::array<std::uint8_t, 2>, 7> configMasks = {{{0x3F, 0xCF},
                                                                   {0x1F, 0x3F},
                                                                   {0x00, 0x87},
                                                                   {0xE5, 0x00},
                                                                   {0x0F, 0xC0},
                                                                   {0x0F, 0xE0},
                                                                   {0x0F, 0x40}}};
    };

    // Where an unplug fault strikes.
    enum class Phase { None, Erase, Programming, Reading };

    // Misbehaviour switched on by tests; everything is off by default.
    struct Faults {
        bool silent = false;  // takes every command, answers none
        int replyDelayMs = 0; // answers this much later than the wire alone would
        // The write of this command fails and nothing is taken; with an address, only the write
        // to that address.
        std::optional<std::uint8_t> failCommand;
        std::optional<std::uint32_t> failAddress;
        // Goes away without answering while in `unplugIn`: on the erase command (half the
        // program memory erased), or on the n-th program or get-data report of a sequence.
        Phase unplugIn = Phase::None;
        int unplugAfterReports = 1;
        // Get-data replies carry at most this many bytes (0: none), fewer than asked for; with
        // getDataBytesFrom, only the replies to reads of that address and above.
        std::optional<std::uint8_t> getDataBytes;
        std::optional<std::uint32_t> getDataBytesFrom;
        std::optional<std::uint8_t> replyCode;    // replies start with this byte instead
        std::optional<std::uint8_t> replyCodeFor; // with replyCode: only replies to this command
        std::optional<std::uint32_t> programLengthSaid; // the program region's reported length
        // A query reply nobody asked for, listing `programLength` for the program region, goes
        // out ahead of the reply to the `atRead`-th get-data of a sequence.
        struct StrayQuery {
            int atRead = 1;
            std::uint32_t programLength = 0;
        };
        std::optional<StrayQuery> strayQueryDuringRead;
        // The reply to the get-data of this address is held back (once) and goes out ahead of
        // the next reply the bootloader sends.
        std::optional<std::uint32_t> holdGetDataAt;
        // Flash bytes that read back with their lowest bit flipped.
        std::vector<std::uint32_t> corruptAddresses;
    };

    // One command as taken.
    struct Command {
        std::uint8_t code = 0;
        std::uint32_t address = 0;
        std::uint8_t size = 0;

        bool operator==(const Command&) const = default;
    };

    VirtualBootloader();

    std::uint16_t vendorId() const override { return VirtualBootloaderVendorId; }
    std::uint16_t productId() const override { return VirtualBootloaderProductId; }
    std::string productName() const override { return identity.productName; }
    Response receiveReport(const Bytes& report) override;

    // Rebuilds the flash for the regions in `identity` (all 0xFF). Call after changing them.
    void resetFlash();
    // The flash bytes of `count` addresses from `address`; 0xFF outside every region.
    Bytes read(std::uint32_t address, std::size_t count) const;
    // Puts bytes into flash as if they had been programmed long ago (no erase needed).
    void preload(std::uint32_t address, const Bytes& bytes);

    Identity identity;
    Faults faults;
    // Added to the first reply after an erase: the time a real erase keeps the chip busy.
    int eraseBusyMs = 0;

    // The controller that comes back on reset. Set by the controller when it hands over; the
    // bootloader holds it while it stands in for it.
    std::shared_ptr<VirtualController> application;

    std::vector<Command> received; // every command taken, oldest first
    int erases = 0;
    int programCompletes = 0;
    bool resetRequested = false;

private:
    struct Flash {
        std::uint8_t type;
        std::uint32_t start;
        Bytes bytes; // bytesPerAddress bytes per address
    };
    struct PendingByte {
        std::uint32_t address;
        std::size_t byteInAddress;
        std::uint8_t value;
    };

    std::uint8_t* locate(std::uint32_t address, std::size_t byteInAddress);
    const std::uint8_t* locate(std::uint32_t address, std::size_t byteInAddress) const;
    Bytes reply(std::uint8_t code) const;
    Bytes queryReply(std::optional<std::uint32_t> programLength) const;
    Bytes extQueryReply() const;
    Bytes getDataReply(std::uint32_t address, std::size_t size) const;
    void erase(bool halfOnly);
    void takeProgramPacket(const Bytes& report, std::uint32_t address, std::size_t size);
    void completeProgramming();
    bool unplugsNow(Phase phase);
    Response handOverToApplication();

    std::vector<Flash> m_flash;
    std::vector<PendingByte> m_pending;
    Phase m_phase = Phase::None;
    int m_phaseReports = 0;
    bool m_erasedSinceReply = false;
    std::optional<Bytes> m_heldReply; // see Faults::holdGetDataAt
};

} // namespace sim
