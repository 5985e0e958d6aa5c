#pragma once

#include <QByteArray>
#include <QString>

// The CRC-32 of `bytes` as zlib's crc32() and the `crc32` tool compute it (reflected polynomial
// 0xEDB88320, all ones in and out).
quint32 crc32(const QByteArray& bytes);
// The same as 8 lowercase hex digits, as `crc32` prints it: "cbf43926" for "123456789".
QString crc32Text(const QByteArray& bytes);
