#pragma once

#include "script/ScriptTimeline.h"

#include <QFont>
#include <QPalette>
#include <QSize>
#include <QString>
#include <QStringList>

#include <optional>

namespace platform {
class Prompts;
}

// The timeline as a picture file, PNG or SVG, drawn by TimelinePainter without a window (the
// command line draws on the offscreen platform).
namespace timeline_picture {

enum class Format { Png, Svg };

constexpr const char* SaveTitle = "Save Timeline Picture";

constexpr QSize PictureSize{800, 440};

// The script window's font, for pictures drawn without the window.
QFont windowFont();

// The save dialog's filters, one per format, and what each chosen filter means.
QStringList filters();
std::optional<Format> formatOfFilter(const QString& filter);
// `path` with the format's extension added when it does not end in it already ("plan" and
// "plan.svg" with PNG become "plan.png" and "plan.svg.png").
QString withExtension(const QString& path, Format format);

// Draws the timeline at PictureSize and writes it to `path`, replacing any file there only once
// the whole picture is written. Returns an empty string, or why the file could not be written.
QString write(const QString& path, Format format, const script_timeline::Timeline& timeline,
              const QPalette& palette, const QFont& font);

// "Save Timeline Picture...": asks for a file, offering PNG and SVG; the chosen filter decides
// the format and the extension. Failures are shown in an error box.
// Returns the file written, empty when cancelled or failed.
QString saveAs(platform::Prompts& prompts, const QString& folder,
               const script_timeline::Timeline& timeline, const QPalette& palette,
               const QFont& font);

} // namespace timeline_picture
