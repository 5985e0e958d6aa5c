#pragma once

#include <QString>

#include <functional>

class QIODevice;
class MemoryImage;

// Takes one line for the upgrade window's console (memoUpgradeConsole).
using ConsoleWriter = std::function<void(const QString& line)>;

namespace hex_import {
constexpr const char* ImportedText = "Hex File imported successfully.";
constexpr const char* NothingImportedText = "Nothing was imported!";
constexpr const char* ErrorPrefix = "Error: ";
constexpr const char* NotFormattedText = "Hex file is not formatted correctly";
constexpr const char* ChecksumBadText = "Line checksum is bad";
constexpr const char* DataLineFormatText = "Formatting error in line";
constexpr const char* AddressLineFormatText = "Formatting error in line of linear address record";

// The longest line read. The longest record (255 data bytes) has 521 characters; a longer line
// is reported as not formatted correctly as soon as it passes this length, so neither a huge
// line nor a file without line ends is ever held in memory.
constexpr int MaxLineLength = 1024;
} // namespace hex_import

enum class HexImportOutcome {
    Imported,        // at least one byte stored, no error
    NothingImported, // the file held no byte the image takes
    Error,           // a malformed line; its "Error: " line is on the console
    RunTimeError,    // a field that is not hexadecimal, or the file could not be read
};

struct HexImportResult {
    HexImportOutcome outcome = HexImportOutcome::NothingImported;
    // For RunTimeError: the text the caller shows in an error box.
    QString runTimeError;
    quint64 storedBytes = 0;

    // What the upgrade window keeps as HexImportGood.
    bool good() const { return outcome == HexImportOutcome::Imported; }
};

// Reads the Intel HEX text of `HexFile`, already open for reading, from its current position to
// its end or to the first error, into `image.ProgramBuffer` (first filled with 0xFF); every
// address a data record names goes into `image.FileData` (first emptied), taken or not. Accepts
// data (0), extended segment (2) and extended linear (4) address records; every other record
// type, end-of-file included, is checked and then ignored, and reading goes on to the physical
// end. Lines end with LF, CR LF or a lone CR; hexadecimal digits may be of either case.
// Writes the outcome line to `console`. Closes the file on every outcome.
HexImportResult ImportHexFile(QIODevice& HexFile, MemoryImage& image, const ConsoleWriter& console);

// Closes the file (ignoring that it may not be open) and writes "Error: " + ErrorMsg.
void ErrorInHexFile(QIODevice& HexFile, const QString& ErrorMsg, const ConsoleWriter& console);
