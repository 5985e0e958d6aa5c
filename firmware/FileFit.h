#pragma once

#include "firmware/MemoryImage.h"

#include <QString>

#include <vector>

// Where an imported file's data lies, measured against the memory ranges the bootloader
// reported on connecting. Program checks it before anything is erased:
// - no data byte in the program range: the file is refused, nothing is erased;
// - data bytes in the program range, and some outside every reported range ("skipped"): the
//   device cannot take those, so the user is asked first (the command line refuses unless told);
// - otherwise the file fits. Bytes in a reported EEPROM, configuration, user ID or other range
//   are not skipped: they count as taken, though only the program range is programmed.
struct FileFit {
    enum class Verdict { Fits, NoProgramData, SkipsBytes };

    quint32 programStart = 0; // the reported program range, device addresses
    quint32 programEnd = 0;   // one past its last address
    quint64 programBytes = 0; // data bytes of the file in the program range
    quint64 skippedBytes = 0; // data bytes outside every reported range
    quint64 lowestSkipped = 0;
    quint64 highestSkipped = 0;

    Verdict verdict() const;
};

// Measures `image.FileData` against `reported`, the ranges of the connection's query reply
// (empty entries are ignored; a range holds the HEX addresses whose device address, the HEX
// address divided by the image's bytes per address for its kind, lies in it).
FileFit CheckFileFit(const MemoryImage& image, const std::vector<MemoryRangeRec>& reported);

namespace file_fit {
// "Skipped 4096 bytes the device cannot take, from address 00000000 to 00000FFF" (one byte: "at
// address ..."); empty when nothing is skipped.
QString skippedLine(const FileFit& fit);
// "The file has no data in the program range 00001000-00007FFF; its data lies at
// 00000000-00000FFF and 00300000-0030000D. It was not programmed."
QString noProgramDataLine(const FileFit& fit, const AddressSpans& fileData);
// The question before the erase when bytes are skipped: how many, the lowest and highest.
QString skippedQuestion(const FileFit& fit);
// The file refused because of its skipped bytes (the question cancelled, or not asked).
QString skippedRefusedLine(const FileFit& fit);
} // namespace file_fit
