#include "script/ScriptModel.h"
#include "core/Console.h"
#include "tests/TestSupport.h"

#include <gtest/gtest.h>

namespace {

using L = LineSettings;

class ScriptModelTest : public ::testing::Test {
protected:
    // Sets the choices of a Motor/LED line on screen.
    void choose(const char* time, std::array<int, 4> motors, std::array<int, 4> leds) {
        model.rgrpInstructionClick(L::MotorLED);
        model.setTimeText(time);
        for (int n = 1; n <= 4; ++n) {
            model.setMotorChoice(n, motors[n - 1]);
            model.setLEDChoice(n, leds[n - 1]);
        }
    }
    void chooseStop(const char* time) {
        model.rgrpInstructionClick(L::StopScript);
        model.setTimeText(time);
    }
    // The example script: a line at 1.5 s, then Stop Script at 10.0 s.
    void writeExample() {
        choose("1.5", {L::Forward, L::Reverse, 0, 0}, {L::LEDOn, L::Burst, 0, 0});
        model.btnInsertClick();
        chooseStop("10.0");
        model.btnInsertClick();
    }
    std::vector<quint32> words() {
        std::vector<quint32> out;
        model.EmitScriptWords([&](quint32 value, int) { out.push_back(value); });
        return out;
    }
    void read(const std::vector<quint32>& values) {
        model.scmenuClearScriptClick();
        for (quint32 v : values)
            model.AddControlValue(v);
    }
    int boxes(const char* text) const {
        return int(std::count_if(prompts.shown.begin(), prompts.shown.end(),
                                 [&](const RecordingPrompts::Shown& s) { return s.text == text; }));
    }

    Console console;
    RecordingPrompts prompts;
    ScriptModel model{console, prompts};
};

TEST_F(ScriptModelTest, AFreshScriptIsOneEmptyLineWithTheWholeBudget) {
    EXPECT_EQ(model.TotalLines(), 1);
    EXPECT_EQ(model.LineIndex(), 1);
    EXPECT_EQ(model.MemoryAvailable(), 60);
    EXPECT_FALSE(model.enables().previous);
    EXPECT_FALSE(model.enables().next);
    EXPECT_FALSE(model.enables().remove);
    EXPECT_TRUE(model.enables().insert);
    EXPECT_FALSE(model.enables().waitEvent);
    EXPECT_TRUE(model.enables().motorLED);
    EXPECT_EQ(model.settings().timeText, "0.0");
    EXPECT_EQ(words(), std::vector<quint32>{0}); // never committed: the word 0
}

TEST_F(ScriptModelTest, TheExampleScriptIsThreeWordsAndReadsBackIntoTheSameLines) {
    writeExample();
    EXPECT_EQ(model.TotalLines(), 2);
    const std::vector<quint32> example{0x900F0D31, 0xC00F0010, 0xF0640000};
    ASSERT_EQ(words(), example);
    const ScriptRecType line1 = model.record(1), line2 = model.record(2);

    read(example);
    EXPECT_EQ(model.TotalLines(), 2);
    EXPECT_EQ(model.LineIndex(), 1); // the Stop Script line completes the script
    EXPECT_TRUE(model.readComplete());
    EXPECT_EQ(model.record(1).ControlValue, line1.ControlValue);
    EXPECT_EQ(model.record(1).ControlValueF, line1.ControlValueF);
    EXPECT_EQ(model.record(2).ControlValue, line2.ControlValue);
    EXPECT_EQ(model.settings().leds, (std::array<int, 4>{L::LEDOn, L::Burst, 0, 0}));
    EXPECT_EQ(model.settings().motors, (std::array<int, 4>{L::Forward, L::Reverse, 0, 0}));
    EXPECT_EQ(model.LastControlF(), 0xC00F0010u);
    EXPECT_TRUE(console.lines().contains("Control Value:900F0D31"));
}

TEST_F(ScriptModelTest, ARepeatedPatternIsWrittenOnceAndReadsBackAsNone) {
    choose("1.0", {0, 0, 0, 0}, {L::Burst, 0, 0, 0});
    model.btnInsertClick();
    choose("2.0", {0, 0, 0, 0}, {L::Burst, 0, 0, 0});
    model.btnNextClick(); // commit line 2, which stays the last line
    EXPECT_EQ(words(), (std::vector<quint32>{0x900A0300, 0xC00A0001, 0x90140300}));
    EXPECT_EQ(model.LastControlF(), 0x0001u);

    read({0x900A0300, 0xC00A0001, 0x90140300});
    EXPECT_EQ(model.record(2).ControlValueF, 0u);
    // The line still waits for its flash value: no extra empty line.
    EXPECT_EQ(model.TotalLines(), 2);
    EXPECT_EQ(model.LineIndex(), 2);
}

TEST_F(ScriptModelTest, AScriptWithoutAnEndReadsBackWithOneMoreEmptyLine) {
    const struct {
        std::vector<quint32> words;
        int totalLines;
    } cases[] = {
        {{}, 1},
        {{0x90140011}, 2},             // Motor/LED without patterns
        {{0xA0140102}, 2},             // Wait Event
        {{0x90640300, 0xC0640001}, 1}, // a line with its flash value
        {{0x80010000}, 1},             // Reset Script completes
    };
    for (const auto& c : cases) {
        read(c.words);
        EXPECT_EQ(model.TotalLines(), c.totalLines) << c.words.size();
    }
}

TEST_F(ScriptModelTest, StrayNibblesAreIgnoredWhileALineWaitsAndBecomeLinesOtherwise) {
    // 0x1, 0xB and 0xE while line 1 waits for its flash value: ignored.
    read({0x90640300, 0x10000000, 0xB0000000, 0xE0000000, 0xC0640001});
    EXPECT_EQ(model.TotalLines(), 1);
    EXPECT_EQ(model.record(1).ControlValueF, 0xC0640001u);

    // A pulse value for a line that pulses nothing takes the last flash value, not itself.
    read({0x90640300, 0xC0640001, 0x90650300, 0xD0650014});
    EXPECT_EQ(model.record(2).ControlValueF, 0xC0640001u);
    EXPECT_EQ(model.record(2).ControlValueP, 0u);

    // Nothing waits: a stray word and a flash value are lines of their own.
    read({0x10000005, 0xC0010001});
    EXPECT_EQ(model.TotalLines(), 3);
    EXPECT_EQ(model.record(1).Instruction, 0x10);
    EXPECT_EQ(model.record(2).Instruction, sciLEDFlash);
}

TEST_F(ScriptModelTest, ReadingStopsAtLineSixtyFourWithoutBlocking) {
    std::vector<quint32> many(70, 0x90010000);
    read(many);
    EXPECT_EQ(model.TotalLines(), 64);
    EXPECT_TRUE(model.readingStopped());
    ASSERT_EQ(boxes(script_text::StoreFull), 1);
    EXPECT_FALSE(prompts.shown.back().blocking);
    EXPECT_EQ(console.lines().count("Control Value:90010000"), 64);

    // Exactly 64 lines fit, with no extra empty line.
    read(std::vector<quint32>(64, 0x90010000));
    EXPECT_EQ(model.TotalLines(), 64);
    EXPECT_FALSE(model.readingStopped());
    model.btnInsertClick(); // the store is full
    EXPECT_EQ(model.TotalLines(), 64);
}

TEST_F(ScriptModelTest, ValuesAfterTheEndLineAreNotRead) {
    // They would overwrite the script from line 1 and count lines past the store.
    std::vector<quint32> words(40, 0x90010000);
    words[32] = 0xF0640000;
    read(words);
    EXPECT_EQ(model.TotalLines(), 33);
    EXPECT_EQ(model.record(1).ControlValue, 0x90010000u);
    EXPECT_EQ(model.record(33).ControlValue, 0xF0640000u);
    ASSERT_EQ(prompts.shown.size(), 1u);
    EXPECT_EQ(prompts.shown[0].text,
              "The script ended at line 33: the values after it were not read");
    EXPECT_FALSE(prompts.shown[0].blocking);

    // Values that come while a script is being edited never push it past 64 lines either.
    read(std::vector<quint32>(63, 0x90010000));
    model.btnPreviousClick();
    for (int i = 0; i < 10; ++i)
        model.AddControlValue(0x90020000);
    EXPECT_EQ(model.TotalLines(), 64);
}

TEST_F(ScriptModelTest, TheBudgetCountsEachLinesOwnValuesExceptTheLast) {
    read({0x90640300, 0xC0640001, 0x90650300, 0x90660000});
    // Line 1 has a flash value, line 2 none of its own (left out), line 4 is not counted.
    EXPECT_EQ(model.CalcMemoryLeft(), 60 - 2 - 1 - 1);
    // A script read from the board shows its own budget, not the empty script's.
    EXPECT_EQ(model.MemoryAvailable(), 60 - 2 - 1 - 1);

    read(std::vector<quint32>(60, 0x90010000)); // 61 lines with the empty one
    EXPECT_EQ(model.TotalLines(), 61);
    EXPECT_EQ(model.CalcMemoryLeft(), 0);
    EXPECT_EQ(model.MemoryAvailable(), 0);
    EXPECT_FALSE(model.enables().insert);
    EXPECT_EQ(boxes(script_text::NoMemoryLeft), 0) << "reading shows no box: the board may send";
    model.memoryCheck();
    EXPECT_EQ(model.MemoryAvailable(), 0);
    EXPECT_FALSE(model.enables().insert);
    EXPECT_EQ(boxes(script_text::NoMemoryLeft), 1);
    EXPECT_TRUE(prompts.shown.back().blocking);
}

TEST_F(ScriptModelTest, InsertAfterElsewhereDuplicatesTheStoredLine) {
    for (const char* time : {"1.0", "2.0"}) {
        choose(time, {L::Forward, 0, 0, 0}, {0, 0, 0, 0});
        model.btnInsertClick();
    }
    chooseStop("3.0");
    model.btnInsertClick(); // a Stop Script at the last line adds nothing
    ASSERT_EQ(model.TotalLines(), 3);
    model.btnPreviousClick(); // commits line 3, shows line 2
    ASSERT_EQ(model.LineIndex(), 2);
    model.setMotorChoice(1, L::Reverse); // not committed by Insert After elsewhere
    model.btnInsertClick();
    EXPECT_EQ(model.TotalLines(), 4);
    EXPECT_EQ(model.LineIndex(), 2);
    EXPECT_EQ(model.record(2), model.record(3));
    EXPECT_EQ(model.record(2).ControlValue, 0x90140011u);
    EXPECT_EQ(model.record(4).ControlValue, 0xF01E0000u);
}

TEST_F(ScriptModelTest, DeleteMovesTheLinesUpAndShowsTheCurrentOne) {
    read({0x900A0011, 0x90140022, 0xF01E0000});
    model.btnNextClick();
    model.btnNextClick();
    ASSERT_EQ(model.LineIndex(), 3);
    model.btnDeleteClick(); // the last of 3
    EXPECT_EQ(model.TotalLines(), 2);
    EXPECT_EQ(model.LineIndex(), 2);
    EXPECT_EQ(model.settings().timeText, "2.0");

    model.btnPreviousClick();
    model.btnDeleteClick(); // line 1 of 2
    EXPECT_EQ(model.TotalLines(), 1);
    EXPECT_EQ(model.record(1).ControlValue, 0x90140022u);
    EXPECT_EQ(model.settings().motors[1], L::Forward);
    EXPECT_FALSE(model.enables().remove);
}

TEST_F(ScriptModelTest, StopScriptOnLineTwoOfFiveCutsTheScript) {
    for (int i = 0; i < 4; ++i)
        model.btnInsertClick();
    ASSERT_EQ(model.TotalLines(), 5);
    for (int i = 0; i < 3; ++i)
        model.btnPreviousClick();
    ASSERT_EQ(model.LineIndex(), 2);
    chooseStop("5.0");
    model.btnNextClick();
    EXPECT_EQ(model.TotalLines(), 2);
    EXPECT_EQ(model.LineIndex(), 2);
    EXPECT_TRUE(model.enables().next); // stays enabled until the line number is set again
}

TEST_F(ScriptModelTest, InstructionChoicesApplyTheEnableRules) {
    choose("1.0", {L::Forward, 0, 0, 0}, {L::LEDOn, 0, 0, 0});
    model.rgrpInstructionClick(L::ResetScript);
    EXPECT_FALSE(model.enables().motorLED);
    EXPECT_EQ(model.settings().motors[0], L::Forward); // kept: they go into the Reset line
    model.rgrpInstructionClick(L::WaitEvent);
    EXPECT_TRUE(model.enables().waitEvent);
    EXPECT_FALSE(model.enables().motorLED);
    model.rgrpInstructionClick(L::StopScript);
    EXPECT_EQ(model.settings().motors, (std::array<int, 4>{-1, -1, -1, -1}));
    EXPECT_EQ(model.settings().leds, (std::array<int, 4>{-1, -1, -1, -1}));
    model.rgrpInstructionClick(L::MotorLED);
    EXPECT_TRUE(model.enables().motorLED);
    EXPECT_FALSE(model.enables().waitEvent);
    model.btnNextClick();
    EXPECT_EQ(model.record(1).ControlValue, 0x900A0000u); // no selection encodes as OFF
}

TEST_F(ScriptModelTest, RefusedLinesChangeNothing) {
    const struct {
        int instruction;
        const char* time;
        const char* message;
    } cases[] = {
        {L::MotorLED, "500", "'500' is outside the times a script line can hold: 0.0 to 409.5 s"},
        {L::MotorLED, "x", "'x' is not a valid floating point value"},
        {L::WaitEvent, "1.0", "Choose the event this Wait Event line waits for"},
    };
    for (const auto& c : cases) {
        model.rgrpInstructionClick(c.instruction);
        model.setTimeText(c.time);
        prompts.shown.clear();
        model.btnInsertClick();
        model.btnNextClick();
        EXPECT_EQ(model.TotalLines(), 1) << c.time;
        EXPECT_EQ(model.record(1), ScriptRecType{}) << c.time;
        ASSERT_EQ(prompts.shown.size(), 2u);
        EXPECT_EQ(prompts.shown[0].text, c.message);
    }
}

TEST_F(ScriptModelTest, ClearScriptKeepsTheChoicesButNotTheScript) {
    writeExample();
    choose("7.5", {L::Reverse, 0, 0, 0}, {0, L::Cycle, 0, 0});
    model.scmenuClearScriptClick();
    EXPECT_EQ(model.TotalLines(), 1);
    EXPECT_EQ(model.LineIndex(), 1);
    EXPECT_EQ(model.MemoryAvailable(), 60);
    EXPECT_EQ(model.record(1), ScriptRecType{});
    EXPECT_EQ(model.LastControlF(), 0u);
    EXPECT_EQ(model.settings().timeText, "0.0");
    EXPECT_EQ(model.settings().motors[0], L::Reverse);
    EXPECT_EQ(model.settings().leds[1], L::Cycle);
}

// A click on the timeline moves as Next and Previous do: the line on screen is committed first,
// and a line that cannot be committed keeps the editor where it is.
TEST_F(ScriptModelTest, GoingToALineCommitsTheLineOnScreenFirst) {
    for (const char* time : {"1.0", "2.0", "3.0"}) {
        choose(time, {L::Forward, 0, 0, 0}, {0, 0, 0, 0});
        model.btnInsertClick();
    }
    model.goToLine(2);
    EXPECT_EQ(model.LineIndex(), 2);
    EXPECT_EQ(model.record(4).TimeStamp, 30) << "line 4 was committed on the way";
    EXPECT_EQ(model.settings().timeText, "2.0");

    model.setTimeText("soon");
    prompts.shown.clear();
    model.goToLine(4);
    EXPECT_EQ(model.LineIndex(), 2);
    ASSERT_EQ(prompts.shown.size(), 1u);
    EXPECT_EQ(prompts.shown[0].text, "'soon' is not a valid floating point value");

    // Stop Script committed on line 2 leaves two lines: going to line 4 ends on line 2.
    chooseStop("2.0");
    model.goToLine(4);
    EXPECT_EQ(model.TotalLines(), 2);
    EXPECT_EQ(model.LineIndex(), 2);
}

} // namespace
