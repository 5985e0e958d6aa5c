#pragma once

#include <QFont>
#include <QString>

// The bold fonts of the designed windows. The style hint picks a look-alike where the family
// is not installed; a pixel size of 0 keeps the default size.
inline QFont boldFont(const QString& family, QFont::StyleHint hint, int pixelSize = 0) {
    QFont font(family);
    font.setStyleHint(hint);
    font.setBold(true);
    if (pixelSize > 0) font.setPixelSize(pixelSize);
    return font;
}
