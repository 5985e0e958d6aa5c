/*
 * Simulates the board's HID bootloader for tests. receiveReport strips the report ID, pads the
 * report to 64 bytes, decodes command, address and size, and passes them to handlers that either
 * build reply reports or change the modelled flash. The flash is a list of byte buffers that
 * resetFlash builds from the regions in identity; locate maps an address and a byte within it onto
 * them, and read, preload, getDataReply and completeProgramming all go through it. Program packets
 * wait in m_pending until bootProgramComplete ANDs them into flash; erase, reset and unplug faults
 * discard them. The faults are checked along the way to fail writes, detach in mid-phase, or
 * alter, delay, hold back or add replies.
 */
#include "sim/VirtualBootloader.h"

#include "sim/VirtualController.h"

#include <algorithm>
#include <utility>

namespace sim {

namespace {

// A written report must start with this ID; one with any other first byte passes the write-fault
// check and is then dropped without a record or a reply.
constexpr std::uint8_t ReportId = 0x00;
// Offsets in a report without its report ID.
constexpr std::size_t CommandOffset = 0;
constexpr std::size_t AddressOffset = 1;
constexpr std::size_t SizeOffset = 5;
// Query reply slots: type (1), start (4), length (4) from byte 3, so six slots end at byte 57,
// where the version flag sits.
constexpr std::size_t FirstRegionOffset = 3;
constexpr std::size_t RegionBytes = 9;
constexpr std::size_t VersionFlagOffset = 57;
// Two bytes per configuration word from byte 15, so seven words reach byte 28.
constexpr std::size_t ConfigMasksOffset = 15;
// Regions larger than this are reported but not modelled: no bootloader of this kind has them.
constexpr std::uint64_t LargestModelledRegion = 16u << 20;

// Least significant byte first: bytes 00 10 00 00 read as 0x1000.
std::uint32_t readLE32(const Bytes& bytes, std::size_t offset) {
    return std::uint32_t(bytes[offset]) | std::uint32_t(bytes[offset + 1]) << 8 |
           std::uint32_t(bytes[offset + 2]) << 16 | std::uint32_t(bytes[offset + 3]) << 24;
}

// Writes the low `width` bytes of `value`, least significant first; higher bytes are dropped.
void putLE(Bytes& bytes, std::size_t offset, std::uint32_t value, std::size_t width) {
    for (std::size_t i = 0; i < width; ++i)
        bytes[offset + i] = std::uint8_t(value >> (8 * i));
}

// Regions failing this are still listed in the query reply, but they hold no buffer, read as 0xFF
// and take no writes. The default program region (0x1000, 0x7000 addresses, 1 byte each) gives a
// 28 KiB buffer.
bool isModelled(const VirtualBootloader::Region& region, std::uint8_t bytesPerAddress) {
    const std::uint64_t end = std::uint64_t(region.start) + region.length;
    return region.type >= regionProgram && region.type <= regionOther && region.length > 0 &&
           end <= 0x100000000ull &&
           std::uint64_t(region.length) * bytesPerAddress <= LargestModelledRegion;
}

} // namespace

VirtualBootloader::VirtualBootloader() {
    resetFlash();
}

void VirtualBootloader::resetFlash() {
    m_flash.clear();
    m_pending.clear();
    // A bytesPerAddress of 0 is treated as 1 so that buffers and address arithmetic never have
    // zero width.
    const std::uint8_t width = std::max<std::uint8_t>(identity.bytesPerAddress, 1);
    for (const Region& region : identity.regions)
        if (isModelled(region, width))
            m_flash.push_back(
                {region.type, region.start, Bytes(std::size_t(region.length) * width, 0xFF)});
}

// Shares the search with the const overload; the cast is sound because m_flash belongs to this
// non-const object.
std::uint8_t* VirtualBootloader::locate(std::uint32_t address, std::size_t byteInAddress) {
    return const_cast<std::uint8_t*>(std::as_const(*this).locate(address, byteInAddress));
}

const std::uint8_t* VirtualBootloader::locate(std::uint32_t address,
                                              std::size_t byteInAddress) const {
    const std::size_t width = std::max<std::uint8_t>(identity.bytesPerAddress, 1);
    for (const Flash& flash : m_flash) {
        if (address < flash.start) continue;
        // Start 0x1000, width 2, address 0x1003, byte 1 gives position 7. The first buffer that
        // holds the position wins, so where regions overlap, the one listed earlier answers.
        const std::size_t position = std::size_t(address - flash.start) * width + byteInAddress;
        if (position < flash.bytes.size()) return &flash.bytes[position];
    }
    return nullptr;
}

Bytes VirtualBootloader::read(std::uint32_t address, std::size_t count) const {
    const std::size_t width = std::max<std::uint8_t>(identity.bytesPerAddress, 1);
    Bytes bytes;
    // `count` is in addresses: count 3 at width 2 yields 6 bytes, byte i coming from address + i /
    // 2.
    for (std::size_t i = 0; i < count * width; ++i) {
        const std::uint8_t* cell = locate(std::uint32_t(address + i / width), i % width);
        bytes.push_back(cell ? *cell : 0xFF);
    }
    return bytes;
}

void VirtualBootloader::preload(std::uint32_t address, const Bytes& bytes) {
    const std::size_t width = std::max<std::uint8_t>(identity.bytesPerAddress, 1);
    for (std::size_t i = 0; i < bytes.size(); ++i)
        if (std::uint8_t* cell = locate(std::uint32_t(address + i / width), i % width))
            *cell = bytes[i];
}

Response VirtualBootloader::receiveReport(const Bytes& written) {
    Response response;
    // The host pads to the output report length; read what is missing as zeros.
    Bytes report(written.begin() + std::min<std::ptrdiff_t>(1, std::ssize(written)), written.end());
    report.resize(BootReportBytes, 0);
    const Command command{report[CommandOffset], readLE32(report, AddressOffset),
                          report[SizeOffset]};
    // Decided before the ID check, so a failed write leaves no record in `received` and no other
    // change.
    if (faults.failCommand == command.code &&
        (!faults.failAddress || *faults.failAddress == command.address)) {
        response.writeFails = true;
        return response;
    }
    if (written.empty() || written[0] != ReportId) return response;
    received.push_back(command);

    Bytes answer;
    switch (command.code) {
    case bootQuery:
        answer = queryReply(faults.programLengthSaid);
        break;
    case bootExtQuery:
        answer = extQueryReply();
        break;
    case bootErase:
        // The unplug leaves the lower half of program memory erased and no reply.
        if (unplugsNow(Phase::Erase)) {
            erase(true);
            response.detach = true;
            return response;
        }
        erase(false);
        break;
    case bootProgram:
        if (unplugsNow(Phase::Programming)) {
            // Buffered packets are dropped, so an interrupted sequence never reaches flash.
            m_pending.clear();
            response.detach = true;
            return response;
        }
        takeProgramPacket(report, command.address, command.size);
        break;
    case bootProgramComplete:
        if (unplugsNow(Phase::Programming)) {
            m_pending.clear();
            response.detach = true;
            return response;
        }
        completeProgramming();
        break;
    case bootGetData:
        if (unplugsNow(Phase::Reading)) {
            response.detach = true;
            return response;
        }
        answer = getDataReply(command.address, command.size);
        break;
    case bootReset:
        // Reset answers with no report and no delay.
        return handOverToApplication();
    default:
        break; // unknown commands are taken and ignored
    }
    // Erase, program, complete and unknown commands end here, as does every command when silent; a
    // held reply stays held until a later command produces an answer.
    if (answer.empty() || faults.silent) return response;
    if (faults.replyCode && (!faults.replyCodeFor || *faults.replyCodeFor == command.code))
        answer[CommandOffset] = *faults.replyCode;
    // Report order is the released held reply, then any stray query, then this command's own
    // answer.
    std::optional<Bytes> released = std::exchange(m_heldReply, std::nullopt);
    // The hold fires once because holdGetDataAt is cleared; a held answer with nothing released
    // returns no reports below.
    if (command.code == bootGetData && faults.holdGetDataAt == command.address) {
        m_heldReply = std::move(answer);
        answer.clear();
        faults.holdGetDataAt.reset();
    }
    if (released) response.reports.push_back(std::move(*released));
    if (command.code == bootGetData && faults.strayQueryDuringRead &&
        faults.strayQueryDuringRead->atRead == m_phaseReports)
        response.reports.push_back(queryReply(faults.strayQueryDuringRead->programLength));
    if (!answer.empty()) response.reports.push_back(std::move(answer));
    if (response.reports.empty()) return response;
    // The erase busy time is added only to the first reply after an erase.
    response.delayMs = faults.replyDelayMs + (m_erasedSinceReply ? eraseBusyMs : 0);
    m_erasedSinceReply = false;
    return response;
}

bool VirtualBootloader::unplugsNow(Phase phase) {
    // A change of phase restarts the count. bootProgram and bootProgramComplete share Programming,
    // so with unplugAfterReports 3 the third such report since entering the phase unplugs,
    // whichever of the two it is.
    if (phase != m_phase) {
        m_phase = phase;
        m_phaseReports = 0;
    }
    ++m_phaseReports;
    return faults.unplugIn == phase && m_phaseReports >= faults.unplugAfterReports;
}

Bytes VirtualBootloader::reply(std::uint8_t code) const {
    Bytes bytes(BootReportBytes, 0);
    bytes[CommandOffset] = code;
    return bytes;
}

Bytes VirtualBootloader::queryReply(std::optional<std::uint32_t> programLength) const {
    Bytes bytes = reply(bootQuery);
    bytes[1] = identity.packetSize;
    bytes[2] = identity.bytesPerAddress;
    const std::size_t listed = std::min(identity.regions.size(), BootRegionSlots);
    bool programLengthTold = false;
    for (std::size_t k = 0; k < listed; ++k) {
        const Region& region = identity.regions[k];
        std::uint32_t length = region.length;
        // Only the first program region gets the overridden length.
        if (region.type == regionProgram && programLength && !programLengthTold) {
            length = *programLength;
            programLengthTold = true;
        }
        const std::size_t offset = FirstRegionOffset + RegionBytes * k;
        bytes[offset] = region.type;
        putLE(bytes, offset + 1, region.start, 4);
        putLE(bytes, offset + 5, length, 4);
    }
    bytes[VersionFlagOffset] = identity.versionFlag;
    return bytes;
}

Bytes VirtualBootloader::extQueryReply() const {
    Bytes bytes = reply(bootExtQuery);
    putLE(bytes, 1, identity.bootloaderSize, 2);
    putLE(bytes, 3, identity.applicationVersion, 2);
    putLE(bytes, 5, identity.signatureAddress, 4);
    putLE(bytes, 9, identity.signatureValue, 2);
    putLE(bytes, 11, identity.erasePageSize, 4);
    for (std::size_t word = 0; word < identity.configMasks.size(); ++word) {
        bytes[ConfigMasksOffset + 2 * word] = identity.configMasks[word][0];
        bytes[ConfigMasksOffset + 2 * word + 1] = identity.configMasks[word][1];
    }
    return bytes;
}

Bytes VirtualBootloader::getDataReply(std::uint32_t address, std::size_t size) const {
    Bytes bytes = reply(bootGetData);
    putLE(bytes, AddressOffset, address, 4);
    // The field holds 58 bytes at most; the bytes fill its end.
    std::size_t count = std::min(size, BootDataFieldBytes);
    if (faults.getDataBytes && (!faults.getDataBytesFrom || address >= *faults.getDataBytesFrom))
        count = std::min<std::size_t>(count, *faults.getDataBytes);
    // A read that starts in any listed EEPROM region gets a reply with size 0.
    for (const Region& region : identity.regions)
        if (region.type == regionEEPROM && address >= region.start &&
            address - region.start < region.length)
            count = 0;
    const std::size_t width = std::max<std::uint8_t>(identity.bytesPerAddress, 1);
    // Rounds up to whole addresses: count 5 at width 2 reads 3 addresses (6 bytes), of which 5 are
    // used.
    Bytes data = read(address, (count + width - 1) / width);
    for (std::size_t i = 0; i < count; ++i)
        if (std::find(faults.corruptAddresses.begin(), faults.corruptAddresses.end(),
                      std::uint32_t(address + i / width)) != faults.corruptAddresses.end())
            data[i] ^= 0x01;
    // The bytes are right-aligned: count 4 fills report bytes 60 to 63, and count 58 fills bytes 6
    // to 63.
    bytes[SizeOffset] = std::uint8_t(count);
    std::copy_n(data.begin(), count, bytes.end() - std::ptrdiff_t(count));
    return bytes;
}

void VirtualBootloader::erase(bool halfOnly) {
    ++erases;
    m_pending.clear();
    for (Flash& flash : m_flash) {
        if (flash.type != regionProgram) continue;
        // With halfOnly, only the lower half of each program buffer is erased.
        const std::size_t count = halfOnly ? flash.bytes.size() / 2 : flash.bytes.size();
        std::fill_n(flash.bytes.begin(), count, 0xFF);
    }
    m_erasedSinceReply = true;
}

void VirtualBootloader::takeProgramPacket(const Bytes& report, std::uint32_t address,
                                          std::size_t size) {
    // A size over 58 cannot fit in the data field, so the packet is ignored and nothing is
    // buffered.
    if (size > BootDataFieldBytes) return; // cannot be in the field; a real chip takes nothing
    const std::size_t width = std::max<std::uint8_t>(identity.bytesPerAddress, 1);
    // The packet's bytes are the last `size` bytes of the report, matching the get-data layout.
    const std::size_t first = BootReportBytes - size;
    for (std::size_t i = 0; i < size; ++i)
        m_pending.push_back({std::uint32_t(address + i / width), i % width, report[first + i]});
}

void VirtualBootloader::completeProgramming() {
    ++programCompletes;
    for (const PendingByte& pending : m_pending)
        if (std::uint8_t* cell = locate(pending.address, pending.byteInAddress))
            *cell &= pending.value; // flash cells only go from 1 to 0
    m_pending.clear();
}

Response VirtualBootloader::handOverToApplication() {
    Response response;
    resetRequested = true;
    m_pending.clear();
    response.detach = true;
    if (application) {
        // The bootloader releases its hold on the controller; the controller gets a pointer back
        // to the bootloader. shared_from_this requires that this bootloader is owned by a
        // std::shared_ptr.
        std::shared_ptr<VirtualController> board = std::move(application);
        board->bootloader = shared_from_this();
        response.replacement = std::move(board);
    }
    return response;
}

} // namespace sim
