// HEX import over any bytes: the import must end with one clear outcome, close the file, and
// store bytes only where a reported memory range puts them; where the file's data lies is
// measured against the ranges without losing or counting twice a byte.

#include "firmware/FileFit.h"
#include "firmware/HexImport.h"
#include "firmware/MemoryImage.h"

#include <QBuffer>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

void check(bool condition, const char* what) {
    if (condition) return;
    std::fprintf(stderr, "HEX import check failed: %s\n", what);
    std::abort();
}

// Program memory after a 4 KiB bootloader up to 128 KiB, EEPROM and configuration words, sized
// as the upgrade window does after connecting.
MemoryImage connectedImage() {
    MemoryImage image;
    image.ClearMemoryRanges();
    image.ResetAddressParameters();
    image.SetMemoryRange(MemProgram, 0x1000, 0x1F000);
    image.SetMemoryRange(MemEEPROM, 0xF00000, 0x100);
    image.SetMemoryRange(MemConfig, 0x300000, 0x0E);
    image.SizeBuffers(0x1000, 0x1F000);
    return image;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static MemoryImage image = connectedImage();
    QBuffer file;
    file.setData(reinterpret_cast<const char*>(data), qsizetype(size));
    file.open(QIODevice::ReadOnly);

    int lines = 0;
    QString first;
    const HexImportResult result = ImportHexFile(file, image, [&](const QString& line) {
        if (lines++ == 0) first = line;
    });

    check(!file.isOpen(), "the file is closed on every outcome");
    check(image.ProgramBuffer.size() == 0x20080, "the image keeps its size");
    check(image.ProgramBuffer[0] == 0xFF, "position 0 is never written");
    switch (result.outcome) {
    case HexImportOutcome::Imported:
        check(result.storedBytes > 0 && first == hex_import::ImportedText, "success is said");
        break;
    case HexImportOutcome::NothingImported:
        check(result.storedBytes == 0 && first == hex_import::NothingImportedText,
              "an empty import is said");
        break;
    case HexImportOutcome::Error:
        check(first.startsWith(hex_import::ErrorPrefix), "an error line comes first");
        break;
    case HexImportOutcome::RunTimeError:
        check(!result.runTimeError.isEmpty(), "a run-time error has a text for its box");
        break;
    }
    check(lines == (result.outcome == HexImportOutcome::RunTimeError ? 0 : 1),
          "exactly the outcome line");

    const std::vector<AddressSpan>& spans = image.FileData.spans();
    for (size_t i = 0; i < spans.size(); ++i) {
        check(spans[i].first <= spans[i].last, "a span is ordered");
        check(i == 0 || spans[i - 1].last + 1 < spans[i].first, "spans are sorted and apart");
    }
    check(result.storedBytes <= image.FileData.count(), "every stored byte was in the file");
    const std::vector<MemoryRangeRec> reported(image.DeviceData.MemoryRanges.begin() + MemProgram,
                                               image.DeviceData.MemoryRanges.end());
    const FileFit fit = CheckFileFit(image, reported);
    check(fit.programBytes + fit.skippedBytes <= image.FileData.count(),
          "program and skipped bytes are bytes of the file, none counted twice");
    check(fit.skippedBytes == 0 ||
              (fit.lowestSkipped <= fit.highestSkipped &&
               spans.front().first <= fit.lowestSkipped && fit.highestSkipped <= spans.back().last),
          "the skipped bytes lie within the file's data, lowest first");
    // Bytes land only in the program range or at the offsets of the EEPROM and configuration
    // ranges (below 0x100).
    for (size_t position = 0x100; position < 0x1000; ++position)
        check(image.ProgramBuffer[position] == 0xFF, "no byte between the ranges");
    for (size_t position = 0x20000; position < image.ProgramBuffer.size(); ++position)
        check(image.ProgramBuffer[position] == 0xFF, "no byte after the program range");
    return 0;
}
