/*
 * Runs the command line's script show on script files written into the test folder, and checks the
 * printed table, the JSON form, the two pictures and the exit code and one-line message of each
 * refusal. Each case goes through show(), which rewrites the same shown.spt and runs the command
 * in-process through the Cli fixture. No case may reach a board, so board->received must stay
 * empty throughout. One test instead starts the built program as its own process, so that the real
 * stderr can be read.
 */
#include "tests/ScriptFixtures.h"
#include "tests/cli/CliFixture.h"

#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

namespace {

using namespace script_fixtures;
using testing::HasSubstr;
using testing::StartsWith;

// The example script: motor 1 Forward, motor 2 Reverse, LED 1 ON, LED 2 Burst at 1.5 s, Stop
// Script at 10.0 s.
const QByteArray Example = QByteArray::fromHex("310D0F901000 0FC0000064F0");

// Adds only show() to the Cli fixture. Each call overwrites shown.spt, so tests that compare two
// runs keep their Result values, not the file.
class ScriptShow : public Cli {
protected:
    // Options are appended after the file name, so --json, --svg and --png always come after the
    // path. No --simulate is passed, which only works because no script show case opens a board.
    Result show(const QByteArray& file, QStringList options = {}) {
        writeFile("shown.spt", file);
        return run(QStringList{"script", "show", dir.filePath("shown.spt")} + options);
    }
};

// The tables are expected byte for byte. Columns are padded with spaces, and cells that do not
// apply to an instruction show '-'. A row stops after its last filled cell, and the end column is
// filled only on the closing Stop Script or Reset Script line.
TEST_F(ScriptShow, PrintsOneRowPerLineAsTheEditorReadsIt) {
    const struct {
        const char* script;
        QByteArray file;
        QString table;
    } cases[] = {
        {"the example", Example,
         "line  time  word      instruction  Motor 1  Motor 2  Motor 3  Motor 4  LED 1  LED 2  "
         "LED 3  LED 4  wait  end\n"
         "   1   1.5  900F0D31  Motor/LED    Forward  Reverse  OFF      OFF      ON     Burst  OFF "
         "   "
         "OFF\n"
         "   2  10.0  F0640000  Stop Script  -        -        -        -        -      -      -   "
         "   "
         "-            stops\n"},
        {"every LED pattern, a wait, a repeated pattern, Reset Script",
         fileBytes({0x90143FFF, 0xC0140321, 0xD0140014, // all four motors forward at 2.0 s
                    0xA0280102,                         // wait for Sensor #2 at 4.0 s
                    0x903C3FF0,                         // all reverse, the same patterns
                    0x80640000}),
         "line  time  word      instruction   Motor 1  Motor 2  Motor 3  Motor 4  LED 1  LED 2  "
         "LED 3  LED 4  wait       end\n"
         "   1   2.0  90143FFF  Motor/LED     Forward  Forward  Forward  Forward  Burst  Cycle  "
         "Pulse  OFF\n"
         "   2   4.0  A0280102  Wait Event    -        -        -        -        -      -      "
         "-      -      Sensor #2\n"
         "   3   6.0  903C3FF0  Motor/LED     Reverse  Reverse  Reverse  Reverse  Burst  Cycle  "
         "Pulse  OFF\n"
         "   4  10.0  80640000  Reset Script  -        -        -        -        -      -      "
         "-      -                 repeats from the start\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script);
        const Result result = show(c.file);
        EXPECT_EQ(result.code, 0) << result.err.toStdString();
        EXPECT_EQ(result.out, c.table);
        // Checked for every case, since a show that opened the board would still print the same
        // table.
        EXPECT_TRUE(board->received.empty()) << "no board is touched";
    }
}

// As the window loads them: an empty file is one empty line, and bytes past the last whole
// value are left out, with a note.
TEST_F(ScriptShow, AnEmptyFileAndBytesPastTheLastValueShowAsTheWindowLoadsThem) {
    // An empty file and four zero bytes must print the same header and one row. section('\n', 0,
    // 1) keeps zero.out's first two lines without their final newline, and the added '\n' puts it
    // back.
    const Result empty = show(QByteArray());
    EXPECT_EQ(empty.code, 0) << empty.err.toStdString();
    EXPECT_EQ(empty.err, "");
    const Result zero = show(QByteArray(4, '\0')); // the one empty line, as saved
    EXPECT_EQ(zero.code, 0);
    EXPECT_EQ(empty.out, zero.out.section('\n', 0, 1) + '\n');

    const Result example = show(Example);
    // Three bytes short of another whole value are dropped without failing. The exit code stays 0,
    // the table is the example's, and stderr carries a note with the count of bytes left out.
    const Result trailing = show(Example + QByteArray::fromHex("000064"));
    EXPECT_EQ(trailing.code, 0) << trailing.err.toStdString();
    EXPECT_EQ(trailing.out, example.out);
    EXPECT_EQ(trailing.err,
              "shown.spt: the last 3 bytes after the last whole control value were ignored\n");
}

TEST_F(ScriptShow, AFullScriptIsSixtyFourRows) {
    const Result result = show(fileBytes(words(fullScript())));
    EXPECT_EQ(result.code, 0) << result.err.toStdString();
    const QStringList rows = result.out.split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(rows.size(), 65);
    EXPECT_THAT(rows[8].toStdString(), HasSubstr("Wait Event"));
    EXPECT_THAT(rows[64].toStdString(), StartsWith("  64  409.5  "));
    EXPECT_THAT(rows[64].toStdString(), HasSubstr("  Stop Script  "));
    EXPECT_TRUE(rows[64].endsWith("stops"));
}

TEST_F(ScriptShow, JsonGivesTheSameAsObjects) {
    // Four words give three objects: 0xC00F0010 has no object of its own. Times are JSON numbers,
    // so the 2 and 10 here stand for the table's 2.0 and 10.0.
    const Result result =
        show(fileBytes({0x900F0D31, 0xC00F0010, 0xA0140110, 0xF0640000}), {"--json"});
    EXPECT_EQ(result.code, 0) << result.err.toStdString();
    const QJsonArray lines = QJsonDocument::fromJson(result.out.toUtf8()).array();
    const QJsonArray expected = QJsonDocument::fromJson(R"([
        {"line": 1, "time": 1.5, "controlWord": "900F0D31", "instruction": "Motor/LED",
         "motors": ["Forward", "Reverse", "OFF", "OFF"], "leds": ["ON", "Burst", "OFF", "OFF"],
         "wait": null, "end": null},
        {"line": 2, "time": 2, "controlWord": "A0140110", "instruction": "Wait Event", "motors": null, "leds": null,
         "wait": "Blue LED", "end": null},
        {"line": 3, "time": 10, "controlWord": "F0640000", "instruction": "Stop Script", "motors": null, "leds": null,
         "wait": null, "end": "stops"}
    ])")
                                    .array();
    // QJsonArray equality compares every field, so the null wait, end, motors and leds values must
    // be present as nulls, not missing.
    EXPECT_EQ(lines, expected) << result.out.toStdString();
    // The whole array is printed on one line with a single trailing newline.
    EXPECT_EQ(result.out.count('\n'), 1);
}

TEST_F(ScriptShow, WritesTheTimelinePictureWithoutAWindow) {
    const Result result =
        show(Example, {"--svg", dir.filePath("plan.svg"), "--png", dir.filePath("plan.png")});
    EXPECT_EQ(result.code, 0) << result.err.toStdString();
    // Both pictures share one size: the PNG is 800 by 440 pixels, and the SVG declares the same
    // viewBox.
    EXPECT_EQ(QImage(dir.filePath("plan.png")).size(), QSize(800, 440));
    EXPECT_THAT(readFile("plan.svg").toStdString(), HasSubstr("viewBox=\"0 0 800 440\""));
}

// The real program draws on Qt's offscreen platform; what Qt says about its surroundings (no
// XDG_RUNTIME_DIR, as for root) is not the user's business: stderr stays empty.
TEST_F(ScriptShow, QtsOwnWarningsDoNotReachTheUser) {
    writeFile("shown.spt", Example);
    // Only a separate process shows everything written to the real stderr, including what Qt
    // writes there itself.
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // With XDG_RUNTIME_DIR removed, Qt runs in the surroundings that the comment above describes.
    environment.remove("XDG_RUNTIME_DIR");
    process.setProcessEnvironment(environment);
    process.start(VORELDESK_CLI, {"script", "show", dir.filePath("shown.spt"), "--png",
                                  dir.filePath("plan.png"), "--svg", dir.filePath("plan.svg")});
    ASSERT_TRUE(process.waitForFinished(60000)); // a safety net, not a measurement
    EXPECT_EQ(process.exitCode(), 0);
    EXPECT_EQ(QString::fromUtf8(process.readAllStandardError()), "");
    EXPECT_EQ(QImage(dir.filePath("plan.png")).size(), QSize(800, 440));
}

// @FILE and @DIR are replaced both in the arguments and in the expected text, so each message can
// name the test's own temporary paths. In these cases, 64 marks wrong arguments, 65 contents that
// are refused, 66 an input that cannot be read, and 74 a picture that cannot be written.
TEST_F(ScriptShow, EndsWithItsOwnCodeWhenItCannot) {
    const struct {
        const char* what;
        QStringList arguments; // after "script"; @FILE is the file written, if any
        QByteArray file;
        int code;
        const char* says;
    } cases[] = {
        {"no file", {"show", "@FILE"}, {}, 66, "cannot read @FILE: no such file"},
        {"a folder", {"show", "@DIR"}, {}, 66, "cannot read @DIR: it is a folder"},
        {"a file the editor refuses",
         {"show", "@FILE"},
         fileBytes({0xF0640000, 0x90140011}),
         65,
         "The script ended at line 1: the values after it were not read"},
        {"more lines than a script holds",
         {"show", "@FILE"},
         [] {
             // Seventy words, each 0x90000000 with i shifted into bits 16 and up, so the line
             // count alone passes 64.
             std::vector<quint32> words;
             for (quint32 i = 1; i <= 70; ++i)
                 words.push_back(0x90000000u | i << 16);
             return fileBytes(words);
         }(),
         65,
         "voreldesk-cli: @FILE: A script holds at most 64 lines"},
        {"a picture that cannot be written",
         {"show", "@FILE", "--png", "@DIR/no folder/plan.png"},
         Example,
         74,
         "cannot write @DIR/no folder/plan.png: "},
        {"no file named",
         {"show"},
         {},
         64,
         "script takes store FILE.spt, retrieve FILE.spt, start "
         "or show FILE.spt"},
        {"two files", {"show", "@FILE", "@FILE"}, Example, 64, "or show FILE.spt"},
        {"one file for both pictures",
         {"show", "@FILE", "--svg", "@DIR/plan", "--png",
          "@DIR/../" + QFileInfo(dir.path()).fileName() + "/plan"},
         Example,
         64,
         "--svg and --png name the same file @DIR/plan"},
        {"a picture for a store",
         {"store", "@FILE", "--svg", "@DIR/x.svg"},
         Example,
         64,
         "--svg and --png go with script show"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Clearing the previous case's file lets "no file" find none. An empty file field means
        // nothing is written, so an existing empty file is not among these cases.
        QFile::remove(dir.filePath("shown.spt"));
        if (!c.file.isEmpty()) writeFile("shown.spt", c.file);
        QStringList arguments{"script"};
        // The argument is taken by value because QString::replace changes the string in place; the
        // case table stays untouched.
        for (QString argument : c.arguments)
            arguments
                << argument.replace("@FILE", dir.filePath("shown.spt")).replace("@DIR", dir.path());
        const Result result = run(arguments);
        EXPECT_EQ(result.code, c.code);
        EXPECT_THAT(result.err.toStdString(),
                    HasSubstr(QString::fromLatin1(c.says)
                                  .replace("@FILE", dir.filePath("shown.spt"))
                                  .replace("@DIR", dir.path())
                                  .toStdString()));
        EXPECT_THAT(result.err, OneLine());
        if (c.code != 74) {
            EXPECT_TRUE(result.out.isEmpty()); // a table is printed before its picture fails
        }
        // Even the refusals must not reach the board.
        EXPECT_TRUE(board->received.empty());
    }
}

} // namespace
