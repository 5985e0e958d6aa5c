// Writes the manual pages and bash completions of both programs, from the descriptions their
// parsers are given, so neither can drift from what the programs take. Run by the build.
//
// Usage: voreldesk-manual OUTPUT_DIR VERSION
//   OUTPUT_DIR/man1/voreldesk.1, OUTPUT_DIR/man1/voreldesk-cli.1,
//   OUTPUT_DIR/completions/voreldesk, OUTPUT_DIR/completions/voreldesk-cli
#include "app/ProgramOptions.h"
#include "cli/Cli.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstdio>

namespace {

bool write(const QString& path, const QString& text) {
    QFile file(path);
    if (!QDir().mkpath(QFileInfo(path).path()) || !file.open(QIODevice::WriteOnly) ||
        file.write(text.toUtf8()) < 0 || !file.flush()) {
        std::fprintf(stderr, "voreldesk-manual: cannot write %s: %s\n", qPrintable(path),
                     qPrintable(file.errorString()));
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fputs("usage: voreldesk-manual OUTPUT_DIR VERSION\n", stderr);
        return 64;
    }
    const QDir out(QString::fromLocal8Bit(argv[1]));
    const QString version = QString::fromLocal8Bit(argv[2]);
    bool written = true;
    for (const ProgramDescription* program : {&program_options::description(), &cliDescription()}) {
        written &= write(out.filePath(QStringLiteral("man1/%1.1").arg(program->name)),
                         command_line::manualPage(*program, version));
        written &= write(out.filePath(QStringLiteral("completions/%1").arg(program->name)),
                         command_line::bashCompletion(*program));
    }
    return written ? 0 : 74;
}
