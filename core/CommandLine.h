#pragma once

#include <QCommandLineOption>
#include <QList>
#include <QString>
#include <QStringList>

#include <vector>

// A program's command line as its --help, its manual page and its shell completion describe
// it. All three are made from this description, and the parser is given the same options, so
// none of them can drift from what the program takes.

// One form of a command: "script store FILE.spt".
struct CommandForm {
    QString synopsis;                  // the command's words and arguments, options in brackets
    QString description;               // one paragraph
    QList<QCommandLineOption> options; // the options only this form takes
    QStringList examples;              // whole command lines, each "ARGUMENTS  # what it does"
};

struct CommandDescription {
    QString name; // the first argument: "script"
    std::vector<CommandForm> forms;

    // The options of every form, each once, in order.
    QList<QCommandLineOption> options() const;
};

struct ProgramDescription {
    QString name;                      // "voreldesk-cli"
    QString summary;                   // the manual's one-line summary, no full stop
    QString synopsis;                  // after the name: "[options] <command> [arguments]"
    QStringList description;           // paragraphs
    QList<QCommandLineOption> options; // the options every command takes
    QStringList optionalValues;        // names of the options whose value may be left out
    std::vector<CommandDescription> commands;
    QStringList exitStatus; // paragraphs
    QStringList files;      // paragraphs
    QStringList seeAlso;    // "voreldesk(1)"

    // Every option: the program's, then each command's, each name once.
    QList<QCommandLineOption> allOptions() const;
    bool hasOptionalValue(const QCommandLineOption& option) const;
    // The commands whose forms take `option`, in order: "flash, info"; empty for the program's.
    QString commandsTaking(const QCommandLineOption& option) const;
    // The option's description with the commands that take it: "Do not read the board back
    // (flash)."
    QString describedWithCommands(const QCommandLineOption& option) const;
};

namespace command_line {

// The rule for options whose value may be left out (--simulate, --wait): the value is given as
// --name=VALUE, or as the next argument when that is a number (it starts with a digit, or with
// a sign and a digit); otherwise the option stands alone. Each such option is rewritten as
// --name=VALUE (--name= when alone), which a parser whose option takes a value accepts. Nothing
// after "--" is touched.
QStringList withOptionalValues(QStringList arguments, const QStringList& names);
bool isNumber(const QString& argument);

// "--simulate[=<n>]", "--device <path>", "-h, --help"
QString optionSyntax(const QCommandLineOption& option, bool optionalValue);

// `text` broken into lines of at most `width` characters (a word longer than that stands on a
// line of its own), each begun with `indent` spaces.
QString wrapped(const QString& text, int indent, int width = 79);

// The options as two columns, the syntax and the wrapped description.
QString optionsHelp(const QList<QCommandLineOption>& options, const ProgramDescription& program);

// The program's own help: usage, description, the options every command takes.
QString programHelp(const ProgramDescription& program);

// The manual page, in the man(7) macros, of a program of `version`.
QString manualPage(const ProgramDescription& program, const QString& version);

// A bash completion script for the program: its options, the values that are files or device
// nodes, and the words of each command form in their places.
QString bashCompletion(const ProgramDescription& program);

// The FILES entry both programs share: where the settings file is looked for.
QString settingsFileEntry();

} // namespace command_line
