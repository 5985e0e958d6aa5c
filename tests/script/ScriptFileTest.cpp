#include "script/ScriptFile.h"
#include "core/Console.h"
#include "script/ScriptModel.h"
#include "tests/FileSizeLimit.h"
#include "tests/TestSupport.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <array>
#include <vector>

namespace {

class ScriptFileTest : public ::testing::Test {
protected:
    QString path(const char* name) const { return dir.filePath(name); }
    void writeFile(const QString& file, const QByteArray& bytes) {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    QByteArray fileBytes(const QString& file) const {
        QFile f(file);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    void writeExample() {
        model.setTimeText("1.5");
        model.setMotorChoice(1, LineSettings::Forward);
        model.setMotorChoice(2, LineSettings::Reverse);
        model.setLEDChoice(1, LineSettings::LEDOn);
        model.setLEDChoice(2, LineSettings::Burst);
        model.btnInsertClick();
        model.rgrpInstructionClick(LineSettings::StopScript);
        model.setTimeText("10.0");
        model.btnInsertClick();
    }
    void load(const QString& file, script_file::ReadRules rules = {}) {
        prompts.fileAnswers.push_back(file);
        script_file::loadScript(model, prompts, dir.path(), rules);
    }
    void save(const QString& file) {
        prompts.fileAnswers.push_back(file);
        script_file::saveScript(model, prompts, dir.path());
    }

    QTemporaryDir dir;
    Console console;
    RecordingPrompts prompts;
    ScriptModel model{console, prompts};
};

TEST_F(ScriptFileTest, TheExampleIsTwelveLittleEndianBytesAndLoadsBack) {
    writeExample();
    save(path("example")); // a name without extension gets ".spt"
    EXPECT_EQ(fileBytes(path("example.spt")), hexBytes("31 0D 0F 90 10 00 0F C0 00 00 64 F0"));
    ASSERT_EQ(prompts.fileDialogs.size(), 1u);
    EXPECT_EQ(prompts.fileDialogs[0].title, "Save Script File");
    EXPECT_EQ(prompts.fileDialogs[0].folder, dir.path());
    EXPECT_EQ(prompts.fileDialogs[0].filter, "Script Files (*.spt)");
    const ScriptRecType line1 = model.record(1), line2 = model.record(2);

    model.scmenuClearScriptClick();
    load(path("example.spt"));
    EXPECT_EQ(prompts.fileDialogs[1].title, "Open Script File");
    EXPECT_EQ(model.TotalLines(), 2);
    EXPECT_EQ(model.LineIndex(), 1);
    EXPECT_EQ(model.record(1).ControlValue, line1.ControlValue);
    EXPECT_EQ(model.record(1).ControlValueF, line1.ControlValueF);
    EXPECT_EQ(model.record(2).ControlValue, line2.ControlValue);
    EXPECT_EQ(model.settings().timeText, "1.5");
    EXPECT_EQ(model.MemoryAvailable(), 58);
    EXPECT_TRUE(console.lines().contains("Control Value:C00F0010"));
    EXPECT_TRUE(prompts.shown.empty());
}

// An empty file is one empty line; 1 to 3 bytes after the last whole value are ignored, and
// the reader is told so.
TEST_F(ScriptFileTest, ShortFilesLoadWhatTheyHold) {
    const struct {
        QByteArray bytes;
        int totalLines;
        quint32 line1;
        QString note;
    } cases[] = {
        {hexBytes("00 00 64 F0"), 1, 0xF0640000, {}},
        {hexBytes("11 00 14 90"), 2, 0x90140011, {}},
        {hexBytes("00 00 00 00"),
         2,
         0,
         {}}, // a fresh script as saved: one empty line and the extra
        {QByteArray(), 1, 0, {}},
        {hexBytes("31"), 1, 0,
         "case.spt: the last 1 byte after the last whole control value was ignored"},
        {hexBytes("11 00 14 90 AA BB CC"), 2, 0x90140011,
         "case.spt: the last 3 bytes after the last whole control value were ignored"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes.size());
        writeExample(); // a script to be replaced
        QStringList notes;
        writeFile(path("case.spt"), c.bytes);
        load(path("case.spt"), {script_file::EmptyFile::OneEmptyLine,
                                [&notes](const QString& note) { notes << note; }});
        EXPECT_EQ(model.TotalLines(), c.totalLines);
        EXPECT_EQ(model.record(1).ControlValue, c.line1);
        EXPECT_EQ(model.MemoryAvailable(), 60 - (c.totalLines - 1));
        EXPECT_EQ(notes, c.note.isEmpty() ? QStringList() : QStringList{c.note});
    }
    EXPECT_TRUE(prompts.shown.empty());
}

// A file that is no script is refused whole, with the reason, before the script is touched.
TEST_F(ScriptFileTest, AFileThatIsNoScriptIsRefusedAndLoadsNothing) {
    const struct {
        QByteArray bytes;
        QString reason; // after the file's path
    } cases[] = {
        // A HEX file's first line, taken four characters at a time.
        {":020000040000FA\n", ": word 1 (3032303A), in line 1, is no instruction of a "
                              "script: it is no script file"},
        // A Motor/LED line with its flash value, then a word of no instruction.
        {hexBytes("0C 00 0F 90 03 00 0F C0 00 00 00 10"),
         ": word 3 (10000000), in line 2, is no instruction of a script: it is no script file"},
        {hexBytes("00 00 64 F0 00 00 00 00 01 00 00 00"),
         ": word 3 (00000001), in line 3, is no instruction of a script: it is no script file"},
        // Bytes past the last whole word do not make a file a script file.
        {hexBytes("01 00 00 00 AA"),
         ": word 1 (00000001), in line 1, is no instruction of a script: it is no script file"},
    };
    writeExample();
    const std::vector<ScriptRecType> before(model.lines().begin(), model.lines().end());
    for (const auto& c : cases) {
        prompts.shown.clear();
        writeFile(path("case.spt"), c.bytes);
        load(path("case.spt"));
        ASSERT_EQ(prompts.shown.size(), 1u) << c.bytes.size();
        EXPECT_EQ(prompts.shown[0].text, QDir::toNativeSeparators(path("case.spt")) + c.reason);
        EXPECT_TRUE(
            std::equal(before.begin(), before.end(), model.lines().begin(), model.lines().end()));
        EXPECT_EQ(console.lines().count(), 0);
    }
}

// Where nobody sees the script before it replaces a board's (the command line's store), an
// empty file is refused and the script stays.
TEST_F(ScriptFileTest, AnEmptyFileIsRefusedWhereItWouldBeStoredUnseen) {
    writeExample();
    writeFile(path("empty.spt"), QByteArray());
    load(path("empty.spt"), {script_file::EmptyFile::Refused, {}});
    ASSERT_EQ(prompts.shown.size(), 1u);
    EXPECT_EQ(prompts.shown[0].text,
              QDir::toNativeSeparators(path("empty.spt")) +
                  " is empty (0 bytes): a script file holds at least one control value");
    EXPECT_EQ(model.TotalLines(), 2);
    EXPECT_EQ(model.record(1).ControlValue, 0x900F0D31u);
}

TEST_F(ScriptFileTest, CancellingOrAFileThatWillNotOpenKeepsTheScript) {
    writeExample();
    script_file::loadScript(model, prompts, dir.path()); // cancelled
    EXPECT_EQ(model.TotalLines(), 2);

    load(path("missing.spt"));
    EXPECT_EQ(model.TotalLines(), 2);
    ASSERT_EQ(prompts.shown.size(), 1u);
    EXPECT_TRUE(prompts.shown[0].text.startsWith(
        "Unable to open " + QDir::toNativeSeparators(path("missing.spt")) + ": "))
        << prompts.shown[0].text.toStdString();
}

// A script differs from the one last taken as unchanged when its words differ, or when the
// line on screen holds choices not taken into it: committing a line as it was changes nothing,
// and asking leaves the writer's memory of patterns alone.
TEST_F(ScriptFileTest, AScriptIsModifiedWhenItsWordsOrTheLineOnScreenDiffer) {
    EXPECT_FALSE(model.isModified());
    writeExample();
    const quint32 lastF = model.LastControlF();
    EXPECT_TRUE(model.isModified());
    model.markUnchanged();
    EXPECT_FALSE(model.isModified());
    model.btnPreviousClick(); // commits line 2 as it stands
    EXPECT_FALSE(model.isModified());

    // On screen only: the user's work, though not in the script yet; set back, it is none.
    model.setMotorChoice(3, LineSettings::Forward);
    EXPECT_TRUE(model.screenEdited());
    EXPECT_TRUE(model.isModified());
    model.setMotorChoice(3, LineSettings::MotorOff);
    EXPECT_FALSE(model.isModified());
    model.setTimeText("2.0");
    EXPECT_TRUE(model.isModified());
    model.setTimeText("1.5");
    EXPECT_FALSE(model.isModified());

    model.setMotorChoice(3, LineSettings::Forward);
    model.markUnchanged(); // a save or store leaves the line on screen out
    EXPECT_TRUE(model.isModified());
    model.btnNextClick(); // commits line 1 with motor 3 running
    EXPECT_FALSE(model.screenEdited());
    EXPECT_TRUE(model.isModified());
    model.btnPreviousClick();
    model.setMotorChoice(3, LineSettings::MotorOff);
    model.btnNextClick();
    EXPECT_FALSE(model.isModified());
    EXPECT_EQ(model.LastControlF(), lastF);

    // Showing another line, deleting the line or clearing the script drops such choices.
    for (const auto& drop : std::array<void (ScriptModel::*)(), 2>{
             &ScriptModel::btnDeleteClick, &ScriptModel::scmenuClearScriptClick}) {
        model.setLEDChoice(4, LineSettings::Cycle);
        ASSERT_TRUE(model.screenEdited());
        (model.*drop)();
        EXPECT_FALSE(model.screenEdited());
    }
}

TEST_F(ScriptFileTest, UnsavedChangesAreSavedDiscardedOrKept) {
    using Answer = platform::Prompts::SaveAnswer;
    EXPECT_TRUE(script_file::settleUnsavedChanges(model, prompts, dir.path()));
    EXPECT_TRUE(prompts.shown.empty()); // nothing changed: nothing asked

    writeExample();
    QDir(dir.path()).mkdir("taken.spt");
    const struct {
        Answer answer;
        QString file; // chosen in the save dialog; empty: cancelled
        bool goOn;
    } cases[] = {
        {Answer::Cancel, {}, false},
        {Answer::Save, {}, false},
        {Answer::Save, path("taken.spt"), false}, // the save fails
        {Answer::Discard, {}, true},
        {Answer::Save, path("kept.spt"), true},
    };
    for (const auto& c : cases) {
        prompts.shown.clear();
        prompts.saveAnswers.push_back(c.answer);
        if (c.answer == Answer::Save) prompts.fileAnswers.push_back(c.file);
        EXPECT_EQ(script_file::settleUnsavedChanges(model, prompts, dir.path()), c.goOn)
            << int(c.answer) << c.file.toStdString();
        ASSERT_FALSE(prompts.shown.empty());
        EXPECT_EQ(prompts.shown[0].text, script_file::UnsavedQuestion);
        EXPECT_EQ(model.TotalLines(), 2); // the caller decides what becomes of the script
    }
    EXPECT_EQ(fileBytes(path("kept.spt")), hexBytes("31 0D 0F 90 10 00 0F C0 00 00 64 F0"));
}

// A line changed on screen and not taken into the script is asked about too; Save takes it in
// first, as Next would, so it is in the file; a time that cannot be taken stops there.
TEST_F(ScriptFileTest, SavingFromTheQuestionTakesTheLineOnScreenIn) {
    using Answer = platform::Prompts::SaveAnswer;
    writeExample();
    model.markUnchanged();
    model.setTimeText("x");
    prompts.saveAnswers = {Answer::Save};
    EXPECT_FALSE(script_file::settleUnsavedChanges(model, prompts, dir.path()));
    ASSERT_EQ(prompts.shown.size(), 2u);
    EXPECT_EQ(prompts.shown[0].text, script_file::unsavedQuestion(model));
    EXPECT_EQ(prompts.shown[0].text.toStdString(),
              "Line 2 on screen has changes that Next, Previous or Insert After has not taken "
              "into the script yet.\nSave the script with them first?");
    EXPECT_EQ(prompts.shown[1].kind, platform::Prompts::Kind::Error); // the time
    EXPECT_TRUE(prompts.fileDialogs.empty());

    model.setTimeText("12.0");
    prompts.saveAnswers = {Answer::Save};
    prompts.fileAnswers = {path("line.spt")};
    EXPECT_TRUE(script_file::settleUnsavedChanges(model, prompts, dir.path()));
    EXPECT_EQ(fileBytes(path("line.spt")), hexBytes("31 0D 0F 90 10 00 0F C0 00 00 78 F0"));
    EXPECT_FALSE(model.screenEdited());
}

TEST_F(ScriptFileTest, AReadOnlyFileLoads) {
    writeFile(path("ro.spt"), hexBytes("00 00 64 F0"));
    QFile::setPermissions(path("ro.spt"), QFileDevice::ReadOwner);
    load(path("ro.spt"));
    EXPECT_EQ(model.record(1).ControlValue, 0xF0640000u);
    EXPECT_TRUE(prompts.shown.empty());
}

TEST_F(ScriptFileTest, AFailedSaveSaysWhereAndWhyAndLeavesTheOldFile) {
    writeExample();
    save(path("old.spt"));
    const QByteArray old = fileBytes(path("old.spt"));
    // A folder of that name stands where the new file should go.
    QDir(dir.path()).mkdir("taken.spt");
    save(path("taken.spt"));
    ASSERT_EQ(prompts.shown.size(), 1u);
    EXPECT_TRUE(prompts.shown[0].text.startsWith(
        "Unable to save the script to " + QDir::toNativeSeparators(path("taken.spt")) + ": "));
    // A save writes beside the old file and swaps it in whole.
    model.scmenuClearScriptClick();
    save(path("old.spt"));
    EXPECT_EQ(fileBytes(path("old.spt")), hexBytes("00 00 00 00"));
    EXPECT_NE(old, fileBytes(path("old.spt")));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), (QStringList{"old.spt"}));
}

// The disk fills up (a file size limit stands in for it) while a new script is written over an
// old file: the old file stays whole at its path.
TEST_F(ScriptFileTest, ASaveThatFailsWhileWritingKeepsTheOldFileAtItsPath) {
    const QString kept = path("kept.spt");
    const QList<quint32> oldWords{0x900F0D31, 0xC00F0010, 0xF0640000};
    ASSERT_EQ(script_file::writeWords(kept, oldWords), QString());
    const QByteArray old = fileBytes(kept);
    ASSERT_EQ(old.size(), 12);

    QString error;
    {
        const FileSizeLimit full(8); // bytes
        if (!full.applied()) GTEST_SKIP() << "no file size limit to fill the disk with here";
        error = script_file::writeWords(kept, {1, 2, 3, 4});
    }

    EXPECT_TRUE(error.startsWith("Unable to save the script to " + kept + ": "))
        << error.toStdString();
    EXPECT_EQ(fileBytes(kept), old);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), (QStringList{"kept.spt"}));
}

TEST_F(ScriptFileTest, AHugeFileIsReadOnlyAsFarAsTheStoreGoes) {
    // 1 GB of zeros without taking the disk: a sparse file.
    QFile huge(path("huge.spt"));
    ASSERT_TRUE(huge.open(QIODevice::WriteOnly));
    ASSERT_TRUE(huge.resize(qint64(1) << 30));
    huge.close();
    load(path("huge.spt"));
    EXPECT_EQ(model.TotalLines(), 64);
    EXPECT_TRUE(model.readingStopped());
    ASSERT_FALSE(prompts.shown.empty());
    EXPECT_EQ(prompts.shown[0].text, script_text::StoreFull);
}

// The file check refuses such words; the reader itself still stops after as many values as a
// script can have, whatever it is given.
TEST_F(ScriptFileTest, MoreValuesThanAScriptCanHaveStopTheReader) {
    // One line that waits for its flash value forever: every further word is ignored.
    QByteArray bytes = hexBytes("00 03 64 90");
    for (int i = 0; i < 1000; ++i)
        bytes += hexBytes("00 00 00 10");
    QBuffer stray(&bytes);
    ASSERT_TRUE(stray.open(QIODevice::ReadOnly));
    const script_file::ReadResult result = script_file::readWords(stray, "stray.spt", model);
    EXPECT_EQ(result.error, "stray.spt holds more control values than a script can have (192): "
                            "the rest was not read");
    EXPECT_EQ(result.wordsRead, 192);
    EXPECT_EQ(console.lines().count(), 192);
    EXPECT_EQ(model.TotalLines(), 1);
}

// examples/demo.spt is a script as the editor saves it: entered line by line as a user would,
// saved, it is that file byte for byte, and it loads back whole.
TEST_F(ScriptFileTest, TheDemoScriptIsWhatTheEditorSaves) {
    using L = LineSettings;
    const auto motorsAndLEDs = [this](const char* time, std::array<int, 4> motors,
                                      std::array<int, 4> leds) {
        model.rgrpInstructionClick(L::MotorLED);
        model.setTimeText(time);
        for (int n = 1; n <= 4; ++n) {
            model.setMotorChoice(n, motors[std::size_t(n - 1)]);
            model.setLEDChoice(n, leds[std::size_t(n - 1)]);
        }
        model.btnInsertClick();
    };
    motorsAndLEDs("0.0", {L::Forward, L::MotorOff, L::MotorOff, L::MotorOff},
                  {L::LEDOn, L::LEDOff, L::LEDOff, L::LEDOff});
    motorsAndLEDs("2.0", {L::MotorOff, L::Reverse, L::MotorOff, L::MotorOff},
                  {L::LEDOn, L::Burst, L::LEDOff, L::LEDOff});
    model.rgrpInstructionClick(L::WaitEvent);
    model.setTimeText("4.0");
    model.setWaitEventChoice(3); // Sensor #1
    model.btnInsertClick();
    motorsAndLEDs("4.5", {L::MotorOff, L::MotorOff, L::Forward, L::Reverse},
                  {L::LEDOff, L::Cycle, L::Pulse, L::LEDOff});
    motorsAndLEDs("8.0", {L::MotorOff, L::MotorOff, L::MotorOff, L::MotorOff},
                  {L::LEDOff, L::LEDOff, L::LEDOff, L::LEDOn});
    model.rgrpInstructionClick(L::StopScript);
    model.setTimeText("10.0");
    model.btnInsertClick();
    save(path("demo.spt"));
    ASSERT_TRUE(prompts.shown.empty());

    const QString demo = QStringLiteral(EXAMPLES_DIR "/demo.spt");
    EXPECT_EQ(fileBytes(demo).toHex(' '), fileBytes(path("demo.spt")).toHex(' '));
    model.scmenuClearScriptClick();
    load(demo);
    EXPECT_TRUE(prompts.shown.empty());
    EXPECT_EQ(model.TotalLines(), 6);
}

} // namespace
