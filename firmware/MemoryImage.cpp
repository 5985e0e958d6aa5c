/*
 * Keeps the device's memory ranges, the image buffers and the mapping from HEX byte addresses to
 * image positions. SetMemoryRange fills the range table from a query reply. The buffer size is
 * derived from the first reported region, but it is at least the program range's end, so the
 * ranges should be stored before SizeBuffers runs. MaxImageSize caps every size, and a refusal
 * leaves the object unchanged. MapAddress reads the range table and the bytes-per-address
 * parameters, and it leaves its answer in BufferPtr.
 */
#include "firmware/MemoryImage.h"

#include <algorithm>

void MemoryImage::ClearMemoryRanges() {
    for (MemoryRangeRec& range : DeviceData.MemoryRanges)
        range.MemoryRange = MemNone;
}

void MemoryImage::ResetAddressParameters() {
    ProgBytesPerAddress = 1;
    EEPROMBytesPerAddress = 1;
    ConfigBytesPerAddress = 1;
    ProgBytesPerWord = 2;
}

bool MemoryImage::SetMemoryRange(quint8 type, quint32 start, quint32 length) {
    if (type < MemProgram || type > MemOther) return false;
    // The sum is taken in 64 bits so that a wrap cannot hide an oversized region: start 0xFFFFFF00
    // with length 0x200 gives 0x100000100, which is refused. An end of exactly 0xFFFFFFFF is still
    // accepted.
    const quint64 end = quint64(start) + length;
    if (end > 0xFFFFFFFFull) return false;
    MemoryRangeRec& range = DeviceData.MemoryRanges[type];
    range.MemoryRange = type;
    range.MemoryStart = start;
    range.MemoryEnd = quint32(end);
    return true;
}

namespace {
// Computed in 64 bits. For example, a first region at 0x800 of length 0x7800 gives 0x8000 + 128 =
// 32896, and a program range ending at 0x10000 raises this to 65536.
qint64 neededSize(quint32 firstStart, quint32 firstLength, quint32 programEnd) {
    return std::max<qint64>(qint64(firstStart) + firstLength + MemoryImage::ImageMargin,
                            programEnd);
}
} // namespace

qint64 MemoryImage::ImageSizeFor(quint32 firstStart, quint32 firstLength) const {
    const qint64 size = neededSize(firstStart, firstLength, ProgramRange().MemoryEnd);
    return size > MaxImageSize ? -1 : size;
}

QString MemoryImage::SizeRefusedLine(quint32 firstStart, quint32 firstLength) const {
    // Recomputes the same size as ImageSizeFor, so the line shows the number that was refused
    // rather than -1.
    return QStringLiteral("Memory ranges too large: the image would need %1 bytes, more than %2")
        .arg(neededSize(firstStart, firstLength, ProgramRange().MemoryEnd))
        .arg(MaxImageSize);
}

bool MemoryImage::SizeBuffers(quint32 firstStart, quint32 firstLength) {
    const qint64 size = ImageSizeFor(firstStart, firstLength);
    if (size < 0) return false;
    // The size is at most MaxImageSize at this point, so it fits in qint32.
    RAMBufferSize = qint32(size);
    ProgramBuffer.assign(size_t(size), 0xFF);
    ReadBackBuffer.assign(size_t(size), 0xFF);
    return true;
}

void MemoryImage::FillProgramBuffer() {
    std::fill(ProgramBuffer.begin(), ProgramBuffer.end(), 0xFF);
}

bool MemoryImage::SizeReadBackBuffer() {
    // The buffer only ever grows. A buffer that is already long enough keeps its length and its
    // bytes.
    const qint64 size = std::max<qint64>(RAMBufferSize, ProgramRange().MemoryEnd);
    if (size > MaxImageSize) return false;
    if (size_t(size) > ReadBackBuffer.size()) ReadBackBuffer.resize(size_t(size), 0x00);
    return true;
}

bool MemoryImage::BuffersCoverProgramRange() const {
    const quint32 end = ProgramRange().MemoryEnd;
    return end <= ProgramBuffer.size() && end <= ReadBackBuffer.size();
}

quint32 MemoryImage::BytesPerAddressOf(quint8 kind) const {
    switch (kind) {
    case MemProgram:
        return ProgBytesPerAddress;
    case MemEEPROM:
        return EEPROMBytesPerAddress;
    case MemConfig:
        return ConfigBytesPerAddress;
    default:
        return 1;
    }
}

bool MemoryImage::MapAddress(quint32 address) {
    // Kinds are tried in order from program memory up, and the first range that contains the
    // address decides the mapping.
    for (int kind = MemProgram; kind <= MemOther; ++kind) {
        const MemoryRangeRec& range = DeviceData.MemoryRanges[kind];
        // Other kinds and empty entries hold nothing.
        if (range.MemoryRange != MemProgram && range.MemoryRange != MemEEPROM &&
            range.MemoryRange != MemConfig)
            continue;
        const quint32 perAddress = BytesPerAddressOf(range.MemoryRange);
        if (perAddress == 0) continue; // no address can be formed
        const quint32 unit = address / perAddress;
        // MemoryEnd is one past the last address, so unit == MemoryEnd falls outside.
        if (unit < range.MemoryStart || unit >= range.MemoryEnd) continue;
        if (range.MemoryStart == 0) {
            BufferPtr = 0;
        } else {
            const quint32 base =
                range.MemoryRange == MemProgram ? range.MemoryStart : range.DataBufferPtr;
            // Example: a program range 0x800 to 0x4000 with 2 bytes per address. Address 0x1003
            // gives unit 0x801, and position 1 + 1 * 2 + 0x800 = 0x803.
            BufferPtr = address % perAddress + (unit - range.MemoryStart) * perAddress + base;
        }
        return true;
    }
    BufferPtr = 0;
    return false;
}
