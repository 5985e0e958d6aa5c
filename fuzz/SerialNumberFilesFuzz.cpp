// The serial-number database "SerialNumberList.INI": any bytes as the file, then a few numbers
// taken from it, with "Next" set back by hand between them. Every number handed out is
// 8 characters long, was not on record before, is on record afterwards and is never handed
// out again; a refusal leaves the file as it was.

#include "fuzz/FuzzInput.h"
#include "platform/IniFile.h"
#include "service/SerialNumberDatabase.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSet>
#include <QTemporaryDir>

namespace {

QTemporaryDir* programDir = nullptr;

QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    static QCoreApplication app(*argc, *argv);
    static QTemporaryDir dir(fuzzScratchBase() + QStringLiteral("/voreldesk-fuzz-XXXXXX"));
    programDir = &dir;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput input(data, size);
    const int takes = input.byte() % 8 + 1;
    const quint8 rewinds = input.byte(); // bit n: set "Next" back before take n
    const QString path =
        QDir(programDir->path()).filePath(QString::fromLatin1(SerialNumberDatabase::FileName));
    {
        QFile file(path);
        FUZZ_CHECK(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        const QByteArray text = input.rest();
        FUZZ_CHECK(file.write(text) == text.size());
    }
    const QString firstNext =
        platform::IniFile(path).ReadString(QStringLiteral("Fennix"), QStringLiteral("Next"), {});

    SerialNumberDatabase database(path, 0);
    QSet<QString> handedOut;
    for (int take = 0; take < takes; ++take) {
        if (rewinds & (1 << take) && !firstNext.isEmpty()) {
            platform::IniFile edit(path);
            edit.WriteString(QStringLiteral("Fennix"), QStringLiteral("Next"), firstNext);
            if (!edit.save()) break;
        }
        const QByteArray before = readFile(path);
        const platform::IniFile iniBefore(path);
        const SerialNumberDatabase::Result result = database.GetSNFromDatabase();
        if (!result.ok()) {
            FUZZ_CHECK(result.serialNumber.isEmpty());
            FUZZ_CHECK(readFile(path) == before);
            continue;
        }
        const QString& number = result.serialNumber;
        FUZZ_CHECK(number.size() == SerialNumberDatabase::SerialNumberLength);
        FUZZ_CHECK(!handedOut.contains(number));
        FUZZ_CHECK(!iniBefore.KeyExists(QStringLiteral("FX-Assigned"), number));
        FUZZ_CHECK(platform::IniFile(path).KeyExists(QStringLiteral("FX-Assigned"), number));
        handedOut.insert(number);
    }
    return 0;
}
