#pragma once

#include "tests/HexText.h"

#include <QFile>
#include <QString>

#include <vector>

// Files a user may try to program into the virtual board, whose bootloader reports program
// memory 0x1000 to 0x7FFF and 14 configuration bytes at 0x300000, with what the window's
// Program does with each and how voreldesk-cli flash ends.
struct FlashFileCase {
    enum class Program {
        Programs, // no question, erased, programmed, verified
        Refused,  // nothing erased; the console says where the data lies
        Asks,     // the question first; Cancel erases nothing, OK programs the rest
    };
    const char* name;
    QByteArray text;
    Program program;
    QString says;            // the refusal line, or the skipped-bytes line shown after Open
    int cliExit;             // flash FILE
    int cliExitAllowSkipped; // flash FILE --allow-skipped
};

inline QByteArray flashFixtureText(const char* name) {
    QFile file(QStringLiteral(HEX_FIXTURE_DIR "/") + QLatin1String(name));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

inline std::vector<FlashFileCase> flashFileCases() {
    using P = FlashFileCase::Program;
    return {
        {"no byte in the program range (linked for address 0)",
         hex_text::file({{0x0000, 0x100}, {0x300000, 14}}), P::Refused,
         "The file has no data in the program range 00001000-00007FFF; its data lies at "
         "00000000-000000FF and 00300000-0030000D. It was not programmed.",
         65, 65},
        {"code below the program range", hex_text::file({{0x0F00, 0x200}}), P::Asks,
         "Skipped 256 bytes the device cannot take, from address 00000F00 to 00000FFF", 65, 0},
        {"code above the program range", hex_text::file({{0x7F00, 0x200}}), P::Asks,
         "Skipped 256 bytes the device cannot take, from address 00008000 to 000080FF", 65, 0},
        {"configuration only", hex_text::file({{0x300000, 14}}), P::Refused,
         "The file has no data in the program range 00001000-00007FFF; its data lies at "
         "00300000-0030000D. It was not programmed.",
         65, 65},
        {"a gpasm file with configuration words", flashFixtureText("app.hex"), P::Programs, "", 0,
         0},
        {"objcopy, the whole program range", flashFixtureText("full-range.hex"), P::Programs, "", 0,
         0},
    };
}
