#include "script/TimelinePainter.h"

#include "script/ScriptCodec.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

using script_timeline::Lane;
using script_timeline::LaneState;
using script_timeline::Marker;
using script_timeline::Segment;

namespace {

constexpr int Pad = 6;
constexpr const char* AxisUnit = "seconds";
constexpr int GroupGap = 8;
constexpr int SnapPixels = 4;      // a click this close to a line's moment takes that line       //
                                   // between the motor lanes and the LED lanes
constexpr int MinTickSpacing = 56; // pixels between labelled ticks
constexpr int ChevronPitch = 12;
// Burst: three short flashes, then a pause; Cycle: even on and off.
constexpr int BurstFlash = 3;
constexpr int BurstPause = 10;
constexpr int CycleHalf = 8;
constexpr int PulsePeriod = 24;
constexpr int TickSteps[] = {1, 2, 5, 10, 20, 50, 100, 200, 500, 1000, 2000};
// The notes' warning triangles: half their width, in pixels, and their colour, which reads on a
// light and on a dark base.
constexpr int NoteSize = 5;
const QColor NoteColour(0xE0, 0x60, 0x00);

// Black or white, whichever reads better on `background`.
QColor textOn(const QColor& background) {
    return background.lightnessF() > 0.55 ? QColor(Qt::black) : QColor(Qt::white);
}

// A colour of the palette's family: the highlight turned by `turn` degrees on the colour
// wheel, strong enough to stand out on the base.
QColor turned(const QColor& highlight, int turn) {
    const int hue = highlight.hsvHue() < 0 ? 210 : highlight.hsvHue();
    return QColor::fromHsv((hue + turn) % 360, std::max(highlight.hsvSaturation(), 150),
                           std::max(highlight.value(), 190));
}

QString secondsText(int tenths, bool withDecimal) {
    return withDecimal ? TimeStampText(quint16(tenths)) : QString::number(tenths / 10);
}

} // namespace

TimelinePainter::TimelinePainter(const script_timeline::Timeline& timeline, const QRect& area,
                                 const QPalette& palette, const QFont& font)
    : m_timeline(timeline), m_area(area), m_palette(palette), m_font(font), m_smallFont(font) {
    m_smallFont.setBold(false);
    const QFontMetrics metrics(m_font);
    m_lineHeight = metrics.height();
    // The lane names, and the axis' unit under them, clear of the first tick's label.
    const QFontMetrics small(m_smallFont);
    int labelWidth = small.horizontalAdvance(QLatin1String(AxisUnit)) +
                     small.horizontalAdvance(QStringLiteral("0.0")) / 2;
    for (const Lane& lane : m_timeline.lanes)
        labelWidth = std::max(labelWidth, metrics.horizontalAdvance(lane.name));
    // Two rows for the names of the waits and the end above the lanes, one for the axis below.
    const int top = area.top() + Pad + 2 * m_lineHeight + Pad;
    const int bottom = area.bottom() - Pad - m_lineHeight - Pad;
    const int left = area.left() + Pad + labelWidth + Pad;
    // Room on the right for the last tick's label.
    const int right = area.right() - Pad - metrics.horizontalAdvance(QStringLiteral("409.5")) / 2;
    m_plot = QRect(QPoint(left, top), QPoint(std::max(left + 1, right), std::max(top + 1, bottom)));

    const QColor highlight = palette.color(QPalette::Active, QPalette::Highlight);
    m_forward = turned(highlight, 0);
    m_reverse = turned(highlight, 180);
    m_led = turned(highlight, 240);
}

int TimelinePainter::xOf(int time) const {
    return m_plot.left() +
           int(std::lround(double(time) * (m_plot.width() - 1) / m_timeline.axisEnd));
}

int TimelinePainter::timeAt(int x) const {
    const double time = double(x - m_plot.left()) * m_timeline.axisEnd / (m_plot.width() - 1);
    return std::clamp(int(std::floor(time)), 0, m_timeline.axisEnd);
}

int TimelinePainter::lineAtX(int x) const {
    // Lines that last no time (a wait, the end line) are taken near their mark; elsewhere the
    // line in force at the time under the pointer.
    // Of lines at one moment, the last: the one in force.
    int nearest = 0;
    int distance = SnapPixels;
    for (const script_timeline::LineTime& line : m_timeline.lines) {
        const int d = std::abs(xOf(line.time) - x);
        if (d <= distance) {
            distance = d;
            nearest = line.line;
        }
    }
    return nearest != 0 ? nearest : m_timeline.lineAt(timeAt(x));
}

QRect TimelinePainter::laneRow(int index) const {
    const int lanes = int(m_timeline.lanes.size());
    const int height = (m_plot.height() - GroupGap) / std::max(lanes, 1);
    const int gap = index >= LineSettings::MotorCount ? GroupGap : 0;
    return QRect(m_plot.left(), m_plot.top() + index * height + gap, m_plot.width(), height);
}

int TimelinePainter::tickStep() const {
    const int fit = std::max(1, m_plot.width() / MinTickSpacing);
    for (int step : TickSteps)
        if (m_timeline.axisEnd / step <= fit) return step;
    return TickSteps[std::size(TickSteps) - 1];
}

void TimelinePainter::paint(QPainter& painter, int currentLine) const {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillRect(m_area, m_palette.color(QPalette::Window));
    painter.fillRect(m_plot, m_palette.color(QPalette::Base));

    if (const auto span = m_timeline.spanOf(currentLine)) {
        // A line that lasts no time (a wait, the end) gets a narrow band around its moment.
        int x0 = xOf(span->first);
        int x1 = xOf(span->second);
        if (x1 - x0 < 2 * SnapPixels) {
            x0 -= SnapPixels;
            x1 = x0 + 2 * SnapPixels;
        }
        const QRect band = QRect(QPoint(x0, m_plot.top()), QPoint(x1, m_plot.bottom())) & m_plot;
        QColor colour = m_palette.color(QPalette::Active, QPalette::Highlight);
        colour.setAlpha(60);
        painter.fillRect(band, colour);
        colour.setAlpha(180);
        painter.setPen(QPen(colour, 2));
        painter.drawLine(band.topLeft(), band.bottomLeft());
        painter.drawLine(band.topRight(), band.bottomRight());
    }
    paintAxis(painter);
    for (int i = 0; i < int(m_timeline.lanes.size()); ++i)
        paintLane(painter, m_timeline.lanes[std::size_t(i)], laneRow(i));
    paintMarkers(painter);
    painter.setPen(m_palette.color(QPalette::Mid));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(m_plot);
    painter.restore();
}

void TimelinePainter::paintAxis(QPainter& painter) const {
    const int step = tickStep();
    const bool decimals = step < 10;
    painter.setFont(m_smallFont);
    const QFontMetrics metrics(m_smallFont);
    QColor grid = m_palette.color(QPalette::Mid);
    grid.setAlpha(90);
    for (int time = 0; time <= m_timeline.axisEnd; time += step) {
        const int x = xOf(time);
        painter.setPen(grid);
        painter.drawLine(x, m_plot.top(), x, m_plot.bottom());
        painter.setPen(m_palette.color(QPalette::WindowText));
        painter.drawLine(x, m_plot.bottom(), x, m_plot.bottom() + 4);
        const QString text = secondsText(time, decimals);
        const int width = metrics.horizontalAdvance(text);
        painter.drawText(QRect(x - width / 2 - 2, m_plot.bottom() + 5, width + 4, m_lineHeight),
                         Qt::AlignCenter, text);
    }
    // The unit, under the lane names.
    painter.drawText(
        QRect(m_area.left() + Pad, m_plot.bottom() + 5, m_plot.left() - 2 * Pad, m_lineHeight),
        Qt::AlignLeft | Qt::AlignVCenter, QLatin1String(AxisUnit));
    // A short mark where each line takes effect.
    painter.setPen(QPen(m_palette.color(QPalette::WindowText), 1));
    for (const script_timeline::LineTime& line : m_timeline.lines) {
        const int x = xOf(line.time);
        painter.drawLine(x, m_plot.bottom() - 4, x, m_plot.bottom());
    }
}

void TimelinePainter::paintLane(QPainter& painter, const Lane& lane, const QRect& row) const {
    painter.setFont(m_font);
    painter.setPen(m_palette.color(QPalette::WindowText));
    painter.drawText(QRect(m_area.left() + Pad, row.top(), m_plot.left() - 2 * Pad, row.height()),
                     Qt::AlignLeft | Qt::AlignVCenter, lane.name);
    QColor baseline = m_palette.color(QPalette::Mid);
    painter.setPen(QPen(baseline, 1, Qt::DotLine));
    painter.drawLine(row.left(), row.center().y(), row.right(), row.center().y());
    const int boxHeight = std::max(6, row.height() * 2 / 3);
    for (const Segment& segment : lane.segments) {
        if (segment.state == LaneState::Off) continue;
        const QRect box(QPoint(xOf(segment.start), row.center().y() - boxHeight / 2),
                        QPoint(std::max(xOf(segment.end) - 1, xOf(segment.start)),
                               row.center().y() + boxHeight / 2));
        paintSegment(painter, segment, box);
    }
}

void TimelinePainter::paintSegment(QPainter& painter, const Segment& segment,
                                   const QRect& box) const {
    painter.save();
    painter.setClipRect(box);
    painter.setPen(Qt::NoPen);
    switch (segment.state) {
    case LaneState::Forward:
    case LaneState::Reverse: {
        const bool forward = segment.state == LaneState::Forward;
        const QColor fill = forward ? m_forward : m_reverse;
        painter.fillRect(box, fill);
        if (!forward) painter.fillRect(box, QBrush(fill.darker(135), Qt::BDiagPattern));
        // Arrows in the direction the motor turns.
        painter.setPen(QPen(textOn(fill), 1.5));
        const int half = box.height() / 4;
        const int y = box.center().y();
        for (int x = box.left() + ChevronPitch / 2; x < box.right(); x += ChevronPitch) {
            const int tip = forward ? x + half / 2 : x - half / 2;
            const int tail = forward ? x - half / 2 : x + half / 2;
            painter.drawPolyline(
                QPolygon({QPoint(tail, y - half), QPoint(tip, y), QPoint(tail, y + half)}));
        }
        break;
    }
    case LaneState::On:
        painter.fillRect(box, m_led);
        break;
    case LaneState::Burst:
        for (int x = box.left(); x < box.right(); x += 3 * 2 * BurstFlash + BurstPause)
            for (int flash = 0; flash < 3; ++flash)
                painter.fillRect(
                    QRect(x + flash * 2 * BurstFlash, box.top(), BurstFlash, box.height()), m_led);
        break;
    case LaneState::Cycle:
        for (int x = box.left(); x < box.right(); x += 2 * CycleHalf)
            painter.fillRect(QRect(x, box.top(), CycleHalf, box.height()), m_led);
        break;
    case LaneState::Pulse: {
        // Brightness swelling and fading: the area under a wave.
        QPainterPath wave(QPointF(box.left(), box.bottom()));
        for (int x = box.left(); x <= box.right() + 1; ++x) {
            const double phase = 2 * M_PI * (x - box.left()) / PulsePeriod;
            wave.lineTo(x, box.bottom() - (0.5 - 0.5 * std::cos(phase)) * box.height());
        }
        wave.lineTo(box.right() + 1, box.bottom());
        wave.closeSubpath();
        painter.fillPath(wave, m_led);
        break;
    }
    case LaneState::PatternUnknown:
        painter.setPen(QPen(m_led.darker(130), 2, Qt::DashLine));
        painter.drawRect(box.adjusted(1, 1, -1, -1));
        break;
    case LaneState::Off:
        break;
    }
    painter.restore();
    paintLabel(painter, box, script_timeline::stateName(segment.state));
}

// The state's name on a plate of the base colour, where the segment is wide enough for it.
void TimelinePainter::paintLabel(QPainter& painter, const QRect& box, const QString& text) const {
    const QFontMetrics metrics(m_smallFont);
    const int width = metrics.horizontalAdvance(text) + 6;
    if (width + 4 > box.width() || metrics.height() > box.height()) return;
    const QRect plate(box.center().x() - width / 2, box.center().y() - metrics.height() / 2, width,
                      metrics.height());
    painter.save();
    painter.setFont(m_smallFont);
    painter.setPen(Qt::NoPen);
    painter.setBrush(m_palette.color(QPalette::Base));
    painter.drawRoundedRect(plate, 3, 3);
    painter.setPen(m_palette.color(QPalette::Text));
    painter.drawText(plate, Qt::AlignCenter, text);
    painter.restore();
}

void TimelinePainter::paintMarkers(QPainter& painter) const {
    painter.setFont(m_smallFont);
    const QFontMetrics metrics(m_smallFont);
    const QColor ink = m_palette.color(QPalette::WindowText);
    // Names stand in two rows above the lanes, each where it overlaps no other; a marker with
    // no room left for its name stays unnamed (the table names every line).
    std::vector<std::pair<int, int>> rows[2];
    const auto name = [&](int x, const QString& text) {
        const int width = metrics.horizontalAdvance(text);
        // Right-aligned to the marker where it would run out of the picture.
        const int left = std::max(m_area.left(), std::min(x - 2, m_area.right() - Pad - width));
        const int right = left + width;
        for (int row = 0; row < 2; ++row) {
            const bool free = std::none_of(rows[row].begin(), rows[row].end(), [&](auto taken) {
                return left < taken.second + Pad && right + Pad > taken.first;
            });
            if (!free) continue;
            rows[row].emplace_back(left, right);
            painter.setPen(ink);
            painter.drawText(
                QRect(left, m_area.top() + Pad + row * m_lineHeight, width + 2, m_lineHeight),
                Qt::AlignLeft | Qt::AlignVCenter, text);
            painter.setPen(QPen(ink, 1, Qt::DotLine));
            painter.drawLine(x, m_area.top() + Pad + (row + 1) * m_lineHeight, x, m_plot.top());
            return;
        }
    };
    // The end first: its name is the one that must not give way.
    if (m_timeline.end) {
        const int x = xOf(m_timeline.end->time);
        name(x, m_timeline.repeats
                    ? m_timeline.end->text + QStringLiteral(": repeats from the start")
                    : m_timeline.end->text);
        painter.setPen(QPen(ink, 3));
        painter.drawLine(x, m_plot.top(), x, m_plot.bottom());
        if (m_timeline.repeats) {
            // An arrow back along the top of the lanes, to the start.
            const int y = m_plot.top() + 4;
            painter.setPen(QPen(ink, 1.5));
            painter.drawLine(x, y, m_plot.left() + 2, y);
            painter.drawPolyline(
                QPolygon({QPoint(m_plot.left() + 8, y - 4), QPoint(m_plot.left() + 2, y),
                          QPoint(m_plot.left() + 8, y + 4)}));
        }
    }
    for (const Marker& wait : m_timeline.waits) {
        const int x = xOf(wait.time);
        name(x, wait.text);
        painter.setPen(QPen(ink, 1.5, Qt::DashLine));
        painter.drawLine(x, m_plot.top(), x, m_plot.bottom());
    }
    // A line that runs later than its time, or a word that is no instruction: a warning
    // triangle on the lanes' top edge, with its text where there is room.
    for (const Marker& note : m_timeline.notes) {
        const int x = xOf(note.time);
        name(x, note.text);
        painter.setPen(QPen(NoteColour, 1, Qt::DotLine));
        painter.drawLine(x, m_plot.top(), x, m_plot.bottom());
        painter.setPen(Qt::NoPen);
        painter.setBrush(NoteColour);
        painter.drawPolygon(
            QPolygon({QPoint(x - NoteSize, m_plot.top()), QPoint(x + NoteSize, m_plot.top()),
                      QPoint(x, m_plot.top() + 2 * NoteSize)}));
        painter.setBrush(Qt::NoBrush);
    }
}
