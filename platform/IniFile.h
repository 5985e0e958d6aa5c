#pragma once

#include <QString>

#include <memory>

namespace platform {

// An INI file: sections in square brackets, key=value lines; section and key names matched
// without regard to case, keys with spaces and comments kept as written. A missing or
// unreadable file reads as empty. Changes stay in memory until save(), which replaces the file
// atomically (a new file renamed over the old), so a crash never leaves it half-written.
class IniFile {
public:
    explicit IniFile(QString path);
    ~IniFile();
    IniFile(const IniFile&) = delete;
    IniFile& operator=(const IniFile&) = delete;

    const QString& path() const { return m_path; }
    // False when the file exists but could not be read (it then reads as empty).
    bool readable() const { return m_readable; }

    QString ReadString(const QString& section, const QString& key,
                       const QString& defaultValue) const;
    void WriteString(const QString& section, const QString& key, const QString& value);
    bool KeyExists(const QString& section, const QString& key) const;

    // Whether `key`, written with an empty value, reads back from the saved text as the same
    // key. It does not when, for instance, it starts with "[" or ";" or holds "=" or a line break.
    static bool keyReadsBack(const QString& key);

    // Writes the whole file as key=value lines (LF line ends). Returns false, leaving the old
    // file as it was, when that fails, and also when the file existed but was not readable:
    // writing then would replace its unseen contents.
    bool save();

private:
    struct Impl;
    QString m_path;
    bool m_readable = true;
    std::unique_ptr<Impl> m_impl;
};

} // namespace platform
