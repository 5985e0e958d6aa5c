#pragma once

#include <QByteArray>

#include <algorithm>
#include <initializer_list>

// Intel HEX text for tests, written as objcopy writes it: 16 data bytes a record, an extended
// linear address record wherever the upper 16 address bits change, an end-of-file record last.
namespace hex_text {

// `count` bytes of data from `address` on.
struct Block {
    quint32 address = 0;
    int count = 0;
};

// The byte a block holds at `address`: never 0xFF, so a programmed packet is never blank.
inline char byteAt(quint32 address) {
    return char((address * 7 + 3) % 0xFF);
}

// One well-formed record line (upper-case digits, correct checksum, no line end).
inline QByteArray record(int type, quint16 address, const QByteArray& data) {
    QByteArray bytes;
    bytes.append(char(data.size())).append(char(address >> 8)).append(char(address & 0xFF));
    bytes.append(char(type)).append(data);
    quint8 sum = 0;
    for (char b : bytes)
        sum += quint8(b);
    bytes.append(char(quint8(0 - sum)));
    return ':' + bytes.toHex().toUpper();
}

inline QByteArray file(std::initializer_list<Block> blocks) {
    QByteArray text;
    int upper = -1;
    for (const Block& block : blocks) {
        for (int done = 0; done < block.count;) {
            const quint32 address = block.address + quint32(done);
            if (int(address >> 16) != upper) {
                upper = int(address >> 16);
                const QByteArray upperBytes =
                    QByteArray::fromHex(QByteArray::number(upper, 16).rightJustified(4, '0'));
                text += record(4, 0, upperBytes) + '\n';
            }
            // A record stays within its 64 KiB page.
            const int room = int(0x10000 - (address & 0xFFFF));
            const int count = std::min({16, block.count - done, room});
            QByteArray data;
            for (int i = 0; i < count; ++i)
                data += byteAt(address + quint32(i));
            text += record(0, quint16(address & 0xFFFF), data) + '\n';
            done += count;
        }
    }
    return text + ":00000001FF\n";
}

} // namespace hex_text
