/*
 * Returns the strings a user sees on each system by choosing one of two literals from the System
 * value, and strips the help page of the other system's marked passages. current treats every
 * system other than Windows as Linux.
 */
#include "core/SystemConventions.h"

#include <QOperatingSystemVersion>
#include <QRegularExpression>

namespace system_conventions {

System current() {
    return QOperatingSystemVersion::currentType() == QOperatingSystemVersion::Windows
               ? System::Windows
               : System::Linux;
}

QString quitCaption(System system) {
    return system == System::Windows ? QStringLiteral("E&xit") : QStringLiteral("&Quit");
}

QString quitShortcut(System system) {
    return system == System::Windows ? QStringLiteral("Alt+F4") : QStringLiteral("Ctrl+Q");
}

QString hexFileFilter(System system) {
    return system == System::Windows ? QStringLiteral("HEX Files (*.hex)")
                                     : QStringLiteral("HEX Files (*.HEX *.hex)");
}

QString devicePathHint(System system) {
    return system == System::Windows
               ? QStringLiteral("a HID device path such as \\\\?\\hid#vid_1209&pid_0036#...; "
                                "list shows them")
               : QStringLiteral("a /dev/hidraw node");
}

QString helpPageFor(const QString& html, System system) {
    const QString other =
        system == System::Windows ? QStringLiteral("linux") : QStringLiteral("windows");
    // With dot-matches-everything, the lazy .*? stops at the first closing marker, so two linux
    // passages are removed separately and the shared text between them is kept; \s* accepts both
    // "<!--linux-->" and "<!-- linux -->".
    const QRegularExpression passage(
        QStringLiteral("<!--\\s*%1\\s*-->.*?<!--\\s*/%1\\s*-->").arg(other),
        QRegularExpression::DotMatchesEverythingOption);
    return QString(html).remove(passage);
}

} // namespace system_conventions
