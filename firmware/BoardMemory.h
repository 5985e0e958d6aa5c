#pragma once

#include "firmware/HexExport.h"
#include "firmware/MemoryImage.h"

#include <QByteArray>
#include <QString>

#include <vector>

// What a read of the board gave: the bytes of each memory range read, and the ranges the
// bootloader would not read back.
struct BoardMemory {
    struct Region {
        MemoryRangeRec range; // device addresses
        QByteArray bytes;     // bytesPerAddress bytes per address
    };

    QString path; // the file it was saved in
    int bytesPerAddress = 1;
    std::vector<Region> regions;          // in the order read: program memory first
    std::vector<MemoryRangeRec> declined; // reported, but not read back by the bootloader

    // Bytes read, all regions together.
    qint64 byteCount() const;
    // The bytes of the program range (empty when it was not read).
    QByteArray programBytes() const;
    // The regions at their HEX byte addresses (device address times bytes per address), in
    // ascending order.
    std::vector<HexBlock> hexBlocks() const;
};
