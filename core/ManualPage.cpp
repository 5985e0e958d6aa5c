// The manual page of a program, written in the man(7) macros from its command-line description.
#include "core/CommandLine.h"

namespace {

// Text as roff reads it: backslashes escaped, hyphens as the minus that options are typed with
// when `code`, and no line that begins like a request.
QString roff(QString text, bool code = false) {
    // Backslashes are escaped first; done after the hyphens, the backslash of each \- would be
    // escaped again.
    text.replace(QLatin1Char('\\'), QStringLiteral("\\e"));
    if (code) text.replace(QLatin1Char('-'), QStringLiteral("\\-"));
    // roff reads a line starting with a dot or apostrophe as a request; the zero-width \& in front
    // keeps it as text.
    if (text.startsWith(QLatin1Char('.')) || text.startsWith(QLatin1Char('\'')))
        text.prepend(QStringLiteral("\\&"));
    return text;
}

QString bold(const QString& text) {
    // The text goes in as code, so its hyphens become minus signs, and \fR returns to roman after
    // it.
    return QStringLiteral("\\fB") + roff(text, true) + QStringLiteral("\\fR");
}

QString paragraphs(const QStringList& texts) {
    QString page;
    for (const QString& text : texts)
        page += QStringLiteral(".PP\n") + roff(text) + QLatin1Char('\n');
    return page;
}

// "--simulate[=<n>]": the names bold, the value in italics.
QString optionTerm(const QCommandLineOption& option, const ProgramDescription& program) {
    QStringList names;
    for (const QString& name : option.names())
        names << bold((name.size() == 1 ? QStringLiteral("-") : QStringLiteral("--")) + name);
    QString term = names.join(QStringLiteral(", "));
    if (option.valueName().isEmpty()) return term;
    const QString value =
        QStringLiteral("\\fI") + roff(option.valueName()) + QStringLiteral("\\fR");
    // An optional value reads [=value] with the value in italics; a required one follows a space.
    return term + (program.hasOptionalValue(option) ? QStringLiteral("[=") + value + "]"
                                                    : QStringLiteral(" ") + value);
}

} // namespace

namespace command_line {

QString manualPage(const ProgramDescription& program, const QString& version) {
    // The title is the upper-cased name in section 1, with an empty date and "VorelDesk" with the
    // version as the source.
    QString page = QStringLiteral(".TH %1 1 \"\" \"VorelDesk %2\" \"User Commands\"\n")
                       .arg(roff(program.name.toUpper(), true), roff(version));
    // Options and file names are not broken at their hyphens, nor lines stretched.
    page += QStringLiteral(".nh\n.ad l\n");
    page += QStringLiteral(".SH NAME\n%1 \\- %2\n")
                .arg(roff(program.name, true), roff(program.summary));
    page += QStringLiteral(".SH SYNOPSIS\n%1 %2\n")
                .arg(bold(program.name), roff(program.synopsis, true));
    page += QStringLiteral(".SH DESCRIPTION\n") + paragraphs(program.description);

    if (!program.commands.empty()) {
        page += QStringLiteral(".SH COMMANDS\n");
        for (const CommandDescription& command : program.commands)
            for (const CommandForm& form : command.forms)
                page += QStringLiteral(".TP\n%1\n%2\n")
                            .arg(bold(form.synopsis), roff(form.description));
    }

    page += QStringLiteral(".SH OPTIONS\n");
    // Every option once, the program's first, each described with the commands that take it;
    // hidden ones are left out as in the help.
    for (const QCommandLineOption& option : program.allOptions()) {
        if (option.flags() & QCommandLineOption::HiddenFromHelp) continue;
        page += QStringLiteral(".TP\n%1\n%2\n")
                    .arg(optionTerm(option, program), roff(program.describedWithCommands(option)));
    }

    if (!program.exitStatus.isEmpty())
        page += QStringLiteral(".SH EXIT STATUS\n") + paragraphs(program.exitStatus);

    // Examples are gathered across all commands and forms in order, so the section appears only
    // when some form has one.
    QStringList examples;
    for (const CommandDescription& command : program.commands)
        for (const CommandForm& form : command.forms)
            examples << form.examples;
    if (!examples.isEmpty()) {
        // No-fill mode keeps each example on its own line with its spacing.
        page += QStringLiteral(".SH EXAMPLES\n.nf\n");
        for (const QString& example : examples)
            page += roff(program.name + QLatin1Char(' ') + example, true) + QLatin1Char('\n');
        page += QStringLiteral(".fi\n");
    }
    if (!program.files.isEmpty()) page += QStringLiteral(".SH FILES\n") + paragraphs(program.files);
    if (!program.seeAlso.isEmpty()) {
        page += QStringLiteral(".SH SEE ALSO\n");
        QStringList references;
        for (const QString& reference : program.seeAlso) {
            // "voreldesk(1)" gives ".BR voreldesk (1)": the name in bold, the section in roman
            // right after it.
            const qsizetype section = reference.indexOf(QLatin1Char('('));
            references << QStringLiteral(".BR %1 %2")
                              .arg(roff(reference.left(section), true), reference.mid(section));
        }
        // Each comma is appended to the previous line's last argument, so it is set in roman right
        // after that section number.
        page += references.join(QStringLiteral(",\n")) + QLatin1Char('\n');
    }
    return page;
}

} // namespace command_line
