/*
 * Turns blocks of bytes into Intel HEX text. Each block is cut into rows that end on 16-byte
 * boundaries; rows that are all 0xFF are skipped. A type-4 record is written when a row's upper 16
 * address bits differ from those last set. appendRecord formats each record with its checksum.
 */
#include "firmware/HexExport.h"

#include <algorithm>

namespace {

constexpr int RowSize = 16;
constexpr quint8 DataRecord = 0x00;
constexpr quint8 EndOfFileRecord = 0x01;
constexpr quint8 ExtendedLinearAddressRecord = 0x04;

void appendRecord(QByteArray& text, quint8 type, quint16 address, const QByteArray& data) {
    QByteArray record;
    record.append(char(data.size()));
    record.append(char(address >> 8));
    record.append(char(address & 0xFF));
    record.append(char(type));
    record.append(data);
    quint8 sum = 0;
    for (const char byte : record)
        sum = quint8(sum + quint8(byte));
    // The checksum is the two's complement of the byte sum, so the whole record adds to 0 modulo
    // 256: a sum of 0xF4 gives 0x0C.
    record.append(char(quint8(-sum)));
    text.append(':');
    text.append(record.toHex().toUpper());
    text.append("\r\n");
}

} // namespace

QByteArray intelHexText(const std::vector<HexBlock>& blocks) {
    QByteArray text;
    quint32 page = 0; // the upper 16 address bits the records above have set
    for (const HexBlock& block : blocks) {
        quint64 address = block.address;
        const quint64 end = address + quint64(block.bytes.size());
        while (address < end) {
            // Up to the next 16-byte boundary: a row never crosses a 64 KiB page.
            const quint64 rowEnd = std::min<quint64>((address / RowSize + 1) * RowSize, end);
            const QByteArray row =
                block.bytes.mid(qsizetype(address - block.address), qsizetype(rowEnd - address));
            const bool blank =
                std::all_of(row.begin(), row.end(), [](char byte) { return quint8(byte) == 0xFF; });
            if (!blank) {
                const quint32 rowPage = quint32(address >> 16);
                // `page` starts at 0, so rows in the first 64 KiB need no address record.
                if (rowPage != page) {
                    const char upper[] = {char(rowPage >> 8), char(rowPage & 0xFF)};
                    appendRecord(text, ExtendedLinearAddressRecord, 0, QByteArray(upper, 2));
                    page = rowPage;
                }
                appendRecord(text, DataRecord, quint16(address & 0xFFFF), row);
            }
            address = rowEnd;
        }
    }
    appendRecord(text, EndOfFileRecord, 0, {});
    return text;
}
