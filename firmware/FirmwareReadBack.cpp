// The upgrade's read of the board into a HEX file ("Save Board Firmware As...", the command
// line's firmware read and the backup before a flash).
#include "firmware/FirmwareUpgrade.h"

#include "core/FileReplace.h"
#include "core/Prompts.h"
#include "core/SystemConventions.h"
#include "firmware/BoardMemory.h"

#include <QDir>

#include <algorithm>

namespace {

namespace text {
constexpr const char* SaveTitle = "Save Board Firmware As";
constexpr const char* SaveSuffix = "hex";
constexpr const char* NoFileSelected = "No file selected!";
constexpr const char* Reading = "Reading the board, please wait.....";
} // namespace text

} // namespace

// Adds up the sizes of the regions actually read. Declined ranges are never put in `regions`, so
// they count nothing: regions of 0x100 and 0x40 bytes give 320.
qint64 BoardMemory::byteCount() const {
    qint64 count = 0;
    for (const Region& region : regions)
        count += region.bytes.size();
    return count;
}

// Returns the bytes of the first region whose range is program memory, or an empty array when no
// such region was read.
QByteArray BoardMemory::programBytes() const {
    for (const Region& region : regions)
        if (region.range.MemoryRange == MemProgram) return region.bytes;
    return {};
}

// Each range's start is a bootloader address, so it is scaled to a HEX byte address: start 0x1000
// with 2 bytes per address becomes 0x2000. The blocks are sorted because regions are kept in read
// order (program first, then the reported order), and the file lists them in ascending address
// order.
std::vector<HexBlock> BoardMemory::hexBlocks() const {
    std::vector<HexBlock> blocks;
    for (const Region& region : regions)
        blocks.push_back({region.range.MemoryStart * quint32(bytesPerAddress), region.bytes});
    std::sort(blocks.begin(), blocks.end(),
              [](const HexBlock& a, const HexBlock& b) { return a.address < b.address; });
    return blocks;
}

void FirmwareUpgrade::saveBoardFirmwareAs() {
    // Checked before the dialog opens, so no dialog appears while another command runs;
    // saveBoardFirmware checks again through begin().
    if (refusedWhileBusy()) return;
    saveBoardFirmware(m_prompts.getSaveFileName(text::SaveTitle, openDialogFolder(),
                                                system_conventions::hexFileFilter(),
                                                text::SaveSuffix));
}

void FirmwareUpgrade::saveBoardFirmware(const QString& path) {
    if (!begin()) return;
    // Both are cleared before any early return, so after this call they describe this read only.
    m_boardRead.reset();
    m_readFailure.clear();
    if (path.isEmpty()) {
        line(text::NoFileSelected);
        end(Command::Read, false);
        return;
    }
    // This also fails when there is no connection, so every use of `m_connection` below has a
    // value.
    if (!programRangeUsable()) {
        end(Command::Read, false);
        return;
    }
    // Program memory first: a board that cannot give it has nothing worth saving.
    std::vector<MemoryRangeRec> ranges{image.ProgramRange()};
    for (const MemoryRangeRec& range : m_connection->reported)
        if (range.MemoryRange != MemProgram) ranges.push_back(range);
    // One total over all ranges lets progress run once from 0 to the end of the whole read instead
    // of restarting with each range.
    int total = 0;
    for (const MemoryRangeRec& range : ranges)
        total += boot::readPacketCount(range.MemoryStart, range.MemoryEnd, m_connection->packetSize,
                                       m_connection->bytesPerAddress);
    // Shared because the result outlives this call: each range's completion callback carries it on
    // to the next range and finally to saveRead.
    auto read = std::make_shared<BoardMemory>();
    read->path = path;
    read->bytesPerAddress = m_connection->bytesPerAddress;
    line(text::Reading);
    readRanges(read, std::move(ranges), 0, 0, total);
}

void FirmwareUpgrade::readRanges(std::shared_ptr<BoardMemory> read,
                                 std::vector<MemoryRangeRec> ranges, std::size_t index,
                                 int doneBefore, int total) {
    // The chain ends once every range has ended as read or declined; only then is the file
    // written.
    if (index == ranges.size()) return saveRead(*read);
    // Copied, because `ranges` is moved into the completion callback below.
    const MemoryRangeRec range = ranges[index];
    PICBootloader::ReadPlan plan;
    plan.start = range.MemoryStart;
    plan.end = range.MemoryEnd;
    plan.packetSize = m_connection->packetSize;
    plan.bytesPerAddress = m_connection->bytesPerAddress;
    plan.stage = boot_stage::ReadingBoard;
    plan.doneBefore = doneBefore;
    plan.total = total;
    // Only ranges other than program memory may be declined and left out of the file.
    plan.mayDecline = range.MemoryRange != MemProgram;
    const int packets =
        boot::readPacketCount(plan.start, plan.end, plan.packetSize, plan.bytesPerAddress);
    // Shared between the chunk callback, which appends in arrival order, and the completion
    // callback, which keeps the result.
    auto bytes = std::make_shared<QByteArray>();
    bootloader.ReadRange(
        plan, [bytes](quint32, const QByteArray& chunk) { bytes->append(chunk); },
        [this, read, ranges = std::move(ranges), index, range, bytes, doneBefore, packets,
         total](PICBootloader::ReadEnd ended) mutable {
            // One failed range abandons the whole read: no file is written and `m_boardRead` stays
            // empty.
            if (ended == PICBootloader::ReadEnd::Failed) {
                m_readFailure = bootloader.LastReadFailure;
                line(QStringLiteral("The board firmware was not saved."));
                end(Command::Read, false);
                return;
            }
            if (ended == PICBootloader::ReadEnd::Declined) {
                read->declined.push_back(range);
                line(QStringLiteral("The bootloader does not read back %1: it is not in the file.")
                         .arg(file_fit::memoryText(range.MemoryRange, range.MemoryStart,
                                                   range.MemoryEnd)));
            } else {
                read->regions.push_back({range, *bytes});
            }
            // The next range starts its progress where this one ended: with ranges of 40 and 8
            // packets, the second runs from 40 to 48.
            readRanges(read, std::move(ranges), index + 1, doneBefore + packets, total);
        });
}

void FirmwareUpgrade::saveRead(const BoardMemory& read) {
    const QString shown = QDir::toNativeSeparators(read.path);
    // The HEX text is built from the sorted blocks, and any write error comes back as text; an
    // empty string means the file was written.
    const QString error = replaceFileContents(read.path, intelHexText(read.hexBlocks()));
    if (!error.isEmpty()) {
        m_readFailure =
            QStringLiteral("Unable to save the board firmware in %1: %2").arg(shown, error);
        line(m_readFailure);
        end(Command::Read, false);
        return;
    }
    // Recorded only after the file is written, so boardRead() never holds a read that was not
    // saved.
    m_boardRead = read;
    line(QStringLiteral("Board firmware saved in %1 (%2 bytes read).")
             .arg(shown)
             .arg(read.byteCount()));
    end(Command::Read, true);
}
