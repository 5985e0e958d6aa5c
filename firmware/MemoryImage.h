#pragma once

#include "firmware/AddressSpans.h"

#include <QString>

#include <array>
#include <vector>

// The picture of the bootloader's memory that a firmware upgrade works on: the memory ranges the
// bootloader reports, the program memory image a HEX file is read into, and the read-back
// buffer a verify reads the device into.

// A growable array of bytes; both image buffers are of this type.
using ProgramDataType = std::vector<quint8>;

// Memory kinds as the bootloader's query reply numbers them.
enum MemRangeType : quint8 {
    MemNone = 0,
    MemProgram = 1,
    MemEEPROM = 2,
    MemConfig = 3,
    MemUserID = 4,
    MemOther = 5,
};
constexpr int MemRangeCount = 6; // MemNone to MemOther

enum PICFamilyType { ftUnknown = 0, ftPIC18 = 1, ftPIC24 = 2, ftPIC32 = 3, ftPIC16 = 4 };

// One memory range. `MemoryRange` 0 marks an empty entry.
struct MemoryRangeRec {
    quint8 MemoryRange = MemNone; // a MemRangeType value
    quint32 MemoryStart = 0;      // first device address
    quint32 MemoryEnd = 0;        // one past the last device address
    quint32 DataBufSize = 0;      // unused
    quint32 DataBufferPtr = 0;    // offset added when EEPROM and config addresses are mapped
    ProgramDataType DataBuffer;   // unused

    bool operator==(const MemoryRangeRec&) const = default;
};

// What is known of the attached bootloader.
struct DeviceDataRec {
    PICFamilyType PICFamily = ftUnknown;
    std::array<MemoryRangeRec, MemRangeCount> MemoryRanges; // indexed by MemRangeType
};

// The upgrade's memory state. One object, held by the upgrade operations and the upgrade window,
// lives for the whole run; each test makes a fresh one.
class MemoryImage {
public:
    // No image is ever larger than this; a bootloader reporting a range that would need more is
    // refused rather than allocated.
    static constexpr qint64 MaxImageSize = 16 * 1024 * 1024;
    // Bytes added after the end of the first reported range when the image is sized.
    static constexpr qint64 ImageMargin = 128;

    DeviceDataRec DeviceData;
    ProgramDataType ProgramBuffer;  // the image a HEX file is read into, indexed by position
    ProgramDataType ReadBackBuffer; // what a verify read from the device
    qint32 RAMBufferSize = 0;       // length of the buffers; 0 until the first connection

    quint16 ProgBytesPerAddress = 1;
    quint16 EEPROMBytesPerAddress = 1;
    quint16 ConfigBytesPerAddress = 1;
    quint16 ProgBytesPerWord = 2;

    quint32 BufferPtr = 0; // the image position the last MapAddress produced

    // Every HEX byte address the last imported file held data at, whether the image took the
    // byte or not: what the file was built for, measured against the ranges before programming.
    AddressSpans FileData;

    // When the upgrade window is created: all six entries become empty.
    void ClearMemoryRanges();

    // Each time the upgrade window is shown: one byte per address, two bytes per program word.
    void ResetAddressParameters();

    // A region of a query reply: entry `type` gets the kind, start and start + length. Types
    // outside 1 to 5 are not stored, and neither is a region whose end would pass 4 GiB (its
    // end cannot be stated); both return false and leave the entries as they were.
    bool SetMemoryRange(quint8 type, quint32 start, quint32 length);

    // The program range (the MemProgram entry).
    const MemoryRangeRec& ProgramRange() const { return DeviceData.MemoryRanges[MemProgram]; }

    // Image length for a connection whose query reply lists `firstStart` and `firstLength` as
    // its first region: their sum plus ImageMargin, and at least the end of the program range
    // so that every program byte has a place. -1 when that is above MaxImageSize.
    qint64 ImageSizeFor(quint32 firstStart, quint32 firstLength) const;

    // After a connection: sets RAMBufferSize to ImageSizeFor() and gives both buffers that
    // length, all 0xFF. False, with nothing changed, when the size is refused.
    bool SizeBuffers(quint32 firstStart, quint32 firstLength);

    // The console line that says why SizeBuffers refused these values.
    QString SizeRefusedLine(quint32 firstStart, quint32 firstLength) const;

    // At the start of each import: every byte of ProgramBuffer becomes 0xFF.
    void FillProgramBuffer();

    // Before a read of the device: ReadBackBuffer grows to cover the whole program range (and at
    // least RAMBufferSize), keeping its bytes; the positions added hold 0x00. False, with
    // nothing changed, when that would pass MaxImageSize.
    bool SizeReadBackBuffer();

    // Whether both buffers hold a byte for every address of the program range.
    bool BuffersCoverProgramRange() const;

    // HEX bytes per device address in an entry of `kind`: the parameters above for program,
    // EEPROM and configuration memory, 1 for the other kinds.
    quint32 BytesPerAddressOf(quint8 kind) const;

    // Maps a HEX byte address to its image position: true when a program, EEPROM or
    // configuration range contains it. Sets BufferPtr to the position (0 when not contained).
    bool MapAddress(quint32 address);
};
