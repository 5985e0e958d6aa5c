#pragma once

#include <QString>

class QIODevice;

namespace script_file {

// Whether an open file can be a script file, read from its start (and put back there): not
// empty, a whole number of 4-byte control values, and each of the first MaxWords words an
// instruction of a script (Reset, Motor/LED, Wait Event, flash, pulse or Stop Script) or 0, the
// empty line a script that was never filled is saved as. Returns why not, naming `path`, the
// first word that is not and the line it would start; empty when it can.
QString checkScriptFile(QIODevice& file, const QString& path);

} // namespace script_file
