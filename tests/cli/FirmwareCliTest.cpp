// voreldesk-cli firmware read and verify, flash --backup and station --backup-dir against the
// virtual board.
#include "cli/Crc32.h"
#include "tests/FlashFileCases.h"
#include "tests/cli/CliFixture.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

using testing::HasSubstr;

namespace {

class CliFirmware : public CliFlash {
protected:
    // Program memory with data and erased stretches, and configuration words: a board in use.
    void preloadBoard() {
        sim::Bytes program(0x7000, 0xFF);
        for (int i = 0; i < 0x900; ++i)
            program[i] = std::uint8_t(i * 7 + 3);
        program[0x6FFE] = 0x00;
        bootloader->preload(0x1000, program);
        bootloader->preload(0x300000, {0x00, 0x3F, 0xCF, 0x1F});
    }
    QByteArray programMemory() const {
        const sim::Bytes bytes = bootloader->read(0x1000, 0x7000);
        return QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()));
    }
    QByteArray bytesOf(const QString& name) {
        QFile file(dir.filePath(name));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    int count(std::uint8_t code) const {
        return int(std::count_if(bootloader->received.begin(), bootloader->received.end(),
                                 [code](const auto& c) { return c.code == code; }));
    }
    // Where on the wire the first command of `code` went: -1 when none did.
    int firstAt(std::uint8_t code) const {
        for (std::size_t i = 0; i < bootloader->received.size(); ++i)
            if (bootloader->received[i].code == code) return int(i);
        return -1;
    }
};

// read: the board's memory in a file, the board back in its firmware; --json says the file, the
// bytes, the program memory's CRC-32 and the serial number. Flashed into an erased board, the
// file gives the same program memory, and reading that board gives the same file.
TEST_F(CliFirmware, ReadSavesTheBoardAndTheFileFlashesBackToTheSameBytes) {
    preloadBoard();
    const QByteArray program = programMemory();
    const Result read = run({"--simulate", "firmware", "read", dir.filePath("board.hex")});
    EXPECT_EQ(read.code, 0) << read.err.toStdString();
    EXPECT_EQ(read.out, "Read 28686 bytes into " + dir.filePath("board.hex") +
                            " (program memory CRC-32 " + crc32Text(program) + ")\n");
    EXPECT_THAT(read.err.toStdString(), HasSubstr("Reading 100%"));
    EXPECT_TRUE(bootloaderTook(sim::bootReset)) << "back to its firmware";
    EXPECT_EQ(count(sim::bootErase) + count(sim::bootProgram), 0);
    EXPECT_EQ(std::count_if(board->received.begin(), board->received.end(),
                            [](const sim::Frame& f) { return f.code == 0xF7; }),
              2)
        << "the board came back and went through its handshake";

    bootloader->resetFlash(); // erased, configuration words included
    const Result flashed = run({"--simulate", "--quiet", "flash", dir.filePath("board.hex")});
    EXPECT_EQ(flashed.code, 0) << flashed.err.toStdString();
    EXPECT_EQ(programMemory(), program);

    const Result again =
        run({"--simulate", "--quiet", "--json", "firmware", "read", dir.filePath("again.hex")});
    EXPECT_EQ(again.code, 0) << again.err.toStdString();
    const QJsonObject object = QJsonDocument::fromJson(again.out.toUtf8()).object();
    EXPECT_EQ(object["file"].toString(), dir.filePath("again.hex"));
    EXPECT_EQ(object["bytes"].toInt(), 0x7000 + 14);
    EXPECT_EQ(object["crc32"].toString(), crc32Text(program));
    EXPECT_EQ(object["serialNumber"].toString(), "VD000001");
    // The configuration words are the board's own and stay erased: only they differ.
    bootloader->preload(0x300000, {0x00, 0x3F, 0xCF, 0x1F});
    const Result third =
        run({"--simulate", "--quiet", "firmware", "read", dir.filePath("third.hex")});
    EXPECT_EQ(third.code, 0);
    EXPECT_EQ(bytesOf("third.hex"), bytesOf("board.hex"));
}

// A read that fails half way ends with one line that says why, writes no file, and leaves the
// board in its bootloader as a flash does.
TEST_F(CliFirmware, ReadCutShortSaysWhyAndWritesNothing) {
    bootloader->faults.getDataBytes = 0;
    bootloader->faults.getDataBytesFrom = 0x2000;
    const Result result =
        run({"--simulate", "--quiet", "firmware", "read", dir.filePath("board.hex")});
    EXPECT_EQ(result.code, 74);
    EXPECT_EQ(result.err, "voreldesk-cli: reading the board failed: The bootloader returned 0 "
                          "bytes for address 00002016; reading stopped. (no file was written) "
                          "(the board stays in its bootloader)\n");
    EXPECT_FALSE(QFile::exists(dir.filePath("board.hex")));

    const Result nowhere =
        run({"--simulate", "firmware", "read", dir.filePath("no/such/folder/board.hex")});
    EXPECT_EQ(nowhere.code, 74);
    EXPECT_THAT(nowhere.err.toStdString(), HasSubstr("its folder does not exist"));
    EXPECT_THAT(nowhere.err, OneLine());
}

// verify: 0 and the line that says so when the board holds the file; 1 and the first
// difference when it does not. Nothing is erased or programmed either way.
TEST_F(CliFirmware, VerifyComparesWithoutErasingAndNamesTheFirstDifference) {
    preloadBoard();
    ASSERT_EQ(run({"--simulate", "--quiet", "firmware", "read", dir.filePath("board.hex")}).code,
              0);
    bootloader->received.clear();
    const Result equal =
        run({"--simulate", "--quiet", "firmware", "verify", dir.filePath("board.hex")});
    EXPECT_EQ(equal.code, 0) << equal.err.toStdString();
    EXPECT_EQ(equal.out, dir.filePath("board.hex") +
                             " matches the board (program memory 00001000-00007FFF)\n");
    EXPECT_EQ(count(sim::bootErase) + count(sim::bootProgram) + count(sim::bootProgramComplete), 0);
    EXPECT_TRUE(bootloaderTook(sim::bootReset));

    // Bytes 0x1234 (file 0x6F) and 0x7FFE (file 0x00) read back with their lowest bit flipped.
    bootloader->faults.corruptAddresses = {0x1234, 0x7FFE};
    bootloader->received.clear();
    const Result differs =
        run({"--simulate", "--quiet", "firmware", "verify", dir.filePath("board.hex")});
    EXPECT_EQ(differs.code, 1) << differs.err.toStdString();
    EXPECT_EQ(differs.out, dir.filePath("board.hex") +
                               " differs from the board. Bytes that differ: 2; the first at "
                               "address 00001234 (file 6F, board 6E).\n");
    EXPECT_EQ(count(sim::bootErase) + count(sim::bootProgram), 0);
    EXPECT_TRUE(bootloaderTook(sim::bootReset)) << "its firmware is intact: back to it";

    const Result json =
        run({"--simulate", "--quiet", "--json", "firmware", "verify", dir.filePath("board.hex")});
    EXPECT_EQ(json.code, 1);
    const QJsonObject object = QJsonDocument::fromJson(json.out.toUtf8()).object();
    EXPECT_FALSE(object["equal"].toBool());
    EXPECT_EQ(object["differingBytes"].toInt(), 2);
    EXPECT_EQ(object["firstAddress"].toString(), "00001234");
    EXPECT_EQ(object["fileByte"].toString(), "6F");
    EXPECT_EQ(object["boardByte"].toString(), "6E");
    EXPECT_EQ(object["serialNumber"].toString(), "VD000001");
}

// The files flash refuses, verify refuses the same way (65) before reading anything, and the
// board goes back to its firmware (or is never touched, for a file with no data at all).
TEST_F(CliFirmware, VerifyRefusesWhatFlashRefuses) {
    for (const FlashFileCase& c : flashFileCases()) {
        if (c.cliExit != 65) continue;
        SCOPED_TRACE(c.name);
        writeFile("case.hex", c.text);
        bootloader->received.clear();
        const Result result =
            run({"--simulate", "--quiet", "firmware", "verify", dir.filePath("case.hex")});
        EXPECT_EQ(result.code, 65) << result.err.toStdString();
        if (c.cliRefusesBeforeTheBoard) {
            // Nothing to compare whatever the board's memory: the board is not touched.
            EXPECT_TRUE(bootloader->received.empty());
            EXPECT_THAT(result.err.toStdString(), HasSubstr("The file holds no data bytes."));
            continue;
        }
        EXPECT_THAT(result.err.toStdString(), HasSubstr(c.refusedLine.toStdString()));
        EXPECT_FALSE(bootloaderTook(sim::bootGetData));
        EXPECT_TRUE(bootloaderTook(sim::bootReset));
    }
}

// flash --backup reads the board before the erase into a file that flashes back to it.
TEST_F(CliFirmware, FlashBackupIsTakenBeforeTheErase) {
    preloadBoard();
    const QByteArray before = programMemory();
    const Result result = run({"--simulate", "--quiet", "flash", fixture("app.hex"), "--backup",
                               dir.filePath("old.hex")});
    EXPECT_EQ(result.code, 0) << result.err.toStdString();
    ASSERT_GE(firstAt(sim::bootGetData), 0);
    EXPECT_LT(firstAt(sim::bootGetData), firstAt(sim::bootErase));
    EXPECT_NE(programMemory(), before);

    const Result back = run({"--simulate", "--quiet", "flash", dir.filePath("old.hex")});
    EXPECT_EQ(back.code, 0) << back.err.toStdString();
    EXPECT_EQ(programMemory(), before);
}

// A backup that cannot be written erases nothing: a folder that is not there is refused before
// the board is touched; one that goes away during the read, or a read cut short, ends the flash
// before the erase, and the board goes back to its firmware.
TEST_F(CliFirmware, FlashWithABackupThatCannotBeWrittenErasesNothing) {
    const Result nowhere = run({"--simulate", "flash", fixture("app.hex"), "--backup",
                                dir.filePath("no/such/folder/old.hex")});
    EXPECT_EQ(nowhere.code, 74);
    EXPECT_THAT(nowhere.err.toStdString(), HasSubstr("its folder does not exist"));
    EXPECT_TRUE(board->received.empty());

    ASSERT_TRUE(QDir(dir.path()).mkdir("backups"));
    meanwhile = {{[this] { return bootloaderTook(sim::bootGetData); },
                  [this] { ASSERT_TRUE(QDir(dir.filePath("backups")).removeRecursively()); }}};
    const Result gone = run({"--simulate", "--quiet", "flash", fixture("app.hex"), "--backup",
                             dir.filePath("backups/old.hex")});
    EXPECT_EQ(gone.code, 74);
    EXPECT_THAT(gone.err.toStdString(),
                HasSubstr("voreldesk-cli: the backup failed, so nothing was erased: Unable to save "
                          "the board firmware in "));
    EXPECT_THAT(gone.err, OneLine());
    EXPECT_FALSE(bootloaderTook(sim::bootErase));
    EXPECT_TRUE(bootloaderTook(sim::bootReset));

    bootloader->received.clear();
    bootloader->faults.holdGetDataAt = 0x1000 + 100 * 58;
    const Result lost = run({"--simulate", "--quiet", "flash", fixture("app.hex"), "--backup",
                             dir.filePath("old.hex")});
    EXPECT_EQ(lost.code, 74);
    EXPECT_THAT(lost.err.toStdString(), HasSubstr("the backup failed, so nothing was erased: No "
                                                  "answer from the bootloader to the read at "
                                                  "address 000026A8 within 5 s."));
    EXPECT_FALSE(bootloaderTook(sim::bootErase));
    EXPECT_FALSE(QFile::exists(dir.filePath("old.hex")));
}

// station --backup-dir: one backup per board, named by its serial number and the time, and the
// result line names it.
TEST_F(CliFirmware, StationKeepsOneBackupPerBoard) {
    preloadBoard();
    ASSERT_TRUE(QDir(dir.path()).mkdir("backups"));
    const Result result =
        run({"--simulate", "--quiet", "station", "--flash", fixture("app.hex"), "--backup-dir",
             dir.filePath("backups"), "--count", "1", "--log", dir.filePath("bench.log")});
    EXPECT_EQ(result.code, 0) << result.err.toStdString();
    const QStringList kept = QDir(dir.filePath("backups")).entryList(QDir::Files);
    ASSERT_EQ(kept.size(), 1);
    EXPECT_TRUE(QRegularExpression("^VD000001-\\d{8}-\\d{6}\\.hex$").match(kept[0]).hasMatch())
        << kept[0].toStdString();
    const QString named = " backup " + QDir(dir.filePath("backups")).filePath(kept[0]) + "  ";
    EXPECT_THAT(result.out.toStdString(), HasSubstr(named.toStdString()));
    EXPECT_THAT(readFile("bench.log").toStdString(), HasSubstr(named.toStdString()));

    const Result misplaced =
        run({"--simulate", "station", "--assign-serial", "--backup-dir", dir.filePath("backups")});
    EXPECT_EQ(misplaced.code, 64);
}

} // namespace
