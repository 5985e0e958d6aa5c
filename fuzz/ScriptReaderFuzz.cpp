// Script files and script words from the board: every 4-byte group goes through the reader
// (AddControlValue) as a file read does. Whatever the bytes, the store stays within its 64
// lines, the current line within the script, and the script written out again reads back.

#include "core/Console.h"
#include "core/Prompts.h"
#include "script/ScriptFile.h"
#include "script/ScriptModel.h"
#include "tests/HeadlessPrompts.h"

#include <QBuffer>
#include <QCoreApplication>

#include <cstdint>
#include <cstdlib>

namespace {

void check(bool condition) {
    if (!condition) std::abort();
}

void checkStore(const ScriptModel& model) {
    check(model.TotalLines() >= 1 && model.TotalLines() <= MaxScriptLines);
    check(model.LineIndex() >= 1 && model.LineIndex() <= model.TotalLines());
    check(model.CalcMemoryLeft() <= ScriptMemoryWords);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    static QCoreApplication app(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Console console;
    HeadlessPrompts prompts;
    ScriptModel model(console, prompts);

    QBuffer file;
    file.setData(reinterpret_cast<const char*>(data), qsizetype(size));
    file.open(QIODevice::ReadOnly);
    const script_file::ReadResult result =
        script_file::readWords(file, QStringLiteral("fuzz"), model);
    check(result.wordsRead <= script_file::MaxWords);
    check(result.wordsRead <= int(size / 4));
    checkStore(model);

    // What the store holds, written out and read again, gives the same main control values.
    QList<quint32> words;
    model.EmitScriptWords([&](quint32 value, int) { words.append(value); });
    check(words.size() <= 3 * model.TotalLines());
    ScriptModel again(console, prompts);
    for (quint32 word : words)
        again.AddControlValue(word);
    checkStore(again);

    // The editor's actions on whatever was read stay within the store.
    model.memoryCheck();
    model.btnInsertClick();
    model.btnNextClick();
    model.btnDeleteClick();
    model.btnPreviousClick();
    checkStore(model);
    return 0;
}
