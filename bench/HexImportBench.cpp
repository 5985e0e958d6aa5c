// HEX import of a file holding 4 MiB of data (about 12 MB of text), side by side with GNU
// objcopy turning the same file into a binary image (`objcopy -I ihex -O binary`). Both read the
// file from the page cache; objcopy's figure includes starting the process.
#include "firmware/HexImport.h"
#include "firmware/MemoryImage.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <spawn.h>
#include <sys/wait.h>

// Writes one Intel HEX file on first use and shares it between two benchmarks: BM_ImportHexFile
// reads it into a MemoryImage whose program range covers exactly the data, and
// BM_ObjcopyIhexToBinary runs objcopy on it once per iteration. Both count throughput in bytes of
// text. environ is declared here so posix_spawn can pass the current environment to objcopy.
extern char** environ;

namespace {

constexpr quint32 DataStart = 0x1000;
constexpr quint32 DataSize = 4 * 1024 * 1024;

// One record line as objcopy writes it: 16 data bytes, upper-case digits, LF.
void appendRecord(QByteArray& text, int type, quint16 address, const quint8* data, int count) {
    // The checksum is the two's complement of the byte sum, so all bytes of a record, checksum
    // included, add up to 0 mod 256.
    static const char digits[] = "0123456789ABCDEF";
    quint8 sum = 0;
    auto put = [&](quint8 byte) {
        text.append(digits[byte >> 4]).append(digits[byte & 0xF]);
        sum += byte;
    };
    text.append(':');
    put(quint8(count));
    put(quint8(address >> 8));
    put(quint8(address));
    put(quint8(type));
    for (int i = 0; i < count; ++i)
        put(data[i]);
    put(quint8(0 - sum));
    text.append('\n');
}

// The benchmark's file, written once per run: 4 MiB of varied bytes from 0x1000 on, with an
// extended linear address record at every 64 KiB boundary.
class HexFileFixture {
public:
    HexFileFixture() {
        QByteArray text;
        // Each data record has 44 characters: 262144 of them come to 11,534,336, plus 65
        // extended-address records of 16 characters each. That total fits under 12 MiB, so the
        // buffer never grows.
        text.reserve(12 * 1024 * 1024);
        quint32 seed = 12345;
        // No address reaches an upper half of 0xFFFFFF, so the first address, 0x1000 (upper 0),
        // always emits its extended-address record.
        quint32 upper = 0xFFFFFFFF;
        for (quint32 a = DataStart; a < DataStart + DataSize; a += 16) {
            if (a >> 16 != upper) {
                upper = a >> 16;
                const quint8 value[2] = {quint8(upper >> 8), quint8(upper)};
                appendRecord(text, 4, 0, value, 2);
            }
            quint8 data[16];
            for (quint8& b : data) {
                // A fixed seed gives the same bytes on every run.
                seed = seed * 1103515245u + 12345u;
                b = quint8(seed >> 16);
            }
            // Only the low 16 bits go in the record. The records start at 0x1000 and step by 16,
            // so none crosses a 64 KiB boundary.
            appendRecord(text, 0, quint16(a), data, 16);
        }
        // End-of-file record: count 0, address 0, type 1. The sum is 1, so the checksum is 0xFF.
        text.append(":00000001FF\n");
        path = dir.filePath("bench.hex");
        QFile file(path);
        if (file.open(QIODevice::WriteOnly)) file.write(text);
        textSize = text.size();
    }

    QTemporaryDir dir;
    QString path;
    qint64 textSize = 0;
};

HexFileFixture& hexFile() {
    // A local static, so the file is written once for both benchmarks. Its temporary folder is
    // removed at exit.
    static HexFileFixture fixture;
    return fixture;
}

void BM_ImportHexFile(benchmark::State& state) {
    HexFileFixture& fixture = hexFile();
    MemoryImage image;
    // The image is sized to the data's range alone, so a complete import stores exactly DataSize
    // bytes.
    image.ClearMemoryRanges();
    image.SetMemoryRange(MemProgram, DataStart, DataSize);
    image.SizeBuffers(DataStart, DataSize);
    for (auto _ : state) {
        QFile file(fixture.path);
        if (!file.open(QIODevice::ReadOnly)) state.SkipWithError("cannot open the HEX file");
        const HexImportResult result = ImportHexFile(file, image, [](const QString&) {});
        if (result.storedBytes != DataSize) state.SkipWithError("the import did not store 4 MiB");
        benchmark::DoNotOptimize(image.ProgramBuffer.data());
    }
    state.SetBytesProcessed(state.iterations() * fixture.textSize);
    state.counters["text_MB"] = double(fixture.textSize) / 1e6;
}
BENCHMARK(BM_ImportHexFile)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ObjcopyIhexToBinary(benchmark::State& state) {
    HexFileFixture& fixture = hexFile();
    const QString objcopy = QStandardPaths::findExecutable("objcopy");
    if (objcopy.isEmpty()) {
        state.SkipWithError("objcopy not found (Debian package binutils)");
        return;
    }
    const QByteArray program = QFile::encodeName(objcopy);
    const QByteArray input = QFile::encodeName(fixture.path);
    const QByteArray output = QFile::encodeName(fixture.dir.filePath("bench.bin"));
    // posix_spawn takes non-const strings; the path from findExecutable is used as is, since
    // posix_spawn does not search PATH.
    char* argv[] = {const_cast<char*>(program.constData()),
                    const_cast<char*>("-I"),
                    const_cast<char*>("ihex"),
                    const_cast<char*>("-O"),
                    const_cast<char*>("binary"),
                    const_cast<char*>(input.constData()),
                    const_cast<char*>(output.constData()),
                    nullptr};
    for (auto _ : state) {
        pid_t pid = 0;
        int status = 0;
        // A failed spawn, an abnormal exit or a nonzero status ends the loop with an error.
        if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv, environ) != 0 ||
            waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            state.SkipWithError("objcopy failed");
            break;
        }
    }
    state.SetBytesProcessed(state.iterations() * fixture.textSize);
    // A binary image runs from the lowest address to the highest. With contiguous data, that makes
    // it 4 MiB exactly.
    if (QFile(QString::fromLocal8Bit(output)).size() != DataSize)
        state.SkipWithError("objcopy's image is not 4 MiB");
}
BENCHMARK(BM_ObjcopyIhexToBinary)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
