#pragma once

#include <QString>

class QIODevice;

namespace script_file {

// How a file of 0 bytes is taken: as the script of one empty line it reads as (the editor, where
// the user sees it), or refused where nobody sees it before it replaces a board's script.
enum class EmptyFile { OneEmptyLine, Refused };

struct FileCheck {
    QString refusal;      // why the file is no script file, naming it; empty when it can be read
    int ignoredBytes = 0; // 1 to 3 bytes after the last whole control value, which are not read
};

// Whether an open file can be a script file, read from its start (and put back there): each of
// its first MaxWords whole words an instruction of a script (Reset, Motor/LED, Wait Event,
// flash, pulse or Stop Script) or 0, the empty line a script that was never filled is saved as;
// a file of 0 bytes as `emptyFile` says. The refusal names `path`, the first word that is no
// instruction and the line it would start.
FileCheck checkScriptFile(QIODevice& file, const QString& path, EmptyFile emptyFile);

// The note for bytes the reader ignored at the end of `file`.
QString ignoredBytesNote(const QString& file, int ignoredBytes);

} // namespace script_file
