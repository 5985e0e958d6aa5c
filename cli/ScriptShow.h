#pragma once

#include <QCommandLineOption>
#include <QString>

class CliSession;

namespace script_show_option {
const QCommandLineOption& svg(); // script show: the timeline picture as SVG
const QCommandLineOption& png(); // script show: the timeline picture as PNG
} // namespace script_show_option

// script show FILE.spt [--json] [--svg OUT.svg] [--png OUT.png]: the file read as the editor's
// Load Script reads it, printed as a table with one row per line (an array of objects with
// --json), and the timeline picture written without a window. Touches no board. A missing or
// unreadable file ends with 66, one the editor refuses with 65 and the editor's message, a
// picture that cannot be written with 74.
void showScript(CliSession& session, const QString& path);
