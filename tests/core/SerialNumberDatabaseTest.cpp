/*
 * Exercises SerialNumberDatabase, which hands out serial numbers from an INI file: a Header and a
 * Next number in [Fennix] form each number, and every number handed out is recorded as an empty
 * key in [FX-Assigned]. The fixture reads the file back through IniFile and as text, and reads
 * under the database's lock while separate SERIAL_NUMBER_WRITER processes write it, for the
 * killed-writer and two-writer tests. Other tests check refusals that leave the file untouched:
 * wrong length, an unrecordable Header, an unreadable or unwritable path, a held lock. A second
 * fixture attaches a board and checks the frames the service commands write and the
 * acknowledgements they show.
 */
#include "tests/core/CoreFixture.h"

#include "platform/IniFile.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QLockFile>
#include <QProcess>
#include <QSet>
#include <QTimer>

namespace {

class SerialNumbers : public CoreFixture {
protected:
    QString databasePath() const { return dir.filePath("SerialNumberList.INI"); }
    // Replaces the file's whole content, so each case in a loop starts from its own text.
    void writeDatabase(const QByteArray& text) {
        QFile file(databasePath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
    }
    QByteArray databaseBytes() const {
        // As text: INI files have the system's line ends (CRLF on Windows).
        QFile file(databasePath());
        // A missing or unreadable file gives an empty array.
        return file.open(QIODevice::ReadOnly | QIODevice::Text) ? file.readAll() : QByteArray();
    }
    QString read(const char* section, const char* key) const {
        // The default "<missing>" tells an absent key apart from a recorded number, whose value is
        // empty.
        return platform::IniFile(databasePath()).ReadString(section, key, "<missing>");
    }
    // As another program reads it while a writer runs: under the database's lock. (On Windows
    // a file held open for reading cannot be replaced, so an unlocked read fails the save.)
    QString readLocked(const char* section, const char* key) const {
        QLockFile lock(SerialNumberDatabase(databasePath()).lockPath());
        // Waits up to one second for the lock; on timeout it returns an empty string, which the
        // caller's toInt reads as 0, so the poll simply tries again.
        return lock.tryLock(1000) ? read(section, key) : QString();
    }
};

TEST_F(SerialNumbers, WithoutAFileTheFirstNumbersAreHandedOutInTurn) {
    SerialNumberDatabase database(databasePath());
    // Without a file, the defaults give Header "MM0" and Next 90001, hence MM0 + 90001 = MM090001,
    // eight characters; the second call gets the next number.
    EXPECT_EQ(database.GetSNFromDatabase().serialNumber, "MM090001");
    EXPECT_EQ(database.GetSNFromDatabase().serialNumber, "MM090002");
    // Next is saved as the number after the last one handed out, while Header is not written when
    // the file had none.
    EXPECT_EQ(read("Fennix", "Next"), "90003");
    EXPECT_EQ(read("Fennix", "Header"), "<missing>");
    EXPECT_EQ(read("FX-Assigned", "MM090001"), "");
    EXPECT_EQ(read("FX-Assigned", "MM090002"), "");
    const QByteArray text = databaseBytes();
    // Written as key=value with no spaces around the equals sign, and compared after text-mode
    // reading turns line ends into \n.
    EXPECT_TRUE(text.contains("Next=90003\n"));
    EXPECT_TRUE(text.contains("MM090001=\n"));
}

TEST_F(SerialNumbers, HeaderAndNextComeFromTheFile) {
    const struct {
        QByteArray file;
        const char* serialNumber;
        const char* nextAfter;
    } cases[] = {
        {"[Fennix]\nHeader=AB\nNext=123456\n", "AB123456", "123457"},
        {"[fennix]\nnext=not a number\n", "MM090001", "90002"},
        {"; kept\n[Fennix]\nNext=90005\n[FX-Assigned]\nMM090005=\n", "MM090006", "90007"},
    };
    // The second case has a non-numeric Next and gets the default numbering; the third skips
    // MM090005 because [FX-Assigned] already records it, handing out MM090006 and moving Next to
    // 90007.
    for (const auto& c : cases) {
        writeDatabase(c.file);
        const auto result = SerialNumberDatabase(databasePath()).GetSNFromDatabase();
        EXPECT_EQ(result.serialNumber, c.serialNumber) << c.file.constData();
        EXPECT_EQ(read("Fennix", "Next"), c.nextAfter);
        EXPECT_EQ(read("FX-Assigned", c.serialNumber), "");
    }
    // The comment line survives the rewrites of the file.
    EXPECT_TRUE(databaseBytes().contains("; kept"));
}

TEST_F(SerialNumbers, NumberOfTheWrongLengthIsRefusedBeforeItIsUsedUpAndSaysWhatToChange) {
    const struct {
        QByteArray file;
        const char* why;
    } cases[] = {
        {"[Fennix]\nNext=100000\n",
         "the Header \"MM0\" and the number 100000 make MM0100000, longer than 8 characters"},
        {"[Fennix]\nHeader=A\n",
         "the Header \"A\" and the number 90001 make A90001, shorter than 8 characters"},
    };
    // Both lengths are checked before Next is advanced: MM0 with 100000 gives nine characters, A
    // with 90001 gives six.
    for (const auto& c : cases) {
        writeDatabase(c.file);
        const auto result = SerialNumberDatabase(databasePath()).GetSNFromDatabase();
        EXPECT_FALSE(result.ok());
        EXPECT_EQ(result.error, QString("Serial Number is not correct format: %1. No serial number "
                                        "can be handed out until the Header or Next in [Fennix] "
                                        "of %2 is changed.")
                                    .arg(c.why, QDir::toNativeSeparators(databasePath())));
        // Byte for byte unchanged, so the refused number stays available once the setting is
        // corrected.
        EXPECT_EQ(databaseBytes(), c.file);
    }
}

TEST_F(SerialNumbers, UnwritableDatabaseIsRefusedNamingItsPathAndTheSetting) {
    // A plain file where the database's folder should be, so the path below it can never be
    // created.
    QFile blocker(dir.filePath("not-a-folder"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const QString path = dir.filePath("not-a-folder/SerialNumberList.INI");
    // The third argument is the settings file that the message names as the place to set another
    // database path.
    const auto result = SerialNumberDatabase(path, 0, "/etc/xdg/VorelDesk/VorelController1.INI")
                            .GetSNFromDatabase();
    EXPECT_EQ(result.error, "Unable to write to " + QDir::toNativeSeparators(path) +
                                ". Make it writable for everyone who assigns serial numbers, or "
                                "name another file with the setting \"Serial Number Database\" in "
                                "[Setup] of /etc/xdg/VorelDesk/VorelController1.INI. No serial "
                                "number was used.");
    EXPECT_TRUE(result.serialNumber.isEmpty());
}

TEST_F(SerialNumbers, UnreadableDatabaseIsNamedAndNothingIsHandedOut) {
    // A folder at the database path exists but cannot be read as a file, and it is left as it is.
    ASSERT_TRUE(QDir(dir.path()).mkdir("SerialNumberList.INI")); // exists, cannot be read
    const auto result = SerialNumberDatabase(databasePath()).GetSNFromDatabase();
    EXPECT_EQ(result.error, "Unable to read " + QDir::toNativeSeparators(databasePath()));
    EXPECT_TRUE(result.serialNumber.isEmpty());
    EXPECT_TRUE(QFileInfo(databasePath()).isDir());
}

TEST_F(SerialNumbers, KillDuringWritesLeavesAWholeDatabase) {
    QProcess writer;
    // Started without a count, unlike the writers below; this test ends it by killing it.
    writer.start(QStringLiteral(SERIAL_NUMBER_WRITER), {databasePath()});
    ASSERT_TRUE(writer.waitForStarted());
    // Allows up to 20 s for more than fifty numbers to be committed, reading under the lock each
    // time.
    ASSERT_TRUE(
        processEventsUntil([&] { return readLocked("Fennix", "Next").toInt() > 90050; }, 20000));
    writer.kill();
    writer.waitForFinished();

    // Whatever moment the kill hit, the file is one of the states the writer committed: every
    // number below "Next" is recorded, and none at or above it.
    const int next = read("Fennix", "Next").toInt();
    ASSERT_GT(next, 90050);
    platform::IniFile ini(databasePath());
    // Every number from 90001 up to Next minus one must be recorded; a missing record below Next,
    // or one present at Next, would mean a save was cut in half.
    for (int n = 90001; n < next; ++n)
        ASSERT_TRUE(ini.KeyExists("FX-Assigned", QString("MM0%1").arg(n))) << n;
    EXPECT_FALSE(ini.KeyExists("FX-Assigned", QString("MM0%1").arg(next)));
    // The next number handed out is exactly the saved Next, so the records and Next agree.
    EXPECT_EQ(SerialNumberDatabase(databasePath()).GetSNFromDatabase().serialNumber,
              QString("MM0%1").arg(next));
}

TEST_F(SerialNumbers, TwoInstancesSharingTheFileNeverHandOutTheSameNumber) {
    constexpr int PerWriter = 200;
    QProcess writers[2];
    for (QProcess& writer : writers)
        writer.start(QStringLiteral(SERIAL_NUMBER_WRITER),
                     {databasePath(), QString::number(PerWriter)});
    QSet<QString> handedOut;
    for (QProcess& writer : writers) {
        ASSERT_TRUE(writer.waitForFinished(60000));
        ASSERT_EQ(writer.exitCode(), 0) << writer.readAllStandardError().constData();
        // Lines as the system ends them (CRLF on Windows).
        const QList<QByteArray> numbers =
            writer.readAllStandardOutput().replace("\r\n", "\n").trimmed().split('\n');
        // Trimming drops the final line end, so splitting gives exactly one entry per number.
        ASSERT_EQ(numbers.size(), PerWriter);
        // Each writer's numbers are checked against the other's before they are added; a duplicate
        // within one writer shows in the set's size below.
        for (const QByteArray& number : numbers)
            EXPECT_FALSE(handedOut.contains(QString::fromLatin1(number))) << number.constData();
        for (const QByteArray& number : numbers)
            handedOut.insert(QString::fromLatin1(number));
    }
    EXPECT_EQ(handedOut.size(), 2 * PerWriter);
    // Next has moved once per number: 90001 + 2 × 200 = 90401.
    EXPECT_EQ(read("Fennix", "Next"), QString::number(90001 + 2 * PerWriter));
    platform::IniFile ini(databasePath());
    for (const QString& number : handedOut)
        EXPECT_TRUE(ini.KeyExists("FX-Assigned", number)) << number.toStdString();
}

TEST_F(SerialNumbers, LockThatStaysTakenUsesNoNumber) {
    writeDatabase("[Fennix]\nNext=90007\n");
    // Holds the lock as another instance would; tryLock(0) takes it at once or fails.
    QLockFile otherInstance(databasePath() + ".lock");
    ASSERT_TRUE(otherInstance.tryLock(0));
    const auto result = SerialNumberDatabase(databasePath(), 0).GetSNFromDatabase();
    EXPECT_TRUE(result.serialNumber.isEmpty());
    // The refusal names the file and says it is locked, and the file keeps Next=90007.
    EXPECT_TRUE(
        result.error.startsWith("Unable to use " + QDir::toNativeSeparators(databasePath())))
        << result.error.toStdString();
    EXPECT_TRUE(result.error.contains("locked")) << result.error.toStdString();
    EXPECT_EQ(databaseBytes(), "[Fennix]\nNext=90007\n");

    otherInstance.unlock();
    // Once the lock is released, the same call hands out the preserved number MM090007.
    EXPECT_EQ(SerialNumberDatabase(databasePath(), 0).GetSNFromDatabase().serialNumber, "MM090007");
}

TEST_F(SerialNumbers, LockFileLeftWithoutOwnerByADeadProcessIsTakenOver) {
    // A process killed between creating the lock file and writing its owner into it leaves
    // an empty lock file. A fresh one may be a holder that is still writing: it is respected.
    writeDatabase("[Fennix]\nNext=90007\n");
    QFile lockFile(databasePath() + ".lock");
    // A just-created empty lock file is treated as held by a writer that has not yet recorded
    // itself, so no number is handed out.
    ASSERT_TRUE(lockFile.open(QIODevice::WriteOnly));
    lockFile.close();
    EXPECT_TRUE(SerialNumberDatabase(databasePath(), 0).GetSNFromDatabase().serialNumber.isEmpty());

    ASSERT_TRUE(lockFile.open(QIODevice::ReadWrite));
    // Opened again because Qt sets a file time only on an open file; backdating it 5 s makes the
    // empty lock count as left by a dead process, and it is taken over.
    ASSERT_TRUE(lockFile.setFileTime(QDateTime::currentDateTime().addSecs(-5),
                                     QFileDevice::FileModificationTime));
    lockFile.close();
    EXPECT_EQ(SerialNumberDatabase(databasePath(), 0).GetSNFromDatabase().serialNumber, "MM090007");
}

TEST_F(SerialNumbers, HeaderThatCannotBeRecordedIsRefusedBeforeANumberIsUsed) {
    // Each of these would write a record that reads back as something else (a comment, a
    // section, another key), so the number would not be seen as taken.
    const QByteArray files[] = {
        "[Fennix]\nHeader=;12\n", "[Fennix]\nHeader=[AB\n", "[Fennix]\nHeader=A=B\n",
        "[Fennix]\nHeader=#AB\n", "[Fennix]\nHeader=A#B\n", "[Fennix]\nHeader=A\tB\n",
    };
    // Each unrecordable Header is refused with a message that names the file, and the file stays
    // byte for byte as written.
    for (const QByteArray& file : files) {
        writeDatabase(file);
        const auto result = SerialNumberDatabase(databasePath()).GetSNFromDatabase();
        EXPECT_TRUE(result.serialNumber.isEmpty()) << file.constData();
        EXPECT_TRUE(result.error.startsWith("The Header")) << result.error.toStdString();
        EXPECT_TRUE(result.error.contains(QDir::toNativeSeparators(databasePath())))
            << result.error.toStdString();
        EXPECT_EQ(databaseBytes(), file);
    }
    // Characters that read back are kept: spaces inside, other punctuation, letters beyond ASCII.
    for (const char* header : {"A B", "A]B", "Ä-B", "(.)"})
        EXPECT_TRUE(SerialNumberDatabase::isRecordableHeader(QString::fromUtf8(header))) << header;
}

// ---- The command window's commands, with a board attached

class ServiceCommandsTest : public CoreFixture {
protected:
    void SetUp() override {
        CoreFixture::SetUp();
        startWithAttachedBoard();
    }
    // Drops each written report's first byte and keeps the frame: four header bytes up to the
    // length at report[4], that many data bytes, and one closing byte, 5 + length in all. The
    // serial number frame has length 0x08, so 13 bytes: FF FF F6 08, eight characters, FE.
    QList<QByteArray> framesSent() const {
        QList<QByteArray> frames;
        for (const QByteArray& report : board->written)
            frames << report.mid(1, 5 + quint8(report[4]));
        return frames;
    }
};

TEST_F(ServiceCommandsTest, SerialNumberFromTheDatabaseIsSentAsEightBytes) {
    // true takes the number from the database, so the typed text is ignored.
    const auto result = core->service.setSerialNumber(true, "ignored");
    EXPECT_EQ(result.serialNumber, "MM090001");
    EXPECT_TRUE(result.error.isEmpty());
    EXPECT_EQ(framesSent(),
              QList<QByteArray>{hexBytes("FF FF F6 08") + "MM090001" + hexBytes("FE")});
}

TEST_F(ServiceCommandsTest, TypedSerialNumberMustHaveEightCharacters) {
    EXPECT_EQ(core->service.setSerialNumber(false, "AB123456").serialNumber, "AB123456");
    // Nine characters are refused before anything is written, so only the first call's frame was
    // sent.
    const auto refused = core->service.setSerialNumber(false, "AB1234567");
    EXPECT_EQ(refused.error, "Serial Number is not correct format");
    EXPECT_EQ(framesSent().size(), 1);
    // Typed numbers never create the database file.
    EXPECT_FALSE(QFile::exists(dir.filePath("SerialNumberList.INI")));
}

TEST_F(ServiceCommandsTest, RefusedDatabaseNumberSendsNothing) {
    QFile database(dir.filePath("SerialNumberList.INI"));
    ASSERT_TRUE(database.open(QIODevice::WriteOnly));
    // Next=100000 with the default Header makes nine characters, so the database refuses it.
    database.write("[Fennix]\nNext=100000\n");
    database.close();
    EXPECT_FALSE(core->service.setSerialNumber(true, QString()).error.isEmpty());
    EXPECT_TRUE(board->written.isEmpty());
}

TEST_F(ServiceCommandsTest, WithoutABoardTheNumberIsStillUsedUp) {
    backend->unplug(board);
    ASSERT_TRUE(processEventsUntil([&] { return link().ActiveDevice == nullptr; }));
    // The number is taken from the database even with no board to send it to, so each call uses
    // one up.
    EXPECT_EQ(core->service.setSerialNumber(true, QString()).serialNumber, "MM090001");
    EXPECT_EQ(core->service.setSerialNumber(true, QString()).serialNumber, "MM090002");
}

TEST_F(ServiceCommandsTest, CommandsGoOutAtOnceAndTheirAcknowledgementsAreShown) {
    // A request on the wire that is answered by its own code only: the commands pass it by.
    const ControllerExchange::Id handshakeRequest = awaitReplies(link(), {cmdGetAPILevel});
    board->written.clear();
    // The board acknowledges each command but the dump, a moment after it.
    board->onWrite = [this](const QByteArray& report) {
        // report[3] holds the command code, after the report byte and the two FF bytes; the dump
        // gets no acknowledgement.
        if (quint8(report[3]) == cmdFlashDump) return;
        // Sent on the next event-loop turn, after the write has returned.
        QTimer::singleShot(0, [this] { board->sendReport(hexBytes("FF FF F0 01 00 FE")); });
    };
    // Set to a nonzero value so the dump's reset of the address to 0 shows.
    link().FlashDumpAddr = 0x40;
    core->service.flashDump(5, 0);
    EXPECT_EQ(core->service.FlashIndex, 5);
    EXPECT_EQ(core->console.lines().last(), "FlashIndex = 5");
    EXPECT_EQ(link().FlashDumpAddr, 0u);
    core->service.flashTest(0);
    core->service.test(1);
    core->service.test(2);
    core->service.test(3);
    core->hand.factoryReset();
    // Six frames in the order of the calls, from the dump to the factory reset.
    const QList<QByteArray> all{hexBytes("FF FF F9 01 00 FE"), hexBytes("FF FF FA 01 00 FE"),
                                hexBytes("FF FF FB 01 00 FE"), hexBytes("FF FF FC 01 00 FE"),
                                hexBytes("FF FF FD 01 00 FE"), hexBytes("FF FF EF 01 00 FE")};
    EXPECT_EQ(framesSent(), all) << "each written when clicked";
    ASSERT_TRUE(
        processEventsUntil([&] { return core->console.lines().count("ACK Received") == 5; }));
    EXPECT_EQ(panel(0), "ACK Received");
    EXPECT_TRUE(core->console.lines().filter("Stray").isEmpty());
    EXPECT_EQ(link().exchange().currentId(), handshakeRequest) << "the acknowledgements answer "
                                                                  "nothing";
    EXPECT_EQ(framesSent(), all);
}

TEST_F(ServiceCommandsTest, CommandsWaitForNothingAndOnlyAFailedWriteIsSaid) {
    // The board acknowledges none of them.
    core->statusBar.setPanelText(0, "before");
    // With no acknowledgements, the calls still return at once, write four frames and leave no
    // request waiting; a successful write changes no panel.
    core->service.flashTest(0);
    core->service.test(1);
    core->service.setSerialNumber(false, "AB123456");
    core->hand.factoryReset();
    EXPECT_EQ(framesSent().size(), 4);
    EXPECT_FALSE(link().exchange().onWire()) << "nothing waits for an answer";
    EXPECT_EQ(panel(0), "before");

    // Only a failed write is reported, on both the status panel and the console.
    board->failWrites = true;
    core->service.test(2);
    EXPECT_EQ(panel(0), "Writing Test #2 to the board failed");
    EXPECT_EQ(core->console.lines().last(), "Writing Test #2 to the board failed");
    core->hand.factoryReset();
    EXPECT_EQ(panel(0), "Writing Factory Reset to the board failed");
    EXPECT_FALSE(link().exchange().onWire());
}

} // namespace
