/*
 * Tests the voreldesk-cli command line as the program's description defines it: how options and
 * their values are read, per-command and program help, the help examples, the bash completion and
 * the manual page. Most tests loop over cliDescription(), so an option, command or form added to
 * it is checked without editing the tests. Parsing goes through readCliCommandLine, whose action
 * (Run, Help or Refuse) decides which fields the assertions look at. The completion tests write
 * each program's completion script and some sample files into a temporary directory. They then run
 * bash with COMP_WORDS set, as the shell would, and read back COMPREPLY.
 */
#include "app/ProgramOptions.h"
#include "cli/Cli.h"
#include "cli/Commands.h"
#include "tests/TestSupport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <set>

using testing::HasSubstr;
using testing::Not;
using testing::StartsWith;

namespace {

// Prepends the program name as the first argument, so each test's list holds only what a user
// types after it.
CliCommandLine read(const QStringList& arguments) {
    return readCliCommandLine(QStringList{"voreldesk-cli"} + arguments);
}

// Empty when no command was recognised, as for program help, so a comparison with an expected name
// fails instead of following a null pointer.
QString commandName(const CliCommandLine& line) {
    return line.command ? line.command->description.name : QString();
}

// The value the command line gave `option`, wherever it is kept.
QString valueRead(const CliCommandLine& line, const QCommandLineOption& option) {
    // The five options kept in their own fields of CliOptions are matched by their last name; any
    // other option's value is looked up in commandValues under its first name.
    const QString name = option.names().constLast();
    const CliOptions& o = line.options;
    if (name == "simulate") return QString::number(o.simulatedBoards);
    // An absent --wait gives an empty string, which never equals a test value such as "3".
    if (name == "wait") return o.waitSeconds ? QString::number(*o.waitSeconds) : QString();
    if (name == "device") return o.device;
    if (name == "serial") return o.serial;
    if (name == "trace") return o.trace;
    return o.commandValues.value(option.names().constFirst());
}

// A command that takes `option`: the first one, or info for the options every command takes.
QString commandTaking(const QCommandLineOption& option) {
    // commandsTaking returns a ", "-joined list, and section keeps the part before the first
    // separator: for example, "flash, station" gives "flash".
    const QString commands = cliDescription().commandsTaking(option);
    return commands.isEmpty() ? QStringLiteral("info") : commands.section(", ", 0, 0);
}

TEST(CliCommandLine, EveryOptionTakesItsValueAfterASpaceOrAnEqualsSign) {
    int valued = 0;
    for (const QCommandLineOption& option : cliDescription().allOptions()) {
        // Flags have no value name and take no value, so only options with values are tried.
        if (option.valueName().isEmpty()) continue;
        ++valued;
        const QString name = "--" + option.names().constLast();
        // Numbers for the options that count, a path for the others.
        const QString value = QStringList{"n", "seconds"}.contains(option.valueName())
                                  ? QStringLiteral("3")
                                  : QStringLiteral("out/x.file");
        // The option is paired with a command that accepts it, so a refusal can only come from how
        // the value is read.
        const QString command = commandTaking(option);
        // Four placements: the option before or after the command, and its value given as the next
        // word or after '='. All four must parse the same way.
        for (const QStringList& arguments :
             {QStringList{name, value, command}, QStringList{name + "=" + value, command},
              QStringList{command, name, value}, QStringList{command, name + "=" + value}}) {
            SCOPED_TRACE(arguments.join(' ').toStdString());
            const CliCommandLine line = read(arguments);
            ASSERT_EQ(line.action, CliCommandLine::Action::Run) << line.error.toStdString();
            EXPECT_EQ(commandName(line), command);
            // A value left in the command's arguments would mean the parser took it for a
            // positional argument.
            EXPECT_TRUE(line.arguments.isEmpty()) << "the value is not an argument";
            EXPECT_EQ(valueRead(line, option), value);
        }
    }
    // The lower bound keeps the test from passing while checking nothing, for example if the
    // description lost its value names.
    EXPECT_GE(valued, 10) << "the global and the command options with values were all seen";
}

// --simulate and --wait may stand alone: a number right after one is its value, anything else
// is left where it is.
TEST(CliCommandLine, OptionalValuesAreTheNumberThatFollowsOrNone) {
    const struct {
        QStringList arguments;
        // 0 when --simulate is absent; a bare --simulate means 1 board, as the cases below show.
        int boards; // --simulate
        // nullopt when --wait is absent; a bare --wait or --wait= gives 0.
        std::optional<int> wait;
        QString command;
        QStringList rest; // the command's arguments
    } cases[] = {
        {{"--simulate", "2", "list"}, 2, {}, "list", {}},
        {{"--simulate=2", "list"}, 2, {}, "list", {}},
        {{"--simulate", "list"}, 1, {}, "list", {}},
        {{"list", "--simulate"}, 1, {}, "list", {}},
        {{"list", "--simulate", "8"}, 8, {}, "list", {}},
        {{"--wait", "10", "--simulate", "info"}, 1, 10, "info", {}},
        {{"--wait", "info"}, 0, 0, "info", {}},
        {{"info", "--wait", "--quiet"}, 0, 0, "info", {}},
        {{"--wait=", "info"}, 0, 0, "info", {}},
        {{"--simulate", "motor", "2", "forward"}, 1, {}, "motor", {"2", "forward"}},
        // The rule holds after the command too: the number is the option's.
        {{"motor", "--simulate", "2", "forward"}, 2, {}, "motor", {"forward"}},
        {{"motor", "2", "forward", "--simulate"}, 1, {}, "motor", {"2", "forward"}},
        // After "--" every argument is the command's, whatever it looks like.
        {{"led", "3", "--", "--wait", "5"}, 0, {}, "led", {"3", "--wait", "5"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments.join(' ').toStdString());
        // Each case must parse to Run; the error text is printed only to explain a failure.
        const CliCommandLine line = read(c.arguments);
        ASSERT_EQ(line.action, CliCommandLine::Action::Run) << line.error.toStdString();
        EXPECT_EQ(line.options.simulatedBoards, c.boards);
        EXPECT_EQ(line.options.waitSeconds, c.wait);
        EXPECT_EQ(commandName(line), c.command);
        EXPECT_EQ(line.arguments, c.rest);
    }

    // A number that is no value of theirs is refused as theirs, not taken for a command.
    const struct {
        QStringList arguments;
        // The exact message the user sees, compared in full.
        const char* error;
    } refused[] = {
        {{"--simulate", "9", "list"}, "--simulate takes a number of boards from 1 to 8, not '9'"},
        {{"--simulate", "0", "list"}, "--simulate takes a number of boards from 1 to 8, not '0'"},
        {{"--wait", "-1", "info"}, "--wait takes a number of seconds, not '-1'"},
        {{"--wait", "2.5", "info"}, "--wait takes a number of seconds, not '2.5'"},
        {{"--simulate", "two", "list"}, "unknown command 'two'"},
        {{"--device", "info"}, "no command given"},
        {{"info", "--device"}, "Missing value after '--device'."},
    };
    // Out-of-range numbers such as 9 and 0 are errors of the option. "two" is not a number, so it
    // is left in place and read as the command. "--device info" takes info as its value, which
    // leaves no command. A value-taking option at the very end has nothing to take.
    for (const auto& r : refused) {
        SCOPED_TRACE(r.arguments.join(' ').toStdString());
        const CliCommandLine line = read(r.arguments);
        EXPECT_EQ(line.action, CliCommandLine::Action::Refuse);
        EXPECT_EQ(line.error, r.error);
    }
}

TEST(CliCommandLine, HelpOfACommandShowsItsOwnFormsOptionsAndExamples) {
    const struct {
        QStringList arguments;
        // Matched with StartsWith; a trailing "\n" in some cases means the help shows only that
        // form's usage on that line.
        QString usage;         // the first line
        QStringList shows;     // and somewhere after it
        // Checked with Not(HasSubstr), so each text must be missing from the whole help, not just
        // from its first line.
        QStringList leavesOut; // what belongs to other commands or forms
    } cases[] = {
        {{"help", "flash"},
         "Usage: voreldesk-cli [options] flash FILE.hex [--no-verify]",
         {"Options of this command:", "  --no-verify ", "  --log <file> ",
          "Examples:", "  voreldesk-cli flash fw.hex\n", "--simulate[=<n>]"},
         {"Commands (", "--assign-serial", "script store"}},
        {{"flash", "--help"}, "Usage: voreldesk-cli [options] flash FILE.hex", {"--no-reset"}, {}},
        {{"--help", "flash", "fw.hex"}, "Usage: voreldesk-cli [options] flash FILE.hex", {}, {}},
        {{"script", "store", "--help"},
         "Usage: voreldesk-cli [options] script store FILE.spt\n",
         {"voreldesk-cli script store demo.spt"},
         {"script retrieve", "--svg", "Options of this command:"}},
        {{"help", "script", "show"},
         "Usage: voreldesk-cli [options] script show FILE.spt [--svg OUT.svg] [--png OUT.png]",
         {"  --png <file> "},
         {"script store"}},
        {{"help", "script"},
         "Usage: voreldesk-cli [options] script store FILE.spt\n",
         {"script retrieve FILE.spt", "script start\n", "script show FILE.spt", "--svg <file>"},
         {}},
        {{"serial", "assign", "--help"},
         "Usage: voreldesk-cli [options] serial assign\n",
         {"voreldesk-cli --json serial assign"},
         {"Options of this command:"}},
        {{"--simulate", "station", "-h"},
         "Usage: voreldesk-cli [options] station [--flash FILE.hex]",
         {"  --count <n> "},
         {"--no-verify"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments.join(' ').toStdString());
        const CliCommandLine line = read(c.arguments);
        ASSERT_EQ(line.action, CliCommandLine::Action::Help) << line.error.toStdString();
        // cliHelp gets the remaining arguments as well as the command. "help script" with no form
        // shows every script form, while "script store --help" narrows to that one form.
        const std::string help = cliHelp(line.command, line.arguments).toStdString();
        EXPECT_THAT(help, StartsWith(c.usage.toStdString()));
        for (const QString& shown : c.shows)
            EXPECT_THAT(help, HasSubstr(shown.toStdString()));
        for (const QString& left : c.leavesOut)
            EXPECT_THAT(help, Not(HasSubstr(left.toStdString())));
    }

    // A name after help that is no command is refused, not answered with program help.
    const CliCommandLine unknown = read({"help", "frobnicate"});
    EXPECT_EQ(unknown.action, CliCommandLine::Action::Refuse);
    EXPECT_EQ(unknown.error, "unknown command 'frobnicate'");
}

TEST(CliCommandLine, ProgramHelpNamesTheProgramEveryFormAndEveryOption) {
    // The --help option and the help command must give the same kind of result.
    for (const QStringList& arguments : {QStringList{"--help"}, QStringList{"help"}}) {
        const CliCommandLine line = read(arguments);
        ASSERT_EQ(line.action, CliCommandLine::Action::Help);
        const QString help = cliHelp(line.command, line.arguments);
        EXPECT_TRUE(help.startsWith("Usage: voreldesk-cli [options] <command> [arguments]\n"));
        // Each form's synopsis must stand on its own line, indented by two spaces.
        for (const CommandDescription& command : cliDescription().commands)
            for (const CommandForm& form : command.forms)
                EXPECT_TRUE(help.contains("  " + form.synopsis + "\n"))
                    << form.synopsis.toStdString();
        // optionSyntax gets the optional-value flag so that, for instance, --simulate is listed as
        // "--simulate[=<n>]".
        for (const QCommandLineOption& option : cliDescription().allOptions())
            EXPECT_TRUE(help.contains(
                command_line::optionSyntax(option, cliDescription().hasOptionalValue(option))))
                << option.names().constLast().toStdString();
        // No help line may be longer than 100 characters.
        for (const QString& line : help.split('\n'))
            EXPECT_LE(line.size(), 100) << line.toStdString();
    }
}

// The examples the help and the manual page show are command lines the program takes.
TEST(CliCommandLine, EveryExampleIsACommandLineOfItsCommand) {
    for (const CommandDescription& command : cliDescription().commands)
        for (const CommandForm& form : command.forms)
            for (const QString& example : form.examples) {
                SCOPED_TRACE(example.toStdString());
                // Examples are split only at spaces, so no example can rely on quoting to keep
                // spaces inside one argument.
                const CliCommandLine line = read(example.split(' ', Qt::SkipEmptyParts));
                // The help command's examples ask for help, so they have no command name to
                // compare.
                if (command.name == "help") {
                    EXPECT_EQ(line.action, CliCommandLine::Action::Help);
                    continue;
                }
                EXPECT_EQ(line.action, CliCommandLine::Action::Run) << line.error.toStdString();
                EXPECT_EQ(commandName(line), command.name);
            }
}

// The completion script, run in bash as the shell runs it: the words typed so far in
// COMP_WORDS (split at '=' as the shell splits them), the candidates out of COMPREPLY.
class BashCompletion : public testing::Test {
protected:
    void SetUp() override {
        // The completion ships where bash is (Linux); a Windows build has no bash to run it in.
        if (QStandardPaths::findExecutable("bash").isEmpty()) GTEST_SKIP() << "no bash here";
        ASSERT_TRUE(dir.isValid());
        // Each script is named after its program plus ".bash". Those files then sit in the working
        // directory, which is why the --trace case expects them as candidates.
        for (const ProgramDescription* program :
             {&cliDescription(), &program_options::description()}) {
            QFile script(dir.filePath(program->name + ".bash"));
            ASSERT_TRUE(script.open(QIODevice::WriteOnly));
            script.write(command_line::bashCompletion(*program).toUtf8());
        }
        // FW2.HEX has an upper-case extension and is expected among flash's candidates, so
        // matching of .hex ignores case. notes.txt is never offered where a .hex or .spt file is
        // wanted.
        for (const char* name : {"demo.spt", "fw.hex", "FW2.HEX", "notes.txt"}) {
            QFile file(dir.filePath(name));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        }
    }

    std::set<QString> complete(const QStringList& words, const QString& program = "voreldesk-cli") {
        QProcess bash;
        bash.setWorkingDirectory(dir.path());
        QStringList quoted;
        // Each word is single-quoted, with an embedded quote written as '\'', so bash gets it
        // exactly as typed, backslashes and double quotes included.
        for (QString word : words)
            quoted << "'" + word.replace("'", "'\\''") + "'";
        // The completion function's name, for example "_voreldesk_cli" for voreldesk-cli.
        QString function = "_" + program;
        function.replace('-', '_');
        bash.start("bash", {"-c", "source " + program + ".bash && COMP_WORDS=(" + program + " " +
                                      quoted.join(' ') +
                                      ") && COMP_CWORD=" + QString::number(words.size()) + " && " +
                                      function + " && printf '%s\\n' \"${COMPREPLY[@]}\""});
        EXPECT_TRUE(bash.waitForFinished(30000));
        EXPECT_EQ(bash.exitCode(), 0) << bash.readAllStandardError().toStdString();
        std::set<QString> candidates;
        // Candidates are printed one per line and empty lines dropped, so an empty COMPREPLY
        // yields an empty set. A set ignores order and duplicates.
        for (const QString& line : QString::fromUtf8(bash.readAllStandardOutput()).split('\n'))
            if (!line.isEmpty()) candidates.insert(line);
        return candidates;
    }

    QTemporaryDir dir;
};

// "--" alone must offer every option of the description; after "flash" it must offer only the
// global options and flash's own.
TEST_F(BashCompletion, OffersEveryOptionTheParserTakes) {
    std::set<QString> everyOption;
    for (const QCommandLineOption& option : cliDescription().allOptions())
        everyOption.insert("--" + option.names().constLast());
    EXPECT_EQ(complete({"--"}), everyOption);

    std::set<QString> flashOptions;
    // cliDescription().options are the options every command takes; command.options() adds one
    // command's own.
    for (const QCommandLineOption& option : cliDescription().options)
        flashOptions.insert("--" + option.names().constLast());
    for (const CommandDescription& command : cliDescription().commands)
        if (command.name == "flash")
            for (const QCommandLineOption& option : command.options())
                flashOptions.insert("--" + option.names().constLast());
    EXPECT_EQ(complete({"flash", "fw.hex", "--"}), flashOptions);
}

TEST_F(BashCompletion, OffersTheWordsOfEachFormInTheirPlaces) {
    using Set = std::set<QString>;
    const struct {
        // A lone "=" is a word of its own because bash splits at '=', so the word after it
        // completes the option's value.
        QStringList words; // the last is the one being completed
        Set offered;
    } cases[] = {
        {{"s"}, {"script", "serial", "station"}},
        {{"--simulate", "2", "l"}, {"led", "list"}},
        {{"--simulate", "=", "3", "l"}, {"led", "list"}},
        {{"--device", "/dev/null", "--json", "m"}, {"motor"}},
        {{"help", "s"}, {"script", "serial", "station"}},
        {{"script", ""}, {"store", "retrieve", "start", "show"}},
        {{"motor", "3", ""}, {"forward", "reverse", "off"}},
        {{"serial", ""}, {"assign"}},
        {{"script", "store", ""}, {"demo.spt"}},
        {{"flash", ""}, {"fw.hex", "FW2.HEX"}},
        {{"list", ""}, {}},
        {{"--trace", ""},
         {"voreldesk.bash", "voreldesk-cli.bash", "demo.spt", "fw.hex", "FW2.HEX", "notes.txt"}},
        {{"station", "--log", "=", "n"}, {"notes.txt"}},
        {{"--device", "/dev/nu"}, {"/dev/null"}},
        {{"--count", ""}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.words.join(' ').toStdString());
        EXPECT_EQ(complete(c.words), c.offered);
    }
}

// A path with a space is one candidate, whether typed plainly, with a backslash before the space
// or after an opening quote; in the windows' program's completion as in the command line's.
TEST_F(BashCompletion, PathsWithSpacesStayWhole) {
    // A directory and files whose names contain spaces, used only by this test.
    ASSERT_TRUE(QDir(dir.path()).mkpath("bench files"));
    for (const char* name : {"my board.hex", "my board.spt", "bench files/new fw.hex"}) {
        QFile file(dir.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    using Set = std::set<QString>;
    const struct {
        QString program;
        QStringList words;
        Set offered;
    } cases[] = {
        {"voreldesk-cli", {"flash", "my"}, {"my board.hex"}},
        {"voreldesk-cli", {"flash", "my\\ b"}, {"my board.hex"}},
        {"voreldesk-cli", {"flash", "'my b"}, {"my board.hex"}},
        {"voreldesk-cli", {"flash", "bench"}, {"bench files"}},
        {"voreldesk-cli", {"flash", "bench\\ files/"}, {"bench files/new fw.hex"}},
        {"voreldesk-cli", {"script", "store", "my"}, {"my board.spt"}},
        {"voreldesk-cli", {"--trace", "my"}, {"my board.hex", "my board.spt"}},
        {"voreldesk-cli", {"station", "--flash", "bench\\ files/n"}, {"bench files/new fw.hex"}},
        {"voreldesk", {"--trace", "my\\ board.s"}, {"my board.spt"}},
        {"voreldesk", {"--trace", "\"bench files/"}, {"bench files/new fw.hex"}},
    };
    // The same cases run against the windows program's script ("voreldesk") as well as the command
    // line's.
    for (const auto& c : cases) {
        SCOPED_TRACE((c.program + " " + c.words.join(' ')).toStdString());
        EXPECT_EQ(complete(c.words, c.program), c.offered);
    }
}

TEST(ManualPage, DescribesEveryCommandFormAndOption) {
    // The version passed in appears only in the title line checked below.
    const QString page = command_line::manualPage(cliDescription(), "1.2.3.4");
    // The title line puts the name in upper case with its hyphen escaped as "\-".
    EXPECT_TRUE(page.startsWith(".TH VORELDESK\\-CLI 1 \"\" \"VorelDesk 1.2.3.4\""));
    for (const char* section : {"NAME", "SYNOPSIS", "DESCRIPTION", "COMMANDS", "OPTIONS",
                                "EXIT STATUS", "EXAMPLES", "FILES", "SEE ALSO"})
        EXPECT_TRUE(page.contains(QStringLiteral("\n.SH %1\n").arg(section))) << section;
    // Each option must appear in bold with every hyphen escaped, for example \fB\-\-no\-verify\fR.
    for (const QCommandLineOption& option : cliDescription().allOptions())
        EXPECT_TRUE(page.contains("\\fB\\-\\-" +
                                  QString(option.names().constLast()).replace("-", "\\-") + "\\fR"))
            << option.names().constLast().toStdString();
    // No line of text may be read as a request.
    for (const QString& line : page.split('\n')) {
        // troff reads a line starting with '.' or '\'' as a request, so any such line must be one
        // of the listed requests. Text that starts with a dot would otherwise be swallowed or
        // misread.
        if (line.startsWith('.') || line.startsWith('\'')) {
            EXPECT_TRUE(
                QRegularExpression("^\\.(TH|SH|TP|PP|nf|fi|nh|ad l|BR) ?").match(line).hasMatch())
                << line.toStdString();
        }
    }
}

} // namespace
