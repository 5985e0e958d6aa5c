/*
 * Builds the --help text from a ProgramDescription and rewrites arguments before parsing. addOnce
 * keeps the first option of each name list, so an option several forms or commands share appears
 * once, in first-seen order. programHelp places the two-column table from optionsHelp,
 * optionSyntax and wrapped below the usage line and description paragraphs, and withOptionalValues
 * relies on isNumber to decide whether the next argument is a value.
 */
#include "core/CommandLine.h"

#include <QRegularExpression>

#include <algorithm>

namespace {

// Adds `option` unless an option of the same names is there: commands share some (--all, --log).
void addOnce(QList<QCommandLineOption>& options, const QCommandLineOption& option) {
    // Two options count as the same only when their whole name lists are equal, in order; options
    // that share just one name are both kept.
    const bool known = std::any_of(options.begin(), options.end(), [&option](const auto& known) {
        return known.names() == option.names();
    });
    if (!known) options << option;
}

} // namespace

QList<QCommandLineOption> CommandDescription::options() const {
    QList<QCommandLineOption> all;
    for (const CommandForm& form : forms)
        for (const QCommandLineOption& option : form.options)
            addOnce(all, option);
    return all;
}

// The program's own options go in first, so a command option with the same names as one of them is
// dropped and the program's one is kept.
QList<QCommandLineOption> ProgramDescription::allOptions() const {
    QList<QCommandLineOption> all;
    for (const QCommandLineOption& option : options)
        addOnce(all, option);
    for (const CommandDescription& command : commands)
        for (const QCommandLineOption& option : command.options())
            addOnce(all, option);
    return all;
}

bool ProgramDescription::hasOptionalValue(const QCommandLineOption& option) const {
    // Only the option's last name is looked up, so optionalValues must hold that name: for names
    // "s" and "simulate" it is "simulate".
    return optionalValues.contains(option.names().constLast());
}

QString ProgramDescription::commandsTaking(const QCommandLineOption& option) const {
    QStringList names;
    for (const CommandDescription& command : commands) {
        const QList<QCommandLineOption> own = command.options();
        if (std::any_of(own.begin(), own.end(),
                        [&option](const auto& taken) { return taken.names() == option.names(); }))
            names << command.name;
    }
    return names.join(QStringLiteral(", "));
}

QString ProgramDescription::describedWithCommands(const QCommandLineOption& option) const {
    const QString commands = commandsTaking(option);
    QString description = option.description();
    if (commands.isEmpty()) return description;
    // The full stop is moved after the brackets: "Do not read back." taken by flash becomes "Do
    // not read back (flash)."
    if (description.endsWith(QLatin1Char('.'))) description.chop(1);
    return QStringLiteral("%1 (%2).").arg(description, commands);
}

namespace command_line {

bool isNumber(const QString& argument) {
    // Only the start is matched: "-5", "+3" and "7s" count as numbers, while "-x" and "--wait" do
    // not.
    static const QRegularExpression number(QStringLiteral("^[-+]?[0-9]"));
    return number.match(argument).hasMatch();
}

QStringList withOptionalValues(QStringList arguments, const QStringList& names) {
    QStringList rewritten;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& argument = arguments.at(i);
        if (argument == QLatin1String("--")) {
            rewritten << arguments.mid(i);
            break;
        }
        const bool optional =
            argument.startsWith(QLatin1String("--")) && names.contains(argument.mid(2));
        if (!optional) {
            rewritten << argument;
            continue;
        }
        // With names "simulate": "--simulate 3 x" becomes "--simulate=3 x" and "--simulate run"
        // becomes "--simulate= run"; the index moves past the number so it is not copied again.
        if (i + 1 < arguments.size() && isNumber(arguments.at(i + 1)))
            rewritten << argument + QLatin1Char('=') + arguments.at(++i);
        else
            rewritten << argument + QLatin1Char('=');
    }
    return rewritten;
}

QString optionSyntax(const QCommandLineOption& option, bool optionalValue) {
    QStringList names;
    for (const QString& name : option.names())
        names << (name.size() == 1 ? QStringLiteral("-") : QStringLiteral("--")) + name;
    QString syntax = names.join(QStringLiteral(", "));
    if (option.valueName().isEmpty()) return syntax;
    const QString value = QLatin1Char('<') + option.valueName() + QLatin1Char('>');
    return syntax + (optionalValue ? QStringLiteral("[=%1]").arg(value) : QLatin1Char(' ') + value);
}

QString wrapped(const QString& text, int indent, int width) {
    const QString margin(indent, QLatin1Char(' '));
    QString result;
    QString line;
    for (const QString& word : text.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        // The 1 counts the space before the word; with indent 26 and width 79 a line holds at most
        // 53 characters. An empty line always takes the word, so a longer word stands alone.
        if (!line.isEmpty() && indent + line.size() + 1 + word.size() > width) {
            result += margin + line + QLatin1Char('\n');
            line.clear();
        }
        line += (line.isEmpty() ? QString() : QStringLiteral(" ")) + word;
    }
    if (!line.isEmpty()) result += margin + line + QLatin1Char('\n');
    return result;
}

QString optionsHelp(const QList<QCommandLineOption>& options, const ProgramDescription& program) {
    constexpr int Column = 26; // where the descriptions start
    QString text;
    for (const QCommandLineOption& option : options) {
        if (option.flags() & QCommandLineOption::HiddenFromHelp) continue;
        const QString syntax =
            QStringLiteral("  ") + optionSyntax(option, program.hasOptionalValue(option));
        QString description = wrapped(option.description(), Column);
        // A missing description still gives a line of Column spaces, so the syntax has spaces to
        // overwrite.
        if (description.isEmpty()) description = QString(Column, QLatin1Char(' ')) + '\n';
        // The syntax overwrites the first line's leading spaces when at least two remain before
        // the description: "  --device <path>" is 17 characters and fits; a longer syntax gets its
        // own line above.
        if (syntax.size() + 2 <= Column)
            description.replace(0, syntax.size(), syntax);
        else
            description.prepend(syntax + QLatin1Char('\n'));
        text += description;
    }
    return text;
}

QString programHelp(const ProgramDescription& program) {
    QString text = QStringLiteral("Usage: %1 %2\n").arg(program.name, program.synopsis);
    for (const QString& paragraph : program.description)
        text += QLatin1Char('\n') + wrapped(paragraph, 0);
    text += QStringLiteral("\nOptions:\n") + optionsHelp(program.options, program);
    return text;
}

QString settingsFileEntry() {
    return QStringLiteral("VorelController1.INI: the settings, the first found of: beside the "
                          "program; $XDG_CONFIG_HOME/VorelDesk (~/.config/VorelDesk); "
                          "$XDG_CONFIG_DIRS/VorelDesk (/etc/xdg/VorelDesk).");
}

} // namespace command_line
