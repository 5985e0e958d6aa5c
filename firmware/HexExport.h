#pragma once

#include <QByteArray>
#include <QString>

#include <vector>

// Intel HEX output: what a read of the board is saved as, in the form the HEX import reads
// back and any programmer takes.

// A run of bytes at consecutive HEX byte addresses.
struct HexBlock {
    quint32 address = 0;
    QByteArray bytes;
};

// The text of an Intel HEX file holding `blocks`: data records of at most 16 bytes on 16-byte
// boundaries, an extended linear address record (type 4) before the first record of each 64 KiB
// page other than page 0, and the end-of-file record. A 16-byte row that is all 0xFF is left
// out, so erased memory costs nothing; where rows are left out, an import reads 0xFF again.
// Lines end with CR LF, as programmers for this family write them.
QByteArray intelHexText(const std::vector<HexBlock>& blocks);
