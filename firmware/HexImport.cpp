#include "firmware/HexImport.h"

#include "firmware/MemoryImage.h"

#include <QIODevice>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <string>

namespace {

constexpr std::array<qint8, 256> makeDigitTable() {
    std::array<qint8, 256> table{};
    for (int c = 0; c < 256; ++c)
        table[c] = -1;
    for (int c = '0'; c <= '9'; ++c)
        table[c] = qint8(c - '0');
    for (int c = 'A'; c <= 'F'; ++c)
        table[c] = qint8(c - 'A' + 10);
    for (int c = 'a'; c <= 'f'; ++c)
        table[c] = qint8(c - 'a' + 10);
    return table;
}
constexpr std::array<qint8, 256> DigitValue = makeDigitTable();

int digit(char c) {
    return DigitValue[quint8(c)];
}

constexpr qint64 ReadChunkSize = 256 * 1024;
constexpr int QuotedFieldLength = 24;

// The field as the error box quotes it: printable characters as they are, others as \xNN, long
// fields cut short.
QString quoteField(const char* text, qsizetype length) {
    QString shown;
    for (qsizetype i = 0; i < length && i < QuotedFieldLength; ++i) {
        const quint8 c = quint8(text[i]);
        if (c >= 0x20 && c < 0x7F)
            shown += QChar(c);
        else
            shown +=
                QStringLiteral("\\x") + QString::number(c, 16).toUpper().rightJustified(2, '0');
    }
    if (length > QuotedFieldLength) shown += QStringLiteral("...");
    return shown;
}

// Reads the records of one file into the image, line by line.
class HexRecordReader {
public:
    enum class Verdict { Next, Error, NotHex };

    HexRecordReader(MemoryImage& image, HexImportResult& result)
        : m_image(image), m_result(result) {}

    // Checks and applies one line (without its line end).
    Verdict line(const char* text, qsizetype length) {
        ++m_lineNumber;
        if (length < 11 || length > hex_import::MaxLineLength || text[0] != ':')
            return fail(hex_import::NotFormattedText);

        int count = 0, type = 0;
        quint32 address = 0;
        if (!field(text, 1, 2, count) || !field(text, 3, 4, address) || !field(text, 7, 2, type))
            return Verdict::NotHex;
        const qsizetype checksumAt = 9 + 2 * qsizetype(count);
        int checksum = 0;
        if (!checksumField(text, checksumAt, length, checksum)) return Verdict::NotHex;

        // Byte count, address, type and data add up, with the checksum, to 0 modulo 256.
        unsigned sum = unsigned(count) + (address >> 8) + (address & 0xFF) + unsigned(type);
        for (int i = 0; i < count; ++i) {
            int byte = 0;
            if (!field(text, 9 + 2 * i, 2, byte)) return Verdict::NotHex;
            m_data[i] = quint8(byte);
            sum += unsigned(byte);
        }
        if (((0u - sum) & 0xFF) != unsigned(checksum)) return fail(hex_import::ChecksumBadText);

        const bool exactLength = length == 2 * qsizetype(count) + 11;
        switch (type) {
        case 0:
            if (!exactLength) return fail(hex_import::DataLineFormatText);
            store(quint64(m_offset) + address, count);
            break;
        case 2:
        case 4:
            // An address record carries exactly one 16-bit value.
            if (!exactLength || count != 2) return fail(hex_import::AddressLineFormatText);
            m_offset = (quint32(m_data[0]) << 8 | m_data[1]) << (type == 2 ? 4 : 16);
            break;
        default:
            break; // end of file and the other types carry nothing for the image
        }
        return Verdict::Next;
    }

    const QString& errorText() const { return m_errorText; }

private:
    Verdict fail(const char* text) {
        m_errorText = QString::fromLatin1(text);
        return Verdict::Error;
    }

    // Keeps the conversion error's text for a field that is not a hexadecimal number.
    void notHex(const char* text, qsizetype length) {
        m_errorText = QStringLiteral("'%1' is not a valid integer value (line %2 of the HEX file)")
                          .arg(quoteField(text, length))
                          .arg(m_lineNumber);
    }

    // A fixed-width field of hexadecimal digits starting at index `at`.
    template <typename T> bool field(const char* text, qsizetype at, int width, T& value) {
        quint32 v = 0;
        for (int i = 0; i < width; ++i) {
            const int d = digit(text[at + i]);
            if (d < 0) {
                notHex(text + at, width);
                return false;
            }
            v = v << 4 | quint32(d);
        }
        value = T(v);
        return true;
    }

    // The checksum field runs from `at` to the end of the line. Its value only matters when it
    // fits a byte, so a longer value is kept as 0x100, which no checksum equals.
    bool checksumField(const char* text, qsizetype at, qsizetype length, int& value) {
        if (at >= length) {
            // A line cut short: no field to quote, so the text says what is missing.
            m_errorText = QStringLiteral("line %1 of the HEX file ends before its checksum: a "
                                         "record of %2 data bytes takes %3 characters, the line "
                                         "has %4")
                              .arg(m_lineNumber)
                              .arg((at - 9) / 2)
                              .arg(at + 2)
                              .arg(length);
            return false;
        }
        int v = 0;
        for (qsizetype i = at; i < length; ++i) {
            const int d = digit(text[i]);
            if (d < 0) {
                notHex(text + at, length - at);
                return false;
            }
            v = v > 0xFF ? 0x100 : (v << 4 | d);
        }
        value = v > 0xFF ? 0x100 : v;
        return true;
    }

    void store(quint64 first, int count) {
        m_image.FileData.add(first, quint64(count));
        ProgramDataType& buffer = m_image.ProgramBuffer;
        for (int i = 0; i < count; ++i) {
            const quint64 address = first + quint64(i);
            if (address <= 0xFFFFFFFFull && m_image.MapAddress(quint32(address)) &&
                m_image.BufferPtr > 0 && m_image.BufferPtr < buffer.size()) {
                buffer[m_image.BufferPtr] = m_data[i];
                ++m_result.storedBytes;
            }
        }
    }

    MemoryImage& m_image;
    HexImportResult& m_result;
    quint32 m_offset = 0;
    qint64 m_lineNumber = 0;
    QString m_errorText;
    std::array<quint8, 255> m_data{};
};

// Splits the file into lines as it is read, one chunk at a time, and hands each to the record
// reader. A line never grows beyond MaxLineLength + 1 characters in memory.
class LineSplitter {
public:
    explicit LineSplitter(HexRecordReader& reader) : m_reader(reader) {
        m_pending.reserve(hex_import::MaxLineLength + 1);
    }

    // Feeds a chunk; returns anything but Next when the import ends.
    HexRecordReader::Verdict feed(const char* data, qsizetype size) {
        const char* p = data;
        const char* end = data + size;
        if (m_skipLineFeed && p < end && *p == '\n') ++p;
        m_skipLineFeed = false;
        while (p < end) {
            const char* lineEnd = findLineEnd(p, end);
            if (lineEnd == end) {
                if (!keep(p, end - p))
                    return m_reader.line(m_pending.data(), qsizetype(m_pending.size()));
                break;
            }
            HexRecordReader::Verdict verdict;
            if (m_pending.empty()) {
                verdict = m_reader.line(p, lineEnd - p);
            } else {
                if (!keep(p, lineEnd - p))
                    return m_reader.line(m_pending.data(), qsizetype(m_pending.size()));
                verdict = m_reader.line(m_pending.data(), qsizetype(m_pending.size()));
                m_pending.clear();
            }
            if (verdict != HexRecordReader::Verdict::Next) return verdict;
            p = lineEnd + 1;
            if (*lineEnd == '\r') {
                if (p == end)
                    m_skipLineFeed = true;
                else if (*p == '\n')
                    ++p;
            }
        }
        return HexRecordReader::Verdict::Next;
    }

    // The last line, when the file does not end with a line end.
    HexRecordReader::Verdict finish() {
        if (m_pending.empty()) return HexRecordReader::Verdict::Next;
        return m_reader.line(m_pending.data(), qsizetype(m_pending.size()));
    }

private:
    static const char* findLineEnd(const char* p, const char* end) {
        const void* lf = std::memchr(p, '\n', size_t(end - p));
        const char* stop = lf ? static_cast<const char*>(lf) : end;
        const void* cr = std::memchr(p, '\r', size_t(stop - p));
        return cr ? static_cast<const char*>(cr) : stop;
    }

    // Adds part of a line to the pending text; false once the line is too long to be a record
    // (the pending text then holds just over MaxLineLength characters, which the reader refuses).
    bool keep(const char* p, qsizetype length) {
        const qsizetype room = hex_import::MaxLineLength + 1 - qsizetype(m_pending.size());
        m_pending.append(p, size_t(std::min(length, room)));
        return length < room;
    }

    HexRecordReader& m_reader;
    std::string m_pending;
    bool m_skipLineFeed = false;
};

} // namespace

void ErrorInHexFile(QIODevice& HexFile, const QString& ErrorMsg, const ConsoleWriter& console) {
    HexFile.close();
    console(QString::fromLatin1(hex_import::ErrorPrefix) + ErrorMsg);
}

HexImportResult ImportHexFile(QIODevice& HexFile, MemoryImage& image,
                              const ConsoleWriter& console) {
    HexImportResult result;
    image.FillProgramBuffer();
    image.FileData.clear();
    HexRecordReader reader(image, result);
    LineSplitter lines(reader);

    HexRecordReader::Verdict verdict = HexRecordReader::Verdict::Next;
    // A small file needs no more than its own size; a large one is read a chunk at a time.
    const qint64 chunkSize = HexFile.isSequential() ? ReadChunkSize
                                                    : std::clamp(HexFile.size() - HexFile.pos(),
                                                                 qint64(1), ReadChunkSize);
    const auto chunk = std::make_unique_for_overwrite<char[]>(size_t(chunkSize));
    bool readFailed = !HexFile.isReadable();
    while (!readFailed && verdict == HexRecordReader::Verdict::Next) {
        const qint64 got = HexFile.read(chunk.get(), chunkSize);
        if (got < 0) readFailed = true;
        if (got <= 0) break;
        verdict = lines.feed(chunk.get(), got);
    }
    if (!readFailed && verdict == HexRecordReader::Verdict::Next) verdict = lines.finish();

    if (readFailed) {
        result.outcome = HexImportOutcome::RunTimeError;
        result.runTimeError =
            QStringLiteral("The HEX file could not be read: %1").arg(HexFile.errorString());
        HexFile.close();
    } else if (verdict == HexRecordReader::Verdict::NotHex) {
        result.outcome = HexImportOutcome::RunTimeError;
        result.runTimeError = reader.errorText();
        HexFile.close();
    } else if (verdict == HexRecordReader::Verdict::Error) {
        result.outcome = HexImportOutcome::Error;
        ErrorInHexFile(HexFile, reader.errorText(), console);
    } else {
        HexFile.close();
        result.outcome =
            result.storedBytes > 0 ? HexImportOutcome::Imported : HexImportOutcome::NothingImported;
        console(QString::fromLatin1(result.storedBytes > 0 ? hex_import::ImportedText
                                                           : hex_import::NothingImportedText));
    }

    return result;
}
