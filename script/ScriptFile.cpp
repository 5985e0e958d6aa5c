/*
 * Saves and loads scripts as files of little-endian 32-bit control values. Loading lets
 * checkScriptFile refuse a file before the script is touched, then clears the script and feeds
 * each word to AddControlValue. Saving collects the model's emitted words and replaces the file's
 * contents. settleUnsavedChanges asks about unsaved work and saves on request.
 */
#include "script/ScriptFile.h"

#include "core/FileReplace.h"
#include "core/Prompts.h"
#include "script/ScriptFileCheck.h"
#include "script/ScriptModel.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtEndian>

namespace script_file {

namespace {

constexpr qint64 BlockBytes = 4096;

QString fileError(const char* what, const QString& path, const QString& reason) {
    return QStringLiteral("Unable to %1 %2: %3")
        .arg(QLatin1String(what), QDir::toNativeSeparators(path), reason);
}

} // namespace

QString writeWords(const QString& path, const QList<quint32>& words) {
    // Four bytes per word, low byte first: 0x900F0102 is written 02 01 0F 90.
    QByteArray bytes(words.size() * 4, '\0');
    for (qsizetype i = 0; i < words.size(); ++i)
        qToLittleEndian(words[i], bytes.data() + 4 * i);
    const QString reason = replaceFileContents(path, bytes);
    // An empty reason from replaceFileContents means success.
    return reason.isEmpty() ? QString() : fileError("save the script to", path, reason);
}

ReadResult readWords(QIODevice& file, const QString& path, ScriptModel& model) {
    ReadResult result;
    // pending carries the bytes of a block that do not yet make a whole word into the next block;
    // a tail under four bytes at the end is never read as a word.
    QByteArray pending;
    char block[BlockBytes];
    // readingStopped is checked before every word, so the model can end the read within a block.
    while (!model.readingStopped()) {
        const qint64 got = file.read(block, BlockBytes);
        // A read error is noted, then the loop ends as it does at end of file.
        if (got < 0) result.error = fileError("read", path, file.errorString());
        if (got <= 0) break;
        pending.append(block, got);
        qsizetype at = 0;
        for (; at + 4 <= pending.size() && !model.readingStopped(); at += 4) {
            // Checked before adding, so a file of exactly MaxWords words loads without error and
            // only a further word stops the read.
            if (result.wordsRead == MaxWords) {
                result.error = QStringLiteral("%1 holds more control values than a script can "
                                              "have (%2): the rest was not read")
                                   .arg(QDir::toNativeSeparators(path))
                                   .arg(MaxWords);
                return result;
            }
            model.AddControlValue(qFromLittleEndian<quint32>(pending.constData() + at));
            ++result.wordsRead;
        }
        pending.remove(0, at);
    }
    return result;
}

QString saveScript(ScriptModel& model, platform::Prompts& prompts, const QString& folder) {
    QString path = prompts.getSaveFileName(QLatin1String(SaveTitle), folder, QLatin1String(Filter),
                                           QLatin1String(Suffix));
    // An empty name saves nothing.
    if (path.isEmpty()) return {};
    // A name without a suffix gets the script suffix.
    if (QFileInfo(path).suffix().isEmpty()) path += QLatin1Char('.') + QLatin1String(Suffix);
    QList<quint32> words;
    model.EmitScriptWords([&](quint32 value, int) { words.append(value); });
    const QString error = writeWords(path, words);
    if (error.isEmpty()) return path;
    prompts.showMessage(platform::Prompts::Kind::Error, error);
    return {};
}

QString loadScript(ScriptModel& model, platform::Prompts& prompts, const QString& folder,
                   const ReadRules& rules) {
    const QString path =
        prompts.getOpenFileName(QLatin1String(OpenTitle), folder, QLatin1String(Filter));
    if (path.isEmpty()) return {};
    const ReadOutcome outcome = readScriptFile(model, prompts, path, rules);
    // NotRead left the script as it was, so nothing is rechecked.
    if (outcome == ReadOutcome::NotRead) return {};
    // A partly read script is still checked and shown; only a complete read returns the path.
    model.memoryCheck();
    model.showFirstLine();
    return outcome == ReadOutcome::Complete ? path : QString();
}

ReadOutcome readScriptFile(ScriptModel& model, platform::Prompts& prompts, const QString& path,
                           const ReadRules& rules) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        prompts.showMessage(platform::Prompts::Kind::Error,
                            fileError("open", path, file.errorString()));
        return ReadOutcome::NotRead;
    }
    // Nothing of a file that is no script reaches the script: it stays as it was.
    const FileCheck check = checkScriptFile(file, path, rules.emptyFile);
    if (!check.refusal.isEmpty()) {
        prompts.showMessage(platform::Prompts::Kind::Error, check.refusal);
        return ReadOutcome::NotRead;
    }
    // Cleared only after the check passed; an Incomplete read keeps the lines read so far.
    model.scmenuClearScriptClick();
    const ReadResult result = readWords(file, path, model);
    // Said whether or not the rest was read: those bytes are in no line.
    if (check.ignoredBytes > 0 && rules.note)
        rules.note(ignoredBytesNote(QFileInfo(path).fileName(), check.ignoredBytes));
    if (result.error.isEmpty()) return ReadOutcome::Complete;
    prompts.showMessage(platform::Prompts::Kind::Error, result.error);
    return ReadOutcome::Incomplete;
}

QString unsavedQuestion(const ScriptModel& model) {
    // An edited line gets the question naming its line index.
    return model.screenEdited() ? QString::fromLatin1(UnsavedLineQuestion).arg(model.LineIndex())
                                : QString::fromLatin1(UnsavedQuestion);
}

bool settleUnsavedChanges(ScriptModel& model, platform::Prompts& prompts, const QString& folder) {
    // Returns true when the caller may go on: nothing unsaved, saved, or discarded; false on
    // cancel or a failed commit or save.
    if (!model.isModified()) return true;
    const bool lineEdited = model.screenEdited();
    switch (prompts.askSaveDiscardCancel(unsavedQuestion(model))) {
    case platform::Prompts::SaveAnswer::Save:
        // Saved without it, the line on screen would be lost: it goes into the script first,
        // as Next would take it.
        if (lineEdited && !model.commitCurrentLine()) return false;
        // A save dialog left without a name, or a failed write, counts as not settled.
        return !saveScript(model, prompts, folder).isEmpty();
    case platform::Prompts::SaveAnswer::Discard:
        return true;
    case platform::Prompts::SaveAnswer::Cancel:
        break;
    }
    return false;
}

} // namespace script_file
