/*
 * Turns a script timeline into a PNG or SVG file and runs the save dialog for it. saveAs asks the
 * prompts for a path and a filter, maps the filter to a Format through the Kinds table, adds the
 * matching extension, then calls write. write renders bytes with pngBytes or svgBytes, both of
 * which paint with TimelinePainter at PictureSize with no line highlighted, and hands them to
 * replaceFileContents, whose error text comes back to the caller. The order of Kinds sets the
 * order of the dialog's filters and the index kindOf uses: PNG first, SVG second.
 */
#include "script/TimelinePicture.h"

#include "core/FileReplace.h"
#include "core/Prompts.h"
#include "script/SvgDrawing.h"
#include "script/TimelinePainter.h"
#include "ui/BoldFont.h"

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QPainter>

namespace timeline_picture {

namespace {

// One entry per Format: the filter text shown in the save dialog and the file suffix that goes
// with it.
struct Kind {
    Format format;
    const char* filter;
    const char* suffix;
};
constexpr Kind Kinds[] = {
    {Format::Png, "PNG Pictures (*.png)", "png"},
    {Format::Svg, "SVG Drawings (*.svg)", "svg"},
};

// Any format other than PNG takes the second entry, so this stays right only while Kinds keeps PNG
// at index 0 and SVG at 1.
const Kind& kindOf(Format format) {
    return format == Format::Png ? Kinds[0] : Kinds[1];
}

QByteArray pngBytes(const script_timeline::Timeline& timeline, const QPalette& palette,
                    const QFont& font) {
    QImage image(PictureSize, QImage::Format_ARGB32_Premultiplied);
    image.fill(palette.color(QPalette::Window));
    {
        QPainter painter(&image);
        TimelinePainter(timeline, image.rect(), palette, font).paint(painter, 0);
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

QByteArray svgBytes(const script_timeline::Timeline& timeline, const QPalette& palette,
                    const QFont& font) {
    SvgDrawing drawing(PictureSize, QStringLiteral("Script timeline"));
    {
        QPainter painter(&drawing);
        TimelinePainter(timeline, QRect(QPoint(0, 0), PictureSize), palette, font)
            .paint(painter, 0);
    }
    return drawing.document();
}

} // namespace

QFont windowFont() {
    return boldFont(QStringLiteral("Arial"), QFont::SansSerif, 13);
}

QStringList filters() {
    QStringList list;
    for (const Kind& kind : Kinds)
        list << QString::fromLatin1(kind.filter);
    return list;
}

std::optional<Format> formatOfFilter(const QString& filter) {
    for (const Kind& kind : Kinds)
        if (filter == QLatin1String(kind.filter)) return kind.format;
    return std::nullopt;
}

// The suffix test ignores case, so "plan.PNG" with PNG is returned unchanged.
QString withExtension(const QString& path, Format format) {
    const QString suffix = QString::fromLatin1(kindOf(format).suffix);
    if (QFileInfo(path).suffix().compare(suffix, Qt::CaseInsensitive) == 0) return path;
    return path + QLatin1Char('.') + suffix;
}

QString write(const QString& path, Format format, const script_timeline::Timeline& timeline,
              const QPalette& palette, const QFont& font) {
    const QByteArray bytes = format == Format::Png ? pngBytes(timeline, palette, font)
                                                   : svgBytes(timeline, palette, font);
    return replaceFileContents(path, bytes);
}

QString saveAs(platform::Prompts& prompts, const QString& folder,
               const script_timeline::Timeline& timeline, const QPalette& palette,
               const QFont& font) {
    const platform::Prompts::SaveChoice choice =
        prompts.getSaveFileNameAndFilter(QLatin1String(SaveTitle), folder, filters());
    // An empty path means the dialog was cancelled: nothing is written and no message is shown.
    if (choice.path.isEmpty()) return {};
    // The dialog starts on the first filter, PNG; it always reports one of those offered.
    const Format format = formatOfFilter(choice.filter).value_or(Format::Png);
    const QString path = withExtension(choice.path, format);
    const QString error = write(path, format, timeline, palette, font);
    // On success the caller gets the path actually written, which may carry an added extension.
    if (error.isEmpty()) return path;
    prompts.showMessage(platform::Prompts::Kind::Error,
                        QStringLiteral("Unable to save the timeline picture to %1: %2")
                            .arg(QDir::toNativeSeparators(path), error));
    return {};
}

} // namespace timeline_picture
