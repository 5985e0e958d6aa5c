// The board read into a HEX file over the virtual wire, as "Save Board Firmware As...", the
// command line's firmware read and a flash's backup do it.
#include "firmware/HexExport.h"
#include "tests/core/VirtualUpgrade.h"

namespace {

class ReadBack : public VirtualUpgrade {
protected:
    // Program memory with data, erased stretches and a last byte; configuration words.
    void preloadBoard() {
        sim::Bytes program(0x7000, 0xFF);
        for (int i = 0; i < 0x800; ++i)
            program[i] = std::uint8_t(i * 13 + 1);
        for (int i = 0x4000; i < 0x4123; ++i)
            program[i] = std::uint8_t(i);
        program[0x6FFF] = 0x12;
        virtualBootloader->preload(0x1000, program);
        virtualBootloader->preload(0x300000, {0x00, 0x3F, 0xCF, 0x1F, 0x3F, 0x00, 0x87, 0x00, 0xE5,
                                              0x00, 0x0F, 0xC0, 0x0F, 0xE0});
    }
    QByteArray fileBytes(const QString& path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    QString path(const char* name) { return dir.filePath(name); }
};

// Read, flash the file into an erased board, read again: the same file, and the same bytes on
// both boards.
TEST_F(ReadBack, FileFlashedBackGivesTheSameBoard) {
    preloadBoard();
    const sim::Bytes before = virtualBootloader->read(0x1000, 0x7000);
    handOver();
    ASSERT_TRUE(run().read(path("first.hex")));
    EXPECT_EQ(lines().mid(1), (QStringList{"Reading the board, please wait.....",
                                           "Board firmware saved in " +
                                               QDir::toNativeSeparators(path("first.hex")) +
                                               " (28686 bytes read)."}));
    ASSERT_TRUE(upgrade().boardRead());
    EXPECT_EQ(upgrade().boardRead()->programBytes(),
              QByteArray(reinterpret_cast<const char*>(before.data()), qsizetype(before.size())));
    // Only the get-data commands the two ranges take: 495 for program memory, 1 for the
    // configuration words; nothing erased or programmed.
    EXPECT_EQ(received(sim::bootGetData), 496);
    EXPECT_EQ(received(sim::bootErase) + received(sim::bootProgram), 0);

    // Another board, erased, takes the file.
    plugFreshBoard();
    virtualBootloader->preload(0x300000, {0x00, 0x3F, 0xCF, 0x1F, 0x3F, 0x00, 0x87, 0x00, 0xE5,
                                          0x00, 0x0F, 0xC0, 0x0F, 0xE0});
    handOver();
    ASSERT_TRUE(run().open(path("first.hex")));
    ASSERT_TRUE(run().program());
    EXPECT_EQ(virtualBootloader->read(0x1000, 0x7000), before);
    ASSERT_TRUE(run().read(path("second.hex")));
    EXPECT_EQ(fileBytes(path("second.hex")), fileBytes(path("first.hex")));
}

// An erased board gives a small file: its configuration words and the end record.
TEST_F(ReadBack, ErasedProgramMemoryIsLeftOutOfTheFile) {
    virtualBootloader->preload(0x300000, {0x00, 0x3F});
    handOver();
    ASSERT_TRUE(run().read(path("blank.hex")));
    EXPECT_EQ(fileBytes(path("blank.hex")),
              intelHexText({{0x300000, QByteArray::fromHex("003F") + QByteArray(12, char(0xFF))}}));
    EXPECT_LT(fileBytes(path("blank.hex")).size(), 100);
}

// A reply that never comes, or comes without bytes, half way through: the read fails with the
// line that says where, and no file is written; a file already there stays as it was.
TEST_F(ReadBack, ReadCutShortWritesNoFile) {
    const struct {
        const char* name;
        std::function<void(sim::VirtualBootloader&)> fault;
        QString why;
    } cases[] = {
        {"reply lost",
         [](sim::VirtualBootloader& b) { b.faults.holdGetDataAt = 0x1000 + 200 * 58; },
         "No answer from the bootloader to the read at address 00003D50 within 5 s."},
        {"reply with no bytes",
         [](sim::VirtualBootloader& b) {
             b.faults.getDataBytes = 0;
             b.faults.getDataBytesFrom = 0x1000 + 200 * 58;
         },
         "The bootloader returned 0 bytes for address 00003D50; reading stopped."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        handOver();
        QFile old(path("old.hex"));
        ASSERT_TRUE(old.open(QIODevice::WriteOnly | QIODevice::Truncate));
        old.write(":00000001FF\n");
        old.close();
        for (const char* target : {"old.hex", "new.hex"}) {
            c.fault(*virtualBootloader); // a held reply is held once
            EXPECT_FALSE(run().read(path(target)));
            EXPECT_EQ(lines().mid(lines().size() - 2),
                      (QStringList{c.why, "The board firmware was not saved."}));
            EXPECT_EQ(upgrade().readFailure(), c.why);
            EXPECT_FALSE(upgrade().boardRead());
        }
        EXPECT_EQ(fileBytes(path("old.hex")), ":00000001FF\n");
        EXPECT_FALSE(QFile::exists(path("new.hex")));
        EXPECT_EQ(QDir(dir.path()).entryList({"*.hex*"}, QDir::Files), QStringList{"old.hex"})
            << "no temporary file left behind";
        plugFreshBoard(); // in place of the one left in its bootloader
    }
}

// Fewer bytes than asked for are no fault: the next read starts after the last one returned.
TEST_F(ReadBack, ShortRepliesAreReadOn) {
    preloadBoard();
    virtualBootloader->faults.getDataBytes = 20;
    virtualBootloader->faults.getDataBytesFrom = 0x4000;
    const sim::Bytes before = virtualBootloader->read(0x1000, 0x7000);
    handOver();
    ASSERT_TRUE(run().read(path("board.hex")));
    EXPECT_EQ(upgrade().boardRead()->programBytes(),
              QByteArray(reinterpret_cast<const char*>(before.data()), qsizetype(before.size())));
}

// A range the bootloader does not read back (the virtual one answers no EEPROM read) is left
// out with a line; the rest is saved. A file that cannot be written says why.
TEST_F(ReadBack, RangesNotReadBackAreNamedAndWriteFailuresSaid) {
    virtualBootloader->identity.regions = {{sim::regionProgram, 0x1000, 0x7000},
                                           {sim::regionEEPROM, 0xF00000, 0x100},
                                           {sim::regionUserID, 0x200000, 8},
                                           {sim::regionConfig, 0x300000, 14}};
    virtualBootloader->resetFlash();
    virtualBootloader->preload(0x200000, {0x01, 0x02});
    handOver();
    ASSERT_TRUE(run().read(path("board.hex")));
    EXPECT_TRUE(lines().contains("The bootloader does not read back EEPROM memory "
                                 "00F00000-00F000FF: it is not in the file."));
    ASSERT_TRUE(upgrade().boardRead());
    EXPECT_EQ(upgrade().boardRead()->regions.size(), 3u);
    EXPECT_EQ(upgrade().boardRead()->byteCount(), 0x7000 + 8 + 14);
    EXPECT_TRUE(fileBytes(path("board.hex")).contains(":020000040020DA\r\n:080000000102FFFF"));

    EXPECT_FALSE(run().read(path("no/such/folder/board.hex")));
    EXPECT_TRUE(lines().last().startsWith(
        "Unable to save the board firmware in " +
        QDir::toNativeSeparators(path("no/such/folder/board.hex")) + ": "));
    EXPECT_FALSE(upgrade().boardRead());
}

} // namespace
