/*
 * Decides, before any of it is read, whether an open device can hold a script, and words the note
 * for bytes left after the last whole value. kindOf sorts a 32-bit word by its top four bits into
 * a value that starts a line, a flash or pulse value that follows one, or no instruction.
 * checkScriptFile reads at most MaxWords words from the start and walks them while counting lines.
 * It then puts the device back at offset 0, so the reader that follows starts there.
 */
#include "script/ScriptFileCheck.h"

#include "script/ScriptCodec.h"
#include "script/ScriptFile.h"

#include <QDir>
#include <QIODevice>
#include <QtEndian>

namespace script_file {

namespace {

enum class WordKind { MainValue, FollowingValue, NoInstruction };

// Word 0 counts as a line start: a line that was never filled is saved as 0.
WordKind kindOf(quint32 word) {
    if (word == 0) return WordKind::MainValue;
    switch (quint8(word >> 28 << 4)) {
    case sciReset:
    case sciMotorLED:
    case sciWaitEvent:
    case sciStop:
        return WordKind::MainValue;
    case sciLEDFlash:
    case sciLEDPulse:
        return WordKind::FollowingValue;
    default:
        return WordKind::NoInstruction;
    }
}

} // namespace

FileCheck checkScriptFile(QIODevice& file, const QString& filePath, EmptyFile emptyFile) {
    const QString path = QDir::toNativeSeparators(filePath); // as the user knows it
    const qint64 size = file.size();
    if (size == 0 && emptyFile == EmptyFile::Refused)
        return {QStringLiteral("%1 is empty (0 bytes): a script file holds at least one control "
                               "value")
                    .arg(path)};
    const QByteArray head = file.read(qint64(MaxWords) * 4);
    file.seek(0);
    // The device must give the first 768 bytes (MaxWords words), or the whole file when it is
    // shorter; any shortfall is reported with the device's own reason.
    if (head.size() != qMin(size, qint64(MaxWords) * 4))
        return {QStringLiteral("Unable to read %1: %2").arg(path, file.errorString())};
    int line = 0;
    for (qsizetype at = 0; at + 4 <= head.size(); at += 4) {
        const quint32 word = qFromLittleEndian<quint32>(head.constData() + at);
        const WordKind kind = kindOf(word);
        if (kind == WordKind::NoInstruction)
            return {QStringLiteral("%1: word %2 (%3), in line %4, is no instruction of a script: "
                                   "it is no script file")
                        .arg(path)
                        .arg(at / 4 + 1)
                        .arg(hex8(word))
                        .arg(line + 1)};
        if (kind == WordKind::MainValue || line == 0) ++line;
    }
    // E.g. 10 bytes: two whole words are checked and 2 bytes are ignored.
    return {QString(), int(size % 4)};
}

QString ignoredBytesNote(const QString& file, int ignoredBytes) {
    return QStringLiteral("%1: the last %2 %3 after the last whole control value %4 ignored")
        .arg(file)
        .arg(ignoredBytes)
        .arg(ignoredBytes == 1 ? QStringLiteral("byte") : QStringLiteral("bytes"))
        .arg(ignoredBytes == 1 ? QStringLiteral("was") : QStringLiteral("were"));
}

} // namespace script_file
