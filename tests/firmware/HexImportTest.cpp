/*
 * Tests of ImportHexFile. Each case builds a MemoryImage in the state it has after a bootloader
 * connection, feeds it HEX text from a QBuffer, a fixture file or a generated device, and then
 * checks the outcome, the console lines, the stored byte count and the buffer contents.
 * connectedImage sets the ranges and sizes the buffers from the first range. importFrom captures
 * each console line and records whether the import left the file open. The record helpers build
 * lines through hex_text::record. GeneratedFile streams patterned content, so huge and unreadable
 * inputs can be tested without holding them in memory.
 */
#include "firmware/HexImport.h"
#include "firmware/MemoryImage.h"
#include "tests/HexText.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QFile>
#include <QStringList>

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// QStringLiteral needs a string literal, so the build must define HEX_FIXTURE_DIR as one.
const QString FixtureDir = QStringLiteral(HEX_FIXTURE_DIR);

// One memory range as a bootloader reports it. The range covers start up to start + length, so
// {0x1000, 0x7000} ends before 0x8000.
struct Range {
    MemRangeType type;
    quint32 start, length;
};
// Only the program range is known here, so anything outside 0x1000..0x7FFF is not stored.
const std::vector<Range> ProgramOnly = {{MemProgram, 0x1000, 0x7000}};
// Program comes first because connectedImage sizes the buffers from the first range listed.
const std::vector<Range> Pic18Ranges = {
    {MemProgram, 0x1000, 0x7000}, {MemEEPROM, 0xF00000, 0x100}, {MemConfig, 0x300000, 0x0E}};

// An image as it stands after the upgrade window connected to a bootloader reporting `ranges`
// (the first one listed sizes the buffers).
MemoryImage connectedImage(const std::vector<Range>& ranges) {
    // These use EXPECT rather than ASSERT because gtest's ASSERT macros need a function returning
    // void.
    MemoryImage image;
    image.ClearMemoryRanges();
    image.ResetAddressParameters();
    for (const Range& r : ranges)
        EXPECT_TRUE(image.SetMemoryRange(r.type, r.start, r.length));
    // With no ranges given, the buffers are left unsized.
    if (!ranges.empty()) {
        EXPECT_TRUE(image.SizeBuffers(ranges[0].start, ranges[0].length));
    }
    return image;
}

// The outcome, every line written to the console in order, and whether the device was still open
// after the import returned.
struct Imported {
    HexImportResult result;
    QStringList console;
    bool fileLeftOpen = false;
};

// The lambda appends to imported.console by reference, and it is only called while ImportHexFile
// runs. fileLeftOpen is sampled afterwards, because the tests expect the import to close the file
// on every outcome.
Imported importFrom(QIODevice& file, MemoryImage& image) {
    Imported imported;
    imported.result =
        ImportHexFile(file, image, [&](const QString& line) { imported.console << line; });
    imported.fileLeftOpen = file.isOpen();
    return imported;
}

// The QBuffer exists only for this call. The import reads it while it is open here, and it is gone
// when the result is returned.
Imported importText(MemoryImage& image, const QByteArray& text) {
    QBuffer file;
    file.setData(text);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    return importFrom(file, image);
}

using hex_text::record;
// A type 0 record: data at the given 16-bit address, which is added to any earlier address offset.
QByteArray dataRecord(quint16 address, const QByteArray& data) {
    return record(0, address, data);
}
// A type 4 record carrying the upper 16 address bits as two bytes. For example, upper 1 becomes
// "0001", then bytes 00 01, which gives the same line as ":020000040001F9".
QByteArray linearRecord(quint16 upper) {
    return record(4, 0, QByteArray::fromHex(QByteArray::number(upper, 16).rightJustified(4, '0')));
}
// Each entry gets an LF, the last one included. An empty entry therefore becomes a blank line.
QByteArray lines(std::initializer_list<QByteArray> list) {
    QByteArray text;
    for (const QByteArray& l : list)
        text += l + '\n';
    return text;
}

// The console text the import writes for a format error: ErrorPrefix followed by the reason.
QString errorLine(const char* text) {
    return QString(hex_import::ErrorPrefix) + text;
}

const QByteArray EndOfFile = ":00000001FF";

// A file made up while it is read, by repeating `pattern` up to `size` bytes, so a test can
// import a huge file without holding it. Optionally fails to read from byte `failAt` on.
class GeneratedFile : public QIODevice {
public:
    // Opened Unbuffered, so each read the importer makes reaches readData directly, and
    // largestRequest sees the caller's own request sizes.
    GeneratedFile(QByteArray pattern, qint64 size, qint64 failAt = -1)
        : m_pattern(std::move(pattern)), m_size(size), m_failAt(failAt) {
        open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    }
    // Sequential means the caller gets no size or seek and must read until readData returns 0.
    bool isSequential() const override { return true; }
    qint64 bytesDelivered() const { return m_position; }
    qint64 largestRequest() const { return m_largestRequest; }

protected:
    // Bytes are copied from the pattern, wrapping at its end. With a 10-byte pattern, position 8
    // and maxSize 5, two bytes are copied from offset 8 and then three from offset 0. At the end
    // of the file, count is 0, which reads as end of input.
    qint64 readData(char* data, qint64 maxSize) override {
        m_largestRequest = std::max(m_largestRequest, maxSize);
        // Only the start position is checked, so a read that begins before failAt still succeeds,
        // and it may deliver bytes past failAt.
        if (m_failAt >= 0 && m_position >= m_failAt) {
            setErrorString("Input/output error");
            return -1;
        }
        const qint64 count = std::min(maxSize, m_size - m_position);
        for (qint64 done = 0; done < count;) {
            const qint64 at = (m_position + done) % m_pattern.size();
            const qint64 piece = std::min(count - done, m_pattern.size() - at);
            std::memcpy(data + done, m_pattern.constData() + at, size_t(piece));
            done += piece;
        }
        m_position += count;
        return count;
    }
    // Read-only device: any write fails.
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    QByteArray m_pattern;
    qint64 m_size;
    qint64 m_failAt;
    // Bytes handed out so far. This is also the offset into the endlessly repeated pattern for the
    // next read.
    qint64 m_position = 0;
    qint64 m_largestRequest = 0;
};

} // namespace

// Files written by gpasm and objcopy, imported and compared byte for byte with the image that
// objcopy makes of the same file (gaps 0xFF); everything else in the program range stays 0xFF.
TEST(HexImport, ToolMadeFilesGiveTheImageObjcopyGives) {
    // binBase is the address of the first byte of the .bin file. Any address below it, or past the
    // end of the file, must stay 0xFF.
    struct Case {
        const char* hexFile;
        const char* binFile;
        quint32 binBase;
        std::vector<Range> ranges;
        QStringList console;
    };
    // Every tool-made file is expected to write just the single imported line.
    const QStringList imported = {hex_import::ImportedText};
    const Case cases[] = {
        {"blink.hex", "blink.bin", 0x1000, Pic18Ranges, imported},
        {"blink-crlf.hex", "blink.bin", 0x1000, Pic18Ranges, imported},
        {"blink.hex", "blink.bin", 0x1000, ProgramOnly, imported},
        {"full-range.hex", "full-range.bin", 0x1000, ProgramOnly, imported},
        {"full-range-lower.hex", "full-range.bin", 0x1000, ProgramOnly, imported},
        {"segment.hex", "segment.bin", 0x1F000, {{MemProgram, 0x1000, 0x2F000}}, imported},
        {"linear.hex", "linear.bin", 0x10F000, {{MemProgram, 0x1000, 0x11F000}}, imported},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.hexFile);
        // The reference image is objcopy's binary of the same HEX file, with gaps filled with
        // 0xFF.
        QFile reference(FixtureDir + '/' + c.binFile);
        ASSERT_TRUE(reference.open(QIODevice::ReadOnly));
        const QByteArray expected = reference.readAll();

        MemoryImage image = connectedImage(c.ranges);
        QFile file(FixtureDir + '/' + c.hexFile);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const Imported result = importFrom(file, image);

        EXPECT_EQ(result.console, c.console);
        EXPECT_TRUE(result.result.good());
        EXPECT_FALSE(result.fileLeftOpen);

        const MemoryRangeRec& program = image.ProgramRange();
        // Every mismatch is counted, but only the first three are reported, so a badly wrong image
        // does not flood the log.
        int differences = 0;
        for (quint32 a = program.MemoryStart; a < program.MemoryEnd; ++a) {
            // The a >= binBase test comes first, so the unsigned subtraction a - binBase cannot
            // wrap below zero.
            const bool inReference = a >= c.binBase && a - c.binBase < quint32(expected.size());
            const quint8 want = inReference ? quint8(expected[a - c.binBase]) : 0xFF;
            if (image.ProgramBuffer[a] != want && ++differences <= 3)
                ADD_FAILURE() << std::hex << "position " << a << ": " << int(image.ProgramBuffer[a])
                              << " instead of " << int(want);
        }
        EXPECT_EQ(differences, 0);
    }
}

// Every outcome of a file, with the exact console lines it writes.
TEST(HexImport, OutcomesAndConsoleLines) {
    // Two bytes at 0x1000, the start of ProgramOnly.
    const QByteArray data = dataRecord(0x1000, "\x12\x34");
    struct Case {
        const char* name;
        QByteArray text;
        HexImportOutcome outcome;
        QStringList console;
    };
    // NothingImported means no byte landed in any range. Error with NotFormattedText covers blank
    // lines, lines not starting with a colon, and lines too short to be a record. A wrong sum or
    // extra digits give ChecksumBadText. A line whose digit count fails to match its byte count by
    // one padded digit gives DataLineFormatText or AddressLineFormatText, depending on the record
    // type. A record that starts in range counts as imported even though it runs one byte past the
    // end.
    const Case cases[] = {
        {"empty file", "", HexImportOutcome::NothingImported, {hex_import::NothingImportedText}},
        {"end-of-file record only",
         lines({EndOfFile}),
         HexImportOutcome::NothingImported,
         {hex_import::NothingImportedText}},
        {"worked example",
         ":02100000FFFFF0\n",
         HexImportOutcome::Imported,
         {hex_import::ImportedText}},
        {"no line end after the last line",
         data,
         HexImportOutcome::Imported,
         {hex_import::ImportedText}},
        {"CR LF line ends",
         data + "\r\n" + EndOfFile + "\r\n",
         HexImportOutcome::Imported,
         {hex_import::ImportedText}},
        {"lone CR line ends",
         data + '\r' + EndOfFile + '\r',
         HexImportOutcome::Imported,
         {hex_import::ImportedText}},
        {"data outside every range",
         lines({dataRecord(0x0800, "\x01\x02\x03"), EndOfFile}),
         HexImportOutcome::NothingImported,
         {hex_import::NothingImportedText}},
        {"one byte past the range",
         lines({dataRecord(0x7FFF, "\x01\x02")}),
         HexImportOutcome::Imported,
         {hex_import::ImportedText}},
        {"blank line",
         lines({data, "", data}),
         HexImportOutcome::Error,
         {errorLine(hex_import::NotFormattedText)}},
        {"line starting with a space",
         lines({" " + data}),
         HexImportOutcome::Error,
         {errorLine(hex_import::NotFormattedText)}},
        {"line without colon",
         lines({data.mid(1) + "0"}),
         HexImportOutcome::Error,
         {errorLine(hex_import::NotFormattedText)}},
        {"line of 10 characters",
         lines({":00000001F"}),
         HexImportOutcome::Error,
         {errorLine(hex_import::NotFormattedText)}},
        {"CR CR LF gives an empty line",
         data + "\r\r\n",
         HexImportOutcome::Error,
         {errorLine(hex_import::NotFormattedText)}},
        {"wrong checksum",
         lines({":02100000FFFFF1"}),
         HexImportOutcome::Error,
         {errorLine(hex_import::ChecksumBadText)}},
        {"extra digits after the checksum",
         lines({data + "00"}),
         HexImportOutcome::Error,
         {errorLine(hex_import::ChecksumBadText)}},
        {"data record with a zero-padded checksum",
         lines({":02100000FFFF0F0"}),
         HexImportOutcome::Error,
         {errorLine(hex_import::DataLineFormatText)}},
        {"address record with extra digits",
         lines({":020000040001F9"
                "0"}),
         HexImportOutcome::Error,
         {errorLine(hex_import::ChecksumBadText)}},
        {"address record with a zero-padded checksum",
         lines({":02000004000100F9"}),
         HexImportOutcome::Error,
         {errorLine(hex_import::AddressLineFormatText)}},
        {"address record of 4 bytes",
         lines({record(4, 0, QByteArray("\x00\x01\x00\x00", 4))}),
         HexImportOutcome::Error,
         {errorLine(hex_import::AddressLineFormatText)}},
        {"address record of 0 bytes",
         lines({record(2, 0, {})}),
         HexImportOutcome::Error,
         {errorLine(hex_import::AddressLineFormatText)}},
        {"unknown record types are checked too",
         lines({data, ":0000000300"}),
         HexImportOutcome::Error,
         {errorLine(hex_import::ChecksumBadText)}},
        {"types 1, 3, 5 and others are ignored",
         lines({record(1, 0, {}), record(3, 0, "\x10\x00\x00\x00"),
                record(5, 0, "\x00\x00\x10\x00"), record(0x42, 0, "\x99"), data}),
         HexImportOutcome::Imported,
         {hex_import::ImportedText}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MemoryImage image = connectedImage(ProgramOnly);
        const Imported imported = importText(image, c.text);
        EXPECT_EQ(imported.result.outcome, c.outcome);
        // good() holds exactly when the outcome is Imported.
        EXPECT_EQ(imported.result.good(), c.outcome == HexImportOutcome::Imported);
        EXPECT_EQ(imported.console, c.console);
        // Format faults go to the console as Error lines, never to runTimeError.
        EXPECT_TRUE(imported.result.runTimeError.isEmpty())
            << imported.result.runTimeError.toStdString();
        EXPECT_FALSE(imported.fileLeftOpen);
    }
}

// A field that is not hexadecimal ends the import as a run-time error whose text the caller
// shows in a box; the console gets no outcome line.
TEST(HexImport, FieldThatIsNotHexadecimalIsAConversionError) {
    struct Case {
        const char* name;
        QByteArray line;
        QString quoted;
    };
    // The quoted text is the field as read: two characters, or four for the address, bad character
    // included. A NUL is shown as \x00.
    const Case cases[] = {
        {"byte count", ":0G100000FFFFF0", "'0G'"},
        {"address", ":02X00000FFFFF0", "'X000'"},
        {"record type", ":021000-0FFFFF0", "'-0'"},
        {"data byte", ":02100000FFZFF0", "'ZF'"},
        {"checksum with a trailing space", ":02100000FFFFF0 ", "'F0 '"},
        {"NUL byte", QByteArray(":02100000FF\0FF0", 15), "'\\x00F'"},
        {"sign", ":+2100000FFFFF0", "'+2'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MemoryImage image = connectedImage(ProgramOnly);
        const Imported imported = importText(image, lines({dataRecord(0x1100, "\x55"), c.line}));
        EXPECT_EQ(imported.result.outcome, HexImportOutcome::RunTimeError);
        EXPECT_FALSE(imported.result.good());
        EXPECT_EQ(imported.result.runTimeError,
                  c.quoted + " is not a valid integer value (line 2 of the HEX file)");
        // A conversion error is reported only through runTimeError, and the console gets nothing.
        EXPECT_TRUE(imported.console.isEmpty()) << imported.console.join('|').toStdString();
        EXPECT_FALSE(imported.fileLeftOpen);
    }

    // A line cut short has no field to quote: the text says what is missing.
    MemoryImage image = connectedImage(ProgramOnly);
    // The count field claims 16 bytes, so the record needs 1 + 2 + 4 + 2 + 32 + 2 = 43 characters,
    // but the line has 15.
    const Imported cut = importText(image, lines({dataRecord(0x1100, "\x55"), ":10100000FFFFF0"}));
    EXPECT_EQ(cut.result.outcome, HexImportOutcome::RunTimeError);
    EXPECT_EQ(cut.result.runTimeError,
              "line 2 of the HEX file ends before its checksum: a record of 16 data bytes takes 43 "
              "characters, the line has 15");
}

// An address record sets an offset that applies only to data records read after it.
TEST(HexImport, AddressRecordsSetTheOffsetOfLaterData) {
    struct Case {
        const char* name;
        QByteArray text;
        quint32 firstAddress;
    };
    // Address 0 plus the offset. For example, linear 0x0001 gives 0x10000, and segment 0x1000
    // times 16 also gives 0x10000.
    const QByteArray data = dataRecord(0x0000, "\xA1\xA2");
    const Case cases[] = {
        {"extended linear address", lines({":020000040001F9", data}), 0x10000},
        {"extended segment address", lines({":020000021000EC", data}), 0x10000},
        {"latest record wins", lines({":020000040001F9", ":020000021800E4", data}), 0x18000},
        {"offset goes back to 0",
         lines({":020000040001F9", ":020000040000FA", dataRecord(0x1000, "\xA1\xA2")}), 0x1000},
        // No wrap at 64 KiB: the record runs on from 0x1FFFF into 0x20000.
        {"record address past 0xFFFF", lines({":020000040001F9", dataRecord(0xFFFF, "\xA1\xA2")}),
         0x1FFFF},
        {"data after the end-of-file record", lines({EndOfFile, dataRecord(0x2000, "\xA1\xA2")}),
         0x2000},
        {"lower-case digits", lines({":020000040001f9", data.toLower()}), 0x10000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // This range runs to 0x30000, which is wide enough for 0x18000 and for the record that
        // crosses 0x20000.
        MemoryImage image = connectedImage({{MemProgram, 0x1000, 0x2F000}});
        const Imported imported = importText(image, c.text);
        ASSERT_TRUE(imported.result.good()) << imported.console.join('|').toStdString();
        EXPECT_EQ(imported.result.storedBytes, 2u);
        EXPECT_EQ(image.ProgramBuffer[c.firstAddress], 0xA1);
        EXPECT_EQ(image.ProgramBuffer[c.firstAddress + 1], 0xA2);
        // Exactly two bytes changed: the rest of the buffer is still 0xFF, so nothing landed
        // anywhere else.
        EXPECT_EQ(std::count(image.ProgramBuffer.begin(), image.ProgramBuffer.end(), 0xFF),
                  qsizetype(image.ProgramBuffer.size()) - 2);
    }
}

// Data at the top of the 32-bit address space does not wrap round to low addresses.
TEST(HexImport, DataPastAddressFFFFFFFFIsSkippedNotWrapped) {
    // The range starts at 4, so a record that wrapped past 0xFFFFFFFF would write to addresses 4
    // through 0xF.
    MemoryImage image = connectedImage({{MemProgram, 0x4, 0x7FFC}});
    const QByteArray bytes(0x20, '\x5A');
    const Imported imported =
        importText(image, lines({linearRecord(0xFFFF), dataRecord(0xFFF0, bytes)}));
    EXPECT_EQ(imported.result.outcome, HexImportOutcome::NothingImported);
    EXPECT_EQ(imported.console, QStringList{hex_import::NothingImportedText});
    // The span keeps the true 64-bit last address: 0xFFFFFFF0 + 0x20 - 1 = 0x10000000F.
    EXPECT_EQ(image.FileData.spans(), (std::vector<AddressSpan>{{0xFFFFFFF0, 0x10000000F}}));
    EXPECT_EQ(image.ProgramBuffer[0x4], 0xFF) << "wrapped round to address 4";
}

TEST(HexImport, ErrorStopsReadingAndKeepsEarlierBytesUntilTheNextImport) {
    // The fifth line has a bad checksum. Its four predecessors are stored, and the line after it
    // is never read.
    MemoryImage image = connectedImage(ProgramOnly);
    const Imported first =
        importText(image, lines({dataRecord(0x1000, "\x01"), dataRecord(0x1001, "\x02"),
                                 dataRecord(0x1002, "\x03"), dataRecord(0x1003, "\x04"),
                                 ":01100400AA00", dataRecord(0x1005, "\x06")}));
    EXPECT_EQ(first.console, QStringList{errorLine(hex_import::ChecksumBadText)});
    EXPECT_FALSE(first.result.good());
    EXPECT_EQ(first.result.storedBytes, 4u);
    const ProgramDataType afterError(image.ProgramBuffer.begin() + 0x1000,
                                     image.ProgramBuffer.begin() + 0x1006);
    EXPECT_EQ(afterError, ProgramDataType({0x01, 0x02, 0x03, 0x04, 0xFF, 0xFF}))
        << "the line after the bad one is not read";

    // A new import starts from an erased image: the first file's bytes at 0x1000 are gone.
    const Imported second = importText(image, lines({dataRecord(0x2000, "\x99")}));
    EXPECT_TRUE(second.result.good());
    EXPECT_EQ(image.ProgramBuffer[0x1000], 0xFF) << "nothing of the first file is left";
    EXPECT_EQ(image.ProgramBuffer[0x2000], 0x99);
}

TEST(HexImport, NothingIsStoredBeforeTheBootloaderIsKnown) {
    // Ranges are cleared and the buffers are never sized, which is the state before a bootloader
    // is known.
    MemoryImage image;
    image.ClearMemoryRanges();
    QFile file(FixtureDir + "/blink.hex");
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const Imported imported = importFrom(file, image);
    EXPECT_EQ(imported.result.outcome, HexImportOutcome::NothingImported);
    EXPECT_EQ(imported.console.value(0), hex_import::NothingImportedText);
    EXPECT_EQ(imported.result.storedBytes, 0u);
    // FileData still counts every data address in the file, even though storedBytes is 0.
    EXPECT_EQ(image.FileData.count(), 156u) << "every data byte of the file, taken or not";
}

// Reading starts at the current position rather than at offset 0.
TEST(HexImport, ReadingStartsAtTheFilesCurrentPosition) {
    MemoryImage image = connectedImage(ProgramOnly);
    QBuffer file;
    file.setData("garbage that is not a record\n" + lines({dataRecord(0x1000, "\x77")}));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // "garbage that is not a record\n" is 29 bytes long, so the import starts at the data line.
    file.seek(29);
    EXPECT_TRUE(importFrom(file, image).result.good());
    EXPECT_EQ(image.ProgramBuffer[0x1000], 0x77);
}

// ErrorInHexFile closes the device and writes ErrorPrefix followed by the text.
TEST(HexImport, ErrorInHexFileClosesTheFileAndWritesTheErrorLine) {
    QStringList console;
    const ConsoleWriter write = [&](const QString& line) { console << line; };
    QBuffer file;
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    ErrorInHexFile(file, "Something went wrong", write);
    EXPECT_FALSE(file.isOpen());
    // On an already closed device, it still writes the line.
    ErrorInHexFile(file, "again, on a closed file", write);
    EXPECT_EQ(console,
              QStringList({"Error: Something went wrong", "Error: again, on a closed file"}));
}

// A 100 MB file streams through: it is never held whole, and every record of it is applied.
TEST(HexImport, HugeFileIsReadInPiecesToTheEnd) {
    // 0x700 records of 16 bytes, covering 0x1000..0x7FFF once. Each byte is (a + i) * 7 >> 3,
    // truncated to 8 bits.
    QByteArray pass; // every byte of the program range once, 16 bytes a record
    for (quint32 a = 0x1000; a < 0x8000; a += 16) {
        QByteArray bytes;
        for (int i = 0; i < 16; ++i)
            bytes.append(char((a + i) * 7 >> 3));
        pass += dataRecord(quint16(a), bytes) + "\r\n";
    }
    // One pass more than fits in 100 MB, so the total exceeds 100 MB.
    const int passes = int(100'000'000 / pass.size()) + 1;
    MemoryImage image = connectedImage(ProgramOnly);
    GeneratedFile file(pass, qint64(passes) * pass.size());
    const Imported imported = importFrom(file, image);

    EXPECT_EQ(imported.console, QStringList{hex_import::ImportedText});
    // storedBytes counts every write, so each pass adds 0x7000 even though the same addresses are
    // overwritten.
    EXPECT_EQ(imported.result.storedBytes, quint64(passes) * 0x7000);
    EXPECT_EQ(file.bytesDelivered(), qint64(passes) * pass.size());
    // The importer never asks for more than 1 MiB at a time, which shows it reads the file in
    // pieces.
    EXPECT_LE(file.largestRequest(), 1 << 20);
    // The last pass wrote this value: 0x7FFF * 7 = 0x37FF9, shifted right by 3 gives 0x6FFF, and
    // its low byte is 0xFF.
    EXPECT_EQ(image.ProgramBuffer[0x7FFF], quint8(0x7FFF * 7 >> 3));
}

// A line far longer than any record ends the import as soon as it is too long to be one, even
// when the "line" is a whole file without line ends.
TEST(HexImport, OverlongLineIsNotFormattedCorrectlyAndReadingStops) {
    struct Case {
        const char* name;
        QByteArray pattern;
        qint64 size;
    };
    const Case cases[] = {
        {"1 MB line of digits", ":" + QByteArray(1 << 20, '0'), 1 << 20},
        {"100 MB without line ends", QByteArray(4096, 'F'), 100'000'000},
        {"NUL bytes", QByteArray(4096, '\0'), 10'000'000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MemoryImage image = connectedImage(ProgramOnly);
        GeneratedFile file(c.pattern, c.size);
        const Imported imported = importFrom(file, image);
        EXPECT_EQ(imported.result.outcome, HexImportOutcome::Error);
        EXPECT_EQ(imported.console, QStringList{errorLine(hex_import::NotFormattedText)});
        // Staying within 1 MiB shows that the importer stops as soon as a line exceeds the longest
        // record it accepts.
        EXPECT_LE(file.bytesDelivered(), 1 << 20) << "reading went on after the line was refused";
        EXPECT_FALSE(imported.fileLeftOpen);
    }

    MemoryImage image = connectedImage(ProgramOnly);
    // The longest possible record: 255 data bytes take 1 + 2 + 4 + 2 + 510 + 2 = 521 characters.
    const QByteArray longest = dataRecord(0x1000, QByteArray(255, '\x11'));
    ASSERT_EQ(longest.size(), 521);
    // Zeros are inserted before the checksum to make the line exactly MaxLineLength long. It is
    // then refused as a bad data line rather than as an unformatted one.
    const QByteArray padded =
        longest.left(519) + QByteArray(hex_import::MaxLineLength - 521, '0') + longest.right(2);
    EXPECT_EQ(importText(image, lines({padded})).console,
              QStringList{errorLine(hex_import::DataLineFormatText)})
        << "a line of exactly the longest length read is still checked as a record";
}

TEST(HexImport, BinaryJunkEndsWithAClearResult) {
    QByteArray junk;
    // A fixed seed makes the junk bytes the same on every run.
    quint32 seed = 9;
    for (int i = 0; i < 65536; ++i) {
        seed = seed * 1103515245u + 12345u;
        junk.append(char(seed >> 16));
    }
    // Three inputs: raw junk, junk behind a colon, and junk after a valid line. Each must end as
    // an Error with a prefixed console line, or as a RunTimeError with text.
    for (const QByteArray& text : {junk, ":" + junk, lines({dataRecord(0x1000, "\x01")}) + junk}) {
        MemoryImage image = connectedImage(ProgramOnly);
        const Imported imported = importText(image, text);
        EXPECT_FALSE(imported.result.good());
        EXPECT_TRUE(imported.result.outcome == HexImportOutcome::Error
                        ? imported.console.value(0).startsWith(hex_import::ErrorPrefix)
                        : !imported.result.runTimeError.isEmpty());
        EXPECT_FALSE(imported.fileLeftOpen);
    }
}

TEST(HexImport, UnreadableFileIsARunTimeError) {
    MemoryImage image = connectedImage(ProgramOnly);
    // The pattern repeats up to 1 MiB, and reads starting at byte 300000 or later fail with the
    // device's error string.
    GeneratedFile file(lines({dataRecord(0x1000, "\x01\x02")}), 1 << 20, 300'000);
    const Imported imported = importFrom(file, image);
    EXPECT_EQ(imported.result.outcome, HexImportOutcome::RunTimeError);
    EXPECT_EQ(imported.result.runTimeError, "The HEX file could not be read: Input/output error");
    EXPECT_TRUE(imported.console.isEmpty());
    EXPECT_FALSE(imported.fileLeftOpen);

    // This file is never opened, which also counts as a run-time error.
    QFile closed(FixtureDir + "/blink.hex");
    const Imported notOpen = importFrom(closed, image);
    EXPECT_EQ(notOpen.result.outcome, HexImportOutcome::RunTimeError);
}
