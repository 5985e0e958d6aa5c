/*
 * Wraps SimpleIni behind a private Impl so the parser stays out of the header. The constructor
 * loads the whole file into memory, ReadString, WriteString and KeyExists work only on that copy,
 * and save() serialises it and replaces the file through QSaveFile. A failed read clears what was
 * parsed and marks the file unreadable, which later makes save() refuse.
 */
#include "platform/IniFile.h"

#include "platform/FileOwnership.h"

#include <QFile>
#include <QSaveFile>

// SimpleIni is used header-only; its implementation is compiled into this one file.
#define SI_IMPLEMENTATION
#include <SimpleIni.h>

#include <string>

namespace platform {

struct IniFile::Impl {
    // UTF-8 text, one value per key, single-line values; names matched without regard to case.
    CSimpleIniA ini{/*a_bIsUtf8=*/true, /*a_bMultiKey=*/false, /*a_bMultiLine=*/false};
};

IniFile::IniFile(QString path) : m_path(std::move(path)), m_impl(std::make_unique<Impl>()) {
    // Values are written as key=value, with no spaces around the equals sign.
    m_impl->ini.SetSpaces(false);

    QFile file(m_path);
    // A missing file is not an error: it stays readable and empty, so the first save creates it.
    if (!file.exists()) return;
    if (!file.open(QIODevice::ReadOnly)) {
        m_readable = false;
        return;
    }
    const QByteArray text = file.readAll();
    // A partial parse is discarded with Reset, so a damaged file reads as empty rather than
    // half-loaded.
    if (file.error() != QFileDevice::NoError ||
        m_impl->ini.LoadData(text.constData(), size_t(text.size())) < 0) {
        m_impl->ini.Reset();
        m_readable = false;
    }
}

IniFile::~IniFile() = default;

QString IniFile::ReadString(const QString& section, const QString& key,
                            const QString& defaultValue) const {
    // nullptr as the default tells an absent key apart from one whose value is empty.
    const char* value =
        m_impl->ini.GetValue(section.toUtf8().constData(), key.toUtf8().constData(), nullptr);
    return value ? QString::fromUtf8(value) : defaultValue;
}

void IniFile::WriteString(const QString& section, const QString& key, const QString& value) {
    m_impl->ini.SetValue(section.toUtf8().constData(), key.toUtf8().constData(),
                         value.toUtf8().constData());
}

bool IniFile::KeyExists(const QString& section, const QString& key) const {
    return m_impl->ini.GetValue(section.toUtf8().constData(), key.toUtf8().constData(), nullptr) !=
           nullptr;
}

bool IniFile::keyReadsBack(const QString& key) {
    const QByteArray name = key.toUtf8();
    // An empty name, or one holding a NUL that the C string would cut short, cannot round-trip, so
    // it fails before trying.
    if (name.isEmpty() || name.contains('\0')) return false;
    // The key is saved into a scratch INI in memory and parsed back; it passes only if exactly one
    // key returns with the same bytes, so "a=b" fails because it reloads as key "a".
    Impl written;
    written.ini.SetSpaces(false);
    written.ini.SetValue("Keys", name.constData(), "");
    std::string text;
    if (written.ini.Save(text) < 0) return false;

    Impl reread;
    if (reread.ini.LoadData(text) < 0) return false;
    CSimpleIniA::TNamesDepend keys;
    reread.ini.GetAllKeys("Keys", keys);
    return keys.size() == 1 && name == keys.front().pItem;
}

bool IniFile::save() {
    // A file that could not be read must not be replaced by the few keys written since.
    if (!m_readable) return false;
    std::string text;
    if (m_impl->ini.Save(text) < 0) return false;
    QSaveFile file(m_path);
    // QSaveFile writes to a temporary file; the original is replaced only at commit().
    if (!file.open(QIODevice::WriteOnly)) return false;
    // On either failure cancelWriting drops the temporary file, and the old file stays as it was.
    if (!keepOwnership(file, m_path) ||
        file.write(text.data(), qint64(text.size())) != qint64(text.size())) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

} // namespace platform
