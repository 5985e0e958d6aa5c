/*
 * Computes the reflected CRC-32 using a lookup table built at compile time, and formats the result
 * as zero-padded hex.
 */
#include "cli/Crc32.h"

#include <array>

namespace {

constexpr std::array<quint32, 256> makeTable() {
    std::array<quint32, 256> table{};
    for (quint32 n = 0; n < 256; ++n) {
        quint32 c = n;
        for (int bit = 0; bit < 8; ++bit)
            c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        table[n] = c;
    }
    return table;
}

constexpr std::array<quint32, 256> Table = makeTable();

} // namespace

quint32 crc32(const QByteArray& bytes) {
    quint32 c = 0xFFFFFFFFu;
    for (const char byte : bytes)
        c = Table[(c ^ quint8(byte)) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

QString crc32Text(const QByteArray& bytes) {
    return QStringLiteral("%1").arg(crc32(bytes), 8, 16, QLatin1Char('0'));
}
