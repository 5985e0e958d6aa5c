#pragma once

#include "firmware/MemoryImage.h"

#include <QString>
#include <QStringList>

#include <vector>

// Where an imported file's data lies, measured against the memory ranges the bootloader
// reported on connecting. Program checks it before anything is erased:
// - no data byte in the program range: the file is refused, nothing is erased;
// - data bytes in the program range, and some outside every reported range ("skipped"): the
//   device cannot take those, so the user is asked first (the command line refuses unless told);
// - otherwise the file fits. Bytes in a reported EEPROM, configuration, user ID or other range
//   are not skipped, but only the program range is programmed: the board keeps its own bytes
//   there, and the file's are named ("kept").
struct FileFit {
    enum class Verdict { Fits, NoProgramData, SkipsBytes };

    // A range the bootloader reported, device addresses.
    struct Reported {
        quint8 kind = MemNone; // a MemRangeType value
        quint32 start = 0;
        quint32 end = 0; // one past its last address
    };
    // The file's bytes in one reported range other than the program range.
    struct Kept {
        quint8 kind = MemNone;
        quint64 bytes = 0;
        quint64 lowest = 0;
        quint64 highest = 0;
    };

    bool hasProgramRange = false;
    quint32 programStart = 0; // the reported program range, device addresses
    quint32 programEnd = 0;   // one past its last address
    quint64 programBytes = 0; // data bytes of the file in the program range
    quint64 skippedBytes = 0; // data bytes outside every reported range
    quint64 lowestSkipped = 0;
    quint64 highestSkipped = 0;
    std::vector<Reported> reported; // in ascending order of address
    std::vector<Kept> kept;         // in the order of `reported`; only ranges the file touches

    Verdict verdict() const;
};

// Measures `image.FileData` against `reported`, the ranges of the connection's query reply
// (empty entries are ignored; a range holds the HEX addresses whose device address, the HEX
// address divided by the image's bytes per address for its kind, lies in it).
FileFit CheckFileFit(const MemoryImage& image, const std::vector<MemoryRangeRec>& reported);

namespace file_fit {
// "configuration memory 00300000-0030000D": a range of device addresses, `end` one past its last.
QString memoryText(quint8 kind, quint32 start, quint32 end);
// "Skipped 4096 bytes the device cannot take, from address 00000000 to 00000FFF" (one byte: "at
// address ..."); empty when nothing is skipped.
QString skippedLine(const FileFit& fit);
// Why a file is refused, where its data lies and what the bootloader reported, in one line:
// "The file has no data in the program range 00001000-00007FFF; its data lies at
// 00000000-00000FFF and 00300000-0030000D. The bootloader reported program memory
// 00001000-00007FFF and configuration memory 00300000-0030000D. It was not programmed."
// With bytes skipped (the question cancelled, or not asked) it begins "The file was not
// programmed: 256 bytes lie outside every memory range the bootloader reported, from address
// ... to ...; its data lies at ...".
QString refusedLine(const FileFit& fit, const AddressSpans& fileData);
// The question before the erase when bytes are skipped: how many, the lowest and highest.
QString skippedQuestion(const FileFit& fit);
// One line per reported range other than the program range that the file has bytes in: "14
// configuration bytes 00300000-0030000D are not programmed: the board keeps its own".
QStringList keptLines(const FileFit& fit);
} // namespace file_fit
