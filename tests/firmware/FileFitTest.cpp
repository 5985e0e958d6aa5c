/*
 * Checks how an imported hex file's data is judged against the memory ranges a bootloader
 * reported, and the lines and question that describe the result. Each test imports hex text into a
 * MemoryImage that has the given ranges set, as after a connection. It then passes that image and
 * ranges to CheckFileFit and compares the verdict, the byte counts and the wording of skippedLine,
 * refusedLine, skippedQuestion or keptLines.
 */
#include "firmware/FileFit.h"
#include "firmware/HexImport.h"
#include "tests/HexText.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QFile>

#include <vector>

namespace {

const QString FixtureDir = QStringLiteral(HEX_FIXTURE_DIR);

MemoryRangeRec range(MemRangeType type, quint32 start, quint32 length) {
    MemoryRangeRec r;
    r.MemoryRange = type;
    r.MemoryStart = start;
    // MemoryEnd is one past the last byte: Program spans 0x1000 to 0x7FFF, which the messages
    // print as 00001000-00007FFF.
    r.MemoryEnd = start + length;
    return r;
}
// Config holds 14 bytes, 0x300000 to 0x30000D, and Eeprom holds 256 bytes from 0xF00000.
const MemoryRangeRec Program = range(MemProgram, 0x1000, 0x7000);
const MemoryRangeRec Config = range(MemConfig, 0x300000, 0x0E);
const MemoryRangeRec Eeprom = range(MemEEPROM, 0xF00000, 0x100);

// The file imported into an image that knows the ranges of `reported`, as after a connection.
MemoryImage imported(const QByteArray& text, const std::vector<MemoryRangeRec>& reported) {
    MemoryImage image;
    image.ClearMemoryRanges();
    image.ResetAddressParameters();
    // Each range goes in again as a start and a length, undoing the end that range() computed.
    for (const MemoryRangeRec& r : reported)
        image.SetMemoryRange(r.MemoryRange, r.MemoryStart, r.MemoryEnd - r.MemoryStart);
    // The same buffer sizes for every case, whatever ranges are reported.
    image.SizeBuffers(0x1000, 0x7000);
    QBuffer file;
    file.setData(text);
    file.open(QIODevice::ReadOnly);
    // Import messages are discarded; only the filled image matters here.
    ImportHexFile(file, image, [](const QString&) {});
    return image;
}

QByteArray fixtureText(const char* name) {
    QFile file(FixtureDir + '/' + name);
    // An unreadable fixture yields empty text, which the ASSERT_FALSE at the start of each case
    // stops.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

// Where a file's data lies against the reported ranges, and the line or question that says so.
TEST(FileFit, VerdictAndWhatItSays) {
    using V = FileFit::Verdict;
    struct Case {
        const char* name;
        QByteArray file;
        std::vector<MemoryRangeRec> reported;
        V verdict;
        quint64 programBytes;
        QString says; // the skipped line, or for NoProgramData the refusal
    };
    // In the case with code on both sides, 0x0FFE-0x1001 gives 2 skipped bytes and 2 program
    // bytes. Then 0x2FFFFE-0x30000F gives 2 bytes below Config, 14 in it and 2 above, so 6 are
    // skipped in all. In "one byte past it", the file covers 0x7FFF and 0x8000, and 0x8000 equals
    // Program's exclusive end.
    const Case cases[] = {
        {"objcopy, the whole program range",
         fixtureText("full-range.hex"),
         {Program},
         V::Fits,
         0x7000,
         ""},
        // Configuration and EEPROM bytes, the first of each included, lie in reported ranges.
        {"gpasm, configuration and EEPROM reported",
         fixtureText("blink.hex"),
         {Program, Eeprom, Config},
         V::Fits,
         134,
         ""},
        {"gpasm, EEPROM not reported",
         fixtureText("blink.hex"),
         {Program, Config},
         V::SkipsBytes,
         134,
         "Skipped 10 bytes the device cannot take, from address 00F00000 to 00F00009"},
        {"gpasm, only program memory reported",
         fixtureText("blink.hex"),
         {Program},
         V::SkipsBytes,
         134,
         "Skipped 22 bytes the device cannot take, from address 00300000 to 00F00009"},
        {"code below the program range",
         hex_text::file({{0x0F00, 0x200}}),
         {Program, Config},
         V::SkipsBytes,
         0x100,
         "Skipped 256 bytes the device cannot take, from address 00000F00 to 00000FFF"},
        {"code past the program range",
         hex_text::file({{0x7F00, 0x200}}),
         {Program, Config},
         V::SkipsBytes,
         0x100,
         "Skipped 256 bytes the device cannot take, from address 00008000 to 000080FF"},
        {"one byte past it",
         hex_text::file({{0x7FFF, 2}}),
         {Program},
         V::SkipsBytes,
         1,
         "Skipped 1 byte the device cannot take, at address 00008000"},
        {"code on both sides and between the ranges",
         hex_text::file({{0x0FFE, 4}, {0x2FFFFE, 0x12}}),
         {Program, Config},
         V::SkipsBytes,
         2,
         "Skipped 6 bytes the device cannot take, from address 00000FFE to 0030000F"},
        {"a user ID range reported",
         hex_text::file({{0x1000, 8}, {0x200000, 8}}),
         {Program, range(MemUserID, 0x200000, 8)},
         V::Fits,
         8,
         ""},
        {"linked for address 0",
         hex_text::file({{0x0000, 0x1000}, {0x300000, 14}}),
         {Program, Config},
         V::NoProgramData,
         0,
         "The file has no data in the program range 00001000-00007FFF; its data lies at "
         "00000000-00000FFF and 00300000-0030000D. The bootloader reported program memory "
         "00001000-00007FFF and configuration memory 00300000-0030000D. It was not programmed."},
        {"configuration only",
         hex_text::file({{0x300000, 14}}),
         {Program, Config},
         V::NoProgramData,
         0,
         "The file has no data in the program range 00001000-00007FFF; its data lies at "
         "00300000-0030000D. The bootloader reported program memory 00001000-00007FFF and "
         "configuration memory 00300000-0030000D. It was not programmed."},
        {"scattered data, one byte each",
         hex_text::file({{0x10, 1}, {0x20, 1}, {0x30, 1}, {0x40, 1}, {0x50, 2}, {0x60, 1}}),
         {Program},
         V::NoProgramData,
         0,
         "The file has no data in the program range 00001000-00007FFF; its data lies at "
         "00000010, 00000020, 00000030, 00000040 and 2 more ranges. The bootloader reported "
         "program memory 00001000-00007FFF. It was not programmed."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_FALSE(c.file.isEmpty());
        const MemoryImage image = imported(c.file, c.reported);
        const FileFit fit = CheckFileFit(image, c.reported);
        EXPECT_EQ(fit.verdict(), c.verdict);
        EXPECT_EQ(fit.programBytes, c.programBytes);
        // A refusal needs the file's own data spans to name where the data lies. The skipped line
        // depends on the fit alone and is expected empty in every Fits case.
        const QString says = c.verdict == V::NoProgramData
                                 ? file_fit::refusedLine(fit, image.FileData)
                                 : file_fit::skippedLine(fit);
        EXPECT_EQ(says, c.says);
    }
}

// A file that names addresses more than once, out of order, counts each address once.
TEST(FileFit, AddressesNamedTwiceCountOnce) {
    const QByteArray text = hex_text::file({{0x1100, 0x20},
                                            {0x1000, 0x20},
                                            {0x1010, 0x20},
                                            {0x0F80, 0x10},
                                            {0x0F80, 0x8},
                                            {0x1108, 0x10}});
    const MemoryImage image = imported(text, {Program});
    // Overlaps merge into inclusive spans: 0x1000-0x101F and 0x1010-0x102F become 0x1000-0x102F.
    // The 0x0F80 run of 8 and the 0x1108 run of 16 fall inside spans already there.
    EXPECT_EQ(image.FileData.spans(),
              (std::vector<AddressSpan>{{0x0F80, 0x0F8F}, {0x1000, 0x102F}, {0x1100, 0x111F}}));
    const FileFit fit = CheckFileFit(image, {Program});
    // 0x30 bytes from 0x1000-0x102F plus 0x20 from 0x1100-0x111F are programmable, and the 16
    // bytes at 0x0F80 lie below the range.
    EXPECT_EQ(fit.programBytes, 0x30u + 0x20u);
    EXPECT_EQ(fit.skippedBytes, 0x10u);
}

// Without a connection nothing is known to be taken: every byte is skipped, none programmable.
TEST(FileFit, NoRangesReportedTakesNothing) {
    const MemoryImage image = imported(fixtureText("full-range.hex"), {});
    const FileFit fit = CheckFileFit(image, {});
    // With nothing reported no byte lies in any range, so all 0x7000 bytes of the full-range file
    // count as skipped.
    EXPECT_EQ(fit.verdict(), FileFit::Verdict::NoProgramData);
    EXPECT_EQ(fit.skippedBytes, 0x7000u);
}

TEST(FileFit, QuestionAndRefusalNameCountAndAddresses) {
    const MemoryImage image = imported(hex_text::file({{0x0F00, 0x200}}), {Program});
    // The file covers 0x0F00-0x10FF. The 256 bytes below 0x1000 are the ones named, while the
    // refusal quotes the whole file as its data span.
    const FileFit fit = CheckFileFit(image, {Program});
    EXPECT_EQ(file_fit::skippedQuestion(fit),
              "256 bytes of the file lie outside every memory range the bootloader reported, "
              "from address 00000F00 to 00000FFF. The device cannot take them; they will not be "
              "programmed.\n\nErase the device and program the rest of the file?");
    EXPECT_EQ(file_fit::refusedLine(fit, image.FileData),
              "The file was not programmed: 256 bytes lie outside every memory range the "
              "bootloader reported, from address 00000F00 to 00000FFF; its data lies at "
              "00000F00-000010FF. The bootloader reported program memory 00001000-00007FFF.");
}

// Bytes in a reported range other than the program range are taken but not programmed: the
// board keeps its own, and each such range is named once with its count and extent.
TEST(FileFit, BytesTheBoardKeepsAreNamedPerRange) {
    const struct {
        const char* name;
        QByteArray file;
        QStringList says;
    } cases[] = {
        {"program only", hex_text::file({{0x1000, 0x40}}), {}},
        {"fourteen configuration bytes",
         hex_text::file({{0x1000, 0x40}, {0x300000, 14}}),
         {"14 configuration bytes 00300000-0030000D are not programmed: the board keeps its own"}},
        {"one configuration byte, EEPROM in two runs",
         hex_text::file({{0x1000, 0x40}, {0x300004, 1}, {0xF00010, 4}, {0xF00080, 4}}),
         {"1 configuration byte 00300004 is not programmed: the board keeps its own",
          "8 EEPROM bytes 00F00010-00F00083 are not programmed: the board keeps its own"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const MemoryImage image = imported(c.file, {Program, Config, Eeprom});
        // The ranges are passed in a different order from the import, and the expected lines still
        // put configuration before EEPROM. The two EEPROM runs of 4 bytes give a count of 8 and
        // one extent, from the first run's start to the second's end.
        EXPECT_EQ(file_fit::keptLines(CheckFileFit(image, {Eeprom, Program, Config})), c.says);
    }
}
