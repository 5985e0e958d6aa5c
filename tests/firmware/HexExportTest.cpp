#include "firmware/HexExport.h"
#include "firmware/HexImport.h"
#include "firmware/MemoryImage.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <vector>

namespace {

QByteArray counting(int count, int from = 0) {
    QByteArray bytes;
    for (int i = 0; i < count; ++i)
        bytes.append(char((from + i * 7) & 0xFF));
    return bytes;
}

// The record shapes: 16 bytes a row on 16-byte boundaries, extended linear address records
// only where the upper address bits change, blank rows left out, CR LF, the EOF record.
TEST(HexExportTest, RecordsAreRowsOfSixteenWithTheirAddressPagesAndNoBlankRows) {
    const struct {
        const char* name;
        std::vector<HexBlock> blocks;
        QByteArray expected;
    } cases[] = {
        {"nothing at all: only the EOF record", {}, ":00000001FF\r\n"},
        {"a block that is all 0xFF: only the EOF record",
         {{0x1000, QByteArray(0x7000, char(0xFF))}},
         ":00000001FF\r\n"},
        {"a short row, unaligned, then the rest of its row and a row with one byte",
         {{0x100E, QByteArray::fromHex("0102030405")}},
         ":02100E000102DD\r\n:03101000030405D1\r\n:00000001FF\r\n"},
        {"an erased row between two rows is left out",
         {{0x2000,
           QByteArray(16, char(0x11)) + QByteArray(16, char(0xFF)) + QByteArray(16, char(0x22))}},
         ":1020000011111111111111111111111111111111C0\r\n"
         ":102020002222222222222222222222222222222290\r\n:00000001FF\r\n"},
        {"rows above 64 KiB: one address record per page, none for page 0",
         {{0xFFF0, QByteArray(32, char(0x00))}, {0x300000, QByteArray::fromHex("CF3F")}},
         ":10FFF0000000000000000000000000000000000001\r\n"
         ":020000040001F9\r\n:1000000000000000000000000000000000000000F0\r\n"
         ":020000040030CA\r\n:02000000CF3FF0\r\n:00000001FF\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(intelHexText(c.blocks).toStdString(), c.expected.toStdString());
    }
}

// A program range with data, erased rows and a configuration block, as a board read gives it.
std::vector<HexBlock> boardLikeBlocks() {
    QByteArray program(0x7000, char(0xFF));
    program.replace(0, 0x300, counting(0x300));
    program.replace(0x5005, 37, counting(37, 3));
    program.replace(0x6FFF, 1, QByteArray(1, char(0x00)));
    return {{0x1000, program}, {0x300000, counting(14, 0x40)}};
}

// The program's own HEX import reads the file back to the same bytes, wherever rows were left
// out.
TEST(HexExportTest, TheProgramsOwnImportReadsTheSameBytesBack) {
    const std::vector<HexBlock> blocks = boardLikeBlocks();
    MemoryImage image;
    image.ClearMemoryRanges();
    image.ResetAddressParameters();
    ASSERT_TRUE(image.SetMemoryRange(MemProgram, 0x1000, 0x7000));
    ASSERT_TRUE(image.SetMemoryRange(MemConfig, 0x300000, 14));
    ASSERT_TRUE(image.SizeBuffers(0x1000, 0x7000));
    QBuffer file;
    file.setData(intelHexText(blocks));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const HexImportResult result = ImportHexFile(file, image, [](const QString&) {});
    ASSERT_EQ(result.outcome, HexImportOutcome::Imported);
    const QByteArray imported(reinterpret_cast<const char*>(image.ProgramBuffer.data()) + 0x1000,
                              0x7000);
    EXPECT_EQ(imported, blocks[0].bytes);
    // Every address with data, configuration words included, and no other.
    quint64 dataBytes = 0;
    for (const HexBlock& block : blocks)
        dataBytes += quint64(block.bytes.size() - block.bytes.count(char(0xFF)));
    EXPECT_LE(image.FileData.count(), quint64(0x7000 + 14));
    EXPECT_GE(image.FileData.count(), dataBytes);
}

// And so does binutils, which knows nothing of this program: the binary it makes from the file
// (gaps filled with 0xFF) holds the blocks at their addresses.
TEST(HexExportTest, ObjcopyReadsTheSameBytesBack) {
#ifdef Q_OS_WIN
    GTEST_SKIP() << "binutils runs on the build machine, not under Wine";
#endif
    const QString objcopy = QStandardPaths::findExecutable(QStringLiteral("objcopy"));
    ASSERT_FALSE(objcopy.isEmpty()) << "binutils is installed by scripts/setup.sh";
    QTemporaryDir dir;
    const std::vector<HexBlock> blocks = {boardLikeBlocks()[0], {0x12000, counting(40, 9)}};
    QFile hex(dir.filePath("board.hex"));
    ASSERT_TRUE(hex.open(QIODevice::WriteOnly));
    hex.write(intelHexText(blocks));
    hex.close();

    QProcess process;
    process.start(objcopy, {"-I", "ihex", "-O", "binary", "--gap-fill", "0xFF", hex.fileName(),
                            dir.filePath("board.bin")});
    ASSERT_TRUE(process.waitForFinished(30000));
    ASSERT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    QFile binary(dir.filePath("board.bin"));
    ASSERT_TRUE(binary.open(QIODevice::ReadOnly));
    // The binary starts at the lowest address with data and ends at the highest one.
    QByteArray expected(0x12000 + 40 - 0x1000, char(0xFF));
    expected.replace(0, 0x7000, blocks[0].bytes);
    expected.replace(0x12000 - 0x1000, 40, blocks[1].bytes);
    while (expected.endsWith(char(0xFF)))
        expected.chop(1);
    EXPECT_EQ(binary.readAll(), expected);
}

} // namespace
