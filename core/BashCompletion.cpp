// A bash completion script made from a program's command-line description. It needs nothing
// but bash itself (not the bash-completion package's helpers).
#include "core/CommandLine.h"

#include <QRegularExpression>

namespace {

// The words of a form without the options in brackets: "flash FILE.hex".
QStringList formWords(const QString& synopsis) {
    QString plain;
    int depth = 0;
    // Brackets may nest, and depth keeps out everything inside them: "flash FILE.hex [--verify]"
    // gives flash and FILE.hex.
    for (const QChar c : synopsis) {
        if (c == QLatin1Char('['))
            ++depth;
        else if (c == QLatin1Char(']'))
            --depth;
        else if (depth == 0)
            plain += c;
    }
    return plain.split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

QString optionNames(const QList<QCommandLineOption>& options) {
    QStringList names;
    for (const QCommandLineOption& option : options)
        for (const QString& name : option.names())
            names << (name.size() == 1 ? QStringLiteral("-") : QStringLiteral("--")) + name;
    return names.join(QLatin1Char(' '));
}

// The options whose value is of `kind` ("file", "path"), or that take any value.
QString valueOptions(const ProgramDescription& program, const QString& kind = QString()) {
    QList<QCommandLineOption> taking;
    for (const QCommandLineOption& option : program.allOptions())
        if (!option.valueName().isEmpty() && !program.hasOptionalValue(option) &&
            (kind.isEmpty() || option.valueName() == kind))
            taking << option;
    return optionNames(taking);
}

// A glob for FILE.hex's files whatever the case of their extension: *.[hH][eE][xX]
QString extensionGlob(const QString& extension) {
    QString glob = QStringLiteral("*.");
    for (const QChar c : extension)
        glob +=
            c.isLetter() ? QStringLiteral("[%1%2]").arg(c.toLower()).arg(c.toUpper()) : QString(c);
    return glob;
}

} // namespace

namespace command_line {

QString bashCompletion(const ProgramDescription& program) {
    // Dashes in the program name become underscores in the function name, so voreldesk-cli gives
    // _voreldesk_cli.
    QString function = QLatin1Char('_') + program.name;
    function.replace(QLatin1Char('-'), QLatin1Char('_'));
    QStringList optional;
    // The generated loop below does not count a number right after one of these options as an
    // argument.
    for (const QCommandLineOption& option : program.allOptions())
        if (program.hasOptionalValue(option)) optional << option.names();
    for (QString& name : optional)
        name.prepend(QStringLiteral("--"));

    QStringList commands;
    QStringList forms;
    QString commandOptions;
    for (const CommandDescription& command : program.commands) {
        commands << command.name;
        for (const CommandForm& form : command.forms)
            forms << QLatin1Char('"') + formWords(form.synopsis).join(QLatin1Char(' ')) + '"';
        // A case branch that adds a command's own options when that command is the first argument.
        if (!command.options().isEmpty())
            commandOptions += QStringLiteral("        %1) options+=\" %2\" ;;\n")
                                  .arg(command.name, optionNames(command.options()));
    }

    // This part completes an option's value. After an option of kind file or dir it offers files,
    // after one of kind path it offers paths starting at /dev/hidraw, and after any other
    // value-taking option it offers nothing, returning at once.
    QString script =
        QStringLiteral(
            "# bash completion for %1, made from the program's own description of its command "
            "line\n"
            "%2() {\n"
            "    local cur=${COMP_WORDS[COMP_CWORD]} prev=\n"
            "    ((COMP_CWORD > 0)) && prev=${COMP_WORDS[COMP_CWORD - 1]}\n"
            "    # The shell splits --name=value at the '='.\n"
            "    if [[ $cur == = ]]; then\n"
            "        cur=\n"
            "    elif [[ $prev == = ]]; then\n"
            "        prev=${COMP_WORDS[COMP_CWORD - 2]}\n"
            "    fi\n"
            "    local valued=\" %3 \" files=\" %4 \" devices=\" %5 \" optional=\" %6 \"\n"
            "    # A path as typed, without the backslashes before its spaces or its opening "
            "quote.\n"
            "    local path=${cur//\\\\/}\n"
            "    path=${path#[\\\"\\']}\n"
            "    # One candidate a line, so a path with spaces stays one candidate.\n"
            "    COMPREPLY=()\n"
            "    if [[ $cur != -* && $prev == -* && $valued == *\" $prev \"* ]]; then\n"
            "        compopt -o filenames 2>/dev/null\n"
            "        if [[ $files == *\" $prev \"* ]]; then\n"
            "            mapfile -t COMPREPLY < <(compgen -f -- \"$path\")\n"
            "        elif [[ $devices == *\" $prev \"* ]]; then\n"
            "            mapfile -t COMPREPLY < <(compgen -f -- \"${path:-/dev/hidraw}\")\n"
            "        fi\n"
            "        return 0\n"
            "    fi\n")
            .arg(program.name, function, valueOptions(program),
                 valueOptions(program, QStringLiteral("file")) + QLatin1Char(' ') +
                     valueOptions(program, QStringLiteral("dir")),
                 valueOptions(program, QStringLiteral("path")), optional.join(QLatin1Char(' ')));

    // This part collects the arguments typed so far. It skips options and the value after a
    // value-taking option, except a value given as --name=value, whose '=' marks it. It also skips
    // a number after an optional-value option. A word starting with '-' is offered the program's
    // options, plus the command's own options, or with no command yet every option past the
    // program's own.
    script +=
        QStringLiteral(
            "    # The words before this one that are neither options nor their values.\n"
            "    local args=() i word skip=\n"
            "    for ((i = 1; i < COMP_CWORD; i++)); do\n"
            "        word=${COMP_WORDS[i]}\n"
            "        if [[ -n $skip ]]; then\n"
            "            skip=\n"
            "        elif [[ $word == = ]]; then\n"
            "            skip=1\n"
            "        elif [[ $word == -* ]]; then\n"
            "            [[ $valued == *\" $word \"* && ${COMP_WORDS[i + 1]} != = ]] && skip=1\n"
            "        elif ! [[ $optional == *\" ${COMP_WORDS[i - 1]} \"* && $word =~ ^[-+]?[0-9] "
            "]]; "
            "then\n"
            "            args+=(\"$word\")\n"
            "        fi\n"
            "    done\n"
            "    if [[ $cur == -* ]]; then\n"
            "        local options=\"%1\"\n"
            "        case ${args[0]} in\n"
            "%2"
            "        '') options+=\" %3\" ;;\n"
            "        esac\n"
            "        COMPREPLY=($(compgen -W \"$options\" -- \"$cur\"))\n"
            "        return 0\n"
            "    fi\n")
            .arg(optionNames(program.options), commandOptions,
                 optionNames(program.allOptions().mid(program.options.size())));

    if (!program.commands.empty()) {
        QString fileCases;
        QStringList extensions;
        // An upper-case stem, a dot and a lower-case extension: FILE.hex and OUT.hex match,
        // COMMAND does not.
        static const QRegularExpression fileWord(QStringLiteral("^[A-Z]+\\.[a-z]+$"));
        for (const CommandDescription& command : program.commands)
            for (const CommandForm& form : command.forms)
                for (const QString& word : formWords(form.synopsis))
                    // A file argument: FILE.hex, OUT.hex, OLD.hex.
                    if (fileWord.match(word).hasMatch() && !extensions.contains(word)) {
                        extensions << word;
                        fileCases +=
                            QStringLiteral("            %1) mapfile -t -O ${#COMPREPLY[@]} "
                                           "COMPREPLY < <(compgen -f -X '!%2' -- "
                                           "\"$path\"; compgen -d -- \"$path\") ;;\n")
                                .arg(word, extensionGlob(word.section('.', 1)));
                    }
        // This part matches the forms against the arguments. A form applies when it has a word at
        // position n and each earlier word is either upper-case or lists that argument among its
        // |-separated choices. Its word at n then gives the candidates: command names for COMMAND,
        // files for a file word, nothing for other upper-case words, and the choices otherwise.
        // For example, args (flash) against "flash FILE.hex" offers .hex files and directories.
        script +=
            QStringLiteral(
                "    # Each form's word in this place, where the words before match it.\n"
                "    local forms=(%1)\n"
                "    local form words n=${#args[@]} candidates=() match\n"
                "    for form in \"${forms[@]}\"; do\n"
                "        read -ra words <<<\"$form\"\n"
                "        ((${#words[@]} > n)) || continue\n"
                "        match=1\n"
                "        for ((i = 0; i < n; i++)); do\n"
                "            [[ ${words[i]} == [A-Z]* || \"|${words[i]}|\" == *\"|${args[i]}|\"* "
                "]] || "
                "match=\n"
                "        done\n"
                "        [[ -n $match ]] || continue\n"
                "        case ${words[n]} in\n"
                "            COMMAND) candidates+=(%2) ;;\n"
                "%3"
                "            [A-Z]*) ;;\n"
                "            *) candidates+=(${words[n]//|/ }) ;;\n"
                "        esac\n"
                "    done\n"
                "    [[ ${#COMPREPLY[@]} -gt 0 ]] && compopt -o filenames 2>/dev/null\n"
                "    COMPREPLY+=($(compgen -W \"$(printf '%s\\n' \"${candidates[@]}\" | sort -u)\" "
                "-- \"$cur\"))\n")
                .arg(forms.join(QLatin1Char(' ')), commands.join(QLatin1Char(' ')), fileCases);
    }
    // complete -F ties the function to the program's name.
    script += QStringLiteral("    return 0\n}\ncomplete -F %1 %2\n").arg(function, program.name);
    return script;
}

} // namespace command_line
