#pragma once

#include "tests/HexText.h"

#include <QFile>
#include <QString>

#include <vector>

// Files a user may try to program into the virtual board, whose bootloader reports program
// memory 0x1000 to 0x7FFF and 14 configuration bytes at 0x300000, with what the window's Open
// and Program do with each and how voreldesk-cli flash ends.
struct FlashFileCase {
    enum class Program {
        Programs, // no question, erased, programmed, verified
        Refused,  // refused by Open, nothing erased; the console says where the data lies
        Asks,     // the question first; Cancel erases nothing, OK programs the rest
    };
    const char* name;
    QByteArray text;
    Program program;
    QString skippedLine;     // shown after Open when bytes lie outside every reported range
    QString refusedLine;     // the last line when the file is refused (Asks: the question declined)
    int cliExit;             // flash FILE
    int cliExitAllowSkipped; // flash FILE --allow-skipped
    // voreldesk-cli refuses the file before it hands the board over: no memory could take it.
    bool cliRefusesBeforeTheBoard = false;
};

inline QByteArray flashFixtureText(const char* name) {
    QFile file(QStringLiteral(HEX_FIXTURE_DIR "/") + QLatin1String(name));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

inline std::vector<FlashFileCase> flashFileCases() {
    using P = FlashFileCase::Program;
    const QString reported = "The bootloader reported program memory 00001000-00007FFF and "
                             "configuration memory 00300000-0030000D.";
    const auto noProgramData = [&reported](const char* where) {
        return "The file has no data in the program range 00001000-00007FFF; its data lies at " +
               QString(where) + ". " + reported + " It was not programmed.";
    };
    const auto skipped = [&reported](const char* range, const char* where) {
        return "The file was not programmed: 256 bytes lie outside every memory range the "
               "bootloader reported, from address " +
               QString(range) + "; its data lies at " + where + ". " + reported;
    };
    return {
        {"no byte in the program range (linked for address 0)",
         hex_text::file({{0x0000, 0x100}, {0x300000, 14}}), P::Refused, "",
         noProgramData("00000000-000000FF and 00300000-0030000D"), 65, 65},
        {"nothing imported: data only below the program range", hex_text::file({{0x0000, 0x1000}}),
         P::Refused, "Skipped 4096 bytes the device cannot take, from address 00000000 to 00000FFF",
         noProgramData("00000000-00000FFF"), 65, 65},
        {"nothing imported: data only just above the program range",
         hex_text::file({{0x8000, 0x40}}), P::Refused,
         "Skipped 64 bytes the device cannot take, from address 00008000 to 0000803F",
         noProgramData("00008000-0000803F"), 65, 65},
        {"nothing imported: an extended segment address past 1 MiB",
         hex_text::record(2, 0, QByteArray::fromHex("FFFF")) + '\n' +
             hex_text::record(0, 0xFFE0, QByteArray(16, '\x11')) + "\n:00000001FF\n",
         P::Refused, "Skipped 16 bytes the device cannot take, from address 0010FFD0 to 0010FFDF",
         noProgramData("0010FFD0-0010FFDF"), 65, 65},
        {"nothing imported: zero-length data records only", ":00100000F0\n:00000001FF\n",
         P::Refused, "", "The file holds no data bytes. " + reported + " It was not programmed.",
         65, 65, true},
        {"nothing imported: one configuration byte", hex_text::file({{0x300000, 1}}), P::Refused,
         "", noProgramData("00300000"), 65, 65},
        {"configuration only", hex_text::file({{0x300000, 14}}), P::Refused, "",
         noProgramData("00300000-0030000D"), 65, 65},
        {"code below the program range", hex_text::file({{0x0F00, 0x200}}), P::Asks,
         "Skipped 256 bytes the device cannot take, from address 00000F00 to 00000FFF",
         skipped("00000F00 to 00000FFF", "00000F00-000010FF"), 65, 0},
        {"code above the program range", hex_text::file({{0x7F00, 0x200}}), P::Asks,
         "Skipped 256 bytes the device cannot take, from address 00008000 to 000080FF",
         skipped("00008000 to 000080FF", "00007F00-000080FF"), 65, 0},
        {"a gpasm file with configuration words", flashFixtureText("app.hex"), P::Programs, "", "",
         0, 0},
        {"objcopy, the whole program range", flashFixtureText("full-range.hex"), P::Programs, "",
         "", 0, 0},
    };
}
