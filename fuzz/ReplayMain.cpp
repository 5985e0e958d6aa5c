// Replays a fuzz target's corpus without libFuzzer: every file named on the command line, and
// every file below the folders named there, goes through LLVMFuzzerTestOneInput once. A crash
// or a failed check inside the target ends the run; an empty corpus fails, so a mistyped folder
// cannot pass unseen. Naming one file replays one finding.

#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <cstdint>
#include <cstdio>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
extern "C" __attribute__((weak)) int LLVMFuzzerInitialize(int* argc, char*** argv);

namespace {
bool replay(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "cannot read %s\n", qPrintable(path));
        return false;
    }
    const QByteArray bytes = file.readAll();
    LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(bytes.constData()),
                           size_t(bytes.size()));
    return true;
}
} // namespace

int main(int argc, char** argv) {
    // Made absolute first: a target may change the current folder when it sets up.
    QStringList names;
    for (int i = 1; i < argc; ++i)
        names << QFileInfo(QString::fromLocal8Bit(argv[i])).absoluteFilePath();
    if (LLVMFuzzerInitialize) LLVMFuzzerInitialize(&argc, &argv);
    int replayed = 0;
    for (const QString& name : names) {
        if (QFileInfo(name).isFile()) {
            if (!replay(name)) return 1;
            ++replayed;
            continue;
        }
        QDirIterator it(name, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            if (!replay(it.next())) return 1;
            ++replayed;
        }
    }
    std::printf("%d inputs replayed\n", replayed);
    return replayed > 0 ? 0 : 1;
}
