/*
 * Records what a QPainter draws as SVG text. The painter hands SvgPaintEngine its pen, brush,
 * transform, opacity and clip through updateState(), and each primitive through a draw method.
 * Each primitive becomes one SVG element, built with the state held at that moment, and is
 * appended to a body string. Pattern tiles and clip paths go once each into a definitions string,
 * and document() wraps both in an svg root sized by the device. SvgDrawing owns the engine and
 * reports its size and 96 dots per inch. begin() clears what was recorded, so a new painter on the
 * same device starts an empty document.
 */
#include "script/SvgDrawing.h"

#include <QBuffer>
#include <QHash>
#include <QImage>
#include <QPaintEngine>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QTextItem>

namespace {

constexpr int DotsPerInch = 96;

// Seven significant digits in 'g' form, so 1234567.8 becomes "1234568" and 0.5 stays "0.5"; a
// negative zero would print as "-0" and is written "0".
QString number(qreal value) {
    const QString text = QString::number(value, 'g', 7);
    return text == QLatin1String("-0") ? QStringLiteral("0") : text;
}

// Escapes <, >, & and the double quote, so the text can stand inside a quoted attribute or as
// element content.
QString attributeText(const QString& text) {
    return text.toHtmlEscaped();
}

// Gives "#rrggbb" without alpha; each caller writes the alpha as a separate opacity attribute.
QString colourText(const QColor& colour) {
    return colour.name(QColor::HexRgb);
}

// Each element adds its command letter and then its coordinates. A cubic is one CurveToElement
// followed by two CurveToDataElements that add only coordinates, giving "C x1 y1 x2 y2 x y". For
// example, moveTo(0,0) then lineTo(10,5) gives "M0 0 L10 5" once the trailing space is trimmed.
QString pathData(const QPainterPath& path) {
    QString data;
    for (int i = 0; i < path.elementCount(); ++i) {
        const QPainterPath::Element element = path.elementAt(i);
        switch (element.type) {
        case QPainterPath::MoveToElement:
            data += QLatin1String("M");
            break;
        case QPainterPath::LineToElement:
            data += QLatin1String("L");
            break;
        case QPainterPath::CurveToElement:
            data += QLatin1String("C");
            break;
        case QPainterPath::CurveToDataElement:
            break;
        }
        data += number(element.x) + QLatin1Char(' ') + number(element.y) + QLatin1Char(' ');
    }
    return data.trimmed();
}

// Empty for the identity, so plain elements carry no attribute. SVG's matrix(a,b,c,d,e,f) takes
// m11, m12, m21, m22, dx, dy in that order; the perspective terms are not written.
QString transformAttribute(const QTransform& transform) {
    if (transform.isIdentity()) return {};
    return QStringLiteral(" transform=\"matrix(%1,%2,%3,%4,%5,%6)\"")
        .arg(number(transform.m11()), number(transform.m12()), number(transform.m21()),
             number(transform.m22()), number(transform.dx()), number(transform.dy()));
}

// Takes the run of Qt::BrushStyle from the dense fills to the hatches; solid, gradient and texture
// styles fall outside it.
bool isPattern(Qt::BrushStyle style) {
    return style >= Qt::Dense1Pattern && style <= Qt::DiagCrossPattern;
}

} // namespace

// The feature flags passed to QPaintEngine declare what this engine handles itself. Pen, brush,
// transform, opacity and clip are kept from one updateState() call to the next.
class SvgPaintEngine final : public QPaintEngine {
public:
    SvgPaintEngine(QSize size, QString title)
        : QPaintEngine(PrimitiveTransform | PatternTransform | PixmapTransform | PatternBrush |
                       AlphaBlend | PainterPaths | Antialiasing | ConstantOpacity),
          m_size(size), m_title(std::move(title)) {}

    // Resets only the recorded output and the clip; pen, brush and transform arrive with the
    // painter's first state update. It never fails.
    bool begin(QPaintDevice*) override {
        m_definitions.clear();
        m_body.clear();
        m_patterns.clear();
        m_clipId.clear();
        m_hasClip = false;
        m_clipEnabled = true;
        m_nextId = 0;
        return true;
    }
    // Nothing is buffered, because document() builds the text on demand.
    bool end() override { return true; }
    Type type() const override { return QPaintEngine::SVG; }

    void updateState(const QPaintEngineState& state) override;
    void drawPath(const QPainterPath& path) override;
    void drawPolygon(const QPointF* points, int count, PolygonDrawMode mode) override;
    void drawPixmap(const QRectF& target, const QPixmap& pixmap, const QRectF& source) override;
    void drawTextItem(const QPointF& origin, const QTextItem& item) override;

    QByteArray document() const;

private:
    void setClip(const QPainterPath& path, Qt::ClipOperation operation);
    QString fillAttributes(Qt::FillRule rule);
    QString strokeAttributes() const;
    QString patternFor(const QBrush& brush);
    // Writes one element, inside a group that clips it when a clip is set.
    void write(const QString& element);

    QSize m_size;
    QString m_title;
    QPen m_pen;
    QBrush m_brush;
    QTransform m_transform;
    qreal m_opacity = 1.0;
    QPainterPath m_clip; // in device coordinates
    bool m_hasClip = false;
    // Clipping can be switched off and on again without changing the clip (QPainter's default
    // is on, with no clip).
    bool m_clipEnabled = true;
    QString m_clipId; // the definition of m_clip, once an element used it
    QString m_definitions;
    QString m_body;
    // The key is the style number followed by the colour, for example "2#ff0000".
    QHash<QString, QString> m_patterns; // style and colour -> pattern id
    // Shared by patterns and clips, so every id in the document is unique: pattern1, clip2, and so
    // on.
    int m_nextId = 0;
};

// Copies only the parts the painter marked dirty; the rest keeps its last value.
void SvgPaintEngine::updateState(const QPaintEngineState& state) {
    const DirtyFlags dirty = state.state();
    if (dirty & DirtyPen) m_pen = state.pen();
    if (dirty & DirtyBrush) m_brush = state.brush();
    if (dirty & DirtyTransform) m_transform = state.transform();
    if (dirty & DirtyOpacity) m_opacity = state.opacity();
    // A clip arrives in the coordinates of the transform that goes with it; it is kept in the
    // device's, since each element carries its own transform.
    if (dirty & DirtyClipPath)
        setClip(state.transform().map(state.clipPath()), state.clipOperation());
    // A region becomes a path and is then handled exactly like a clip path.
    if (dirty & DirtyClipRegion) {
        QPainterPath region;
        region.addRegion(state.clipRegion());
        setClip(state.transform().map(region), state.clipOperation());
    }
    // Clearing the id makes the next clipped element write a new clipPath definition.
    if (dirty & DirtyClipEnabled) {
        m_clipEnabled = state.isClipEnabled();
        m_clipId.clear();
    }
}

// An intersection with no clip yet takes the new path as it is. Any change clears the id, so the
// next clipped element defines the new shape.
void SvgPaintEngine::setClip(const QPainterPath& path, Qt::ClipOperation operation) {
    switch (operation) {
    case Qt::NoClip:
        m_clip = QPainterPath();
        m_hasClip = false;
        break;
    case Qt::ReplaceClip:
        m_clip = path;
        m_hasClip = true;
        break;
    case Qt::IntersectClip:
        m_clip = m_hasClip ? m_clip.intersected(path) : path;
        m_hasClip = true;
        break;
    }
    m_clipId.clear();
}

// Writes one definition per pair of style and colour. Every opaque pixel of the tile becomes a 1x1
// rect that takes the pattern's fill colour, so a pattern covering half the tile gives 32 rects.
QString SvgPaintEngine::patternFor(const QBrush& brush) {
    const QString key = QString::number(brush.style()) + colourText(brush.color());
    if (const auto found = m_patterns.constFind(key); found != m_patterns.cend())
        return found.value();
    // The raster engine's own 8x8 tile, so the drawing shows the pattern the window shows.
    QImage tile(8, 8, QImage::Format_ARGB32);
    // Starts transparent, so only the pixels the pattern paints have alpha.
    tile.fill(Qt::transparent);
    QPainter(&tile).fillRect(tile.rect(), QBrush(Qt::black, brush.style()));
    const QString id = QStringLiteral("pattern%1").arg(++m_nextId);
    // userSpaceOnUse makes each tile 8 user units and anchors it at the origin.
    m_definitions += QStringLiteral("<pattern id=\"%1\" x=\"0\" y=\"0\" width=\"8\" height=\"8\" "
                                    "patternUnits=\"userSpaceOnUse\" fill=\"%2\">\n")
                         .arg(id, colourText(brush.color()));
    for (int y = 0; y < tile.height(); ++y)
        for (int x = 0; x < tile.width(); ++x)
            if (qAlpha(tile.pixel(x, y)) != 0)
                m_definitions +=
                    QStringLiteral("<rect x=\"%1\" y=\"%2\" width=\"1\" height=\"1\"/>\n")
                        .arg(x)
                        .arg(y);
    m_definitions += QLatin1String("</pattern>\n");
    m_patterns.insert(key, id);
    return id;
}

// NoBrush gives fill="none" and patterns are referenced by url. Every other style is written as
// its flat colour.
QString SvgPaintEngine::fillAttributes(Qt::FillRule rule) {
    const Qt::BrushStyle style = m_brush.style();
    if (style == Qt::NoBrush) return QStringLiteral(" fill=\"none\"");
    const QString paint = isPattern(style) ? QStringLiteral("url(#%1)").arg(patternFor(m_brush))
                                           : colourText(m_brush.color());
    QString text = QStringLiteral(" fill=\"%1\"").arg(paint);
    // Alpha 128 gives fill-opacity="0.5019608" (128/255 to seven digits).
    if (m_brush.color().alphaF() < 1.0)
        text += QStringLiteral(" fill-opacity=\"%1\"").arg(number(m_brush.color().alphaF()));
    // Winding matches SVG's default nonzero rule, so only odd-even needs the attribute.
    if (rule == Qt::OddEvenFill) text += QStringLiteral(" fill-rule=\"evenodd\"");
    return text;
}

QString SvgPaintEngine::strokeAttributes() const {
    if (m_pen.style() == Qt::NoPen) return QStringLiteral(" stroke=\"none\"");
    // A zero-width pen is a cosmetic line one pixel wide.
    const qreal width = m_pen.widthF() > 0 ? m_pen.widthF() : 1.0;
    QString text = QStringLiteral(" stroke=\"%1\" stroke-width=\"%2\"")
                       .arg(colourText(m_pen.color()), number(width));
    if (m_pen.color().alphaF() < 1.0)
        text += QStringLiteral(" stroke-opacity=\"%1\"").arg(number(m_pen.color().alphaF()));
    switch (m_pen.capStyle()) {
    case Qt::FlatCap:
        text += QStringLiteral(" stroke-linecap=\"butt\"");
        break;
    case Qt::RoundCap:
        text += QStringLiteral(" stroke-linecap=\"round\"");
        break;
    // SquareCap and any other cap style come out as square.
    default:
        text += QStringLiteral(" stroke-linecap=\"square\"");
        break;
    }
    switch (m_pen.joinStyle()) {
    case Qt::RoundJoin:
        text += QStringLiteral(" stroke-linejoin=\"round\"");
        break;
    case Qt::BevelJoin:
        text += QStringLiteral(" stroke-linejoin=\"bevel\"");
        break;
    // MiterJoin and any other join style come out as miter.
    default:
        text += QStringLiteral(" stroke-linejoin=\"miter\"");
        break;
    }
    // Dash lengths are scaled by the width: a pattern of 4 and 2 at width 3 gives "12,6".
    if (m_pen.style() != Qt::SolidLine) {
        // Qt's dashes are in pen widths.
        QStringList dashes;
        for (qreal dash : m_pen.dashPattern())
            dashes << number(dash * width);
        text += QStringLiteral(" stroke-dasharray=\"%1\"").arg(dashes.join(QLatin1Char(',')));
    }
    return text;
}

// The element carries its own transform, and the wrapping group has none. The clip path, kept in
// device coordinates, therefore applies in device space.
void SvgPaintEngine::write(const QString& element) {
    QString opacity;
    if (m_opacity < 1.0) opacity = QStringLiteral(" opacity=\"%1\"").arg(number(m_opacity));
    if (!m_hasClip || !m_clipEnabled) {
        if (opacity.isEmpty()) {
            m_body += element + QLatin1Char('\n');
        } else {
            m_body += QStringLiteral("<g%1>%2</g>\n").arg(opacity, element);
        }
        return;
    }
    // The clipPath is defined on first use and reused until the clip or its enabling changes.
    if (m_clipId.isEmpty()) {
        m_clipId = QStringLiteral("clip%1").arg(++m_nextId);
        m_definitions +=
            QStringLiteral("<clipPath id=\"%1\" clipPathUnits=\"userSpaceOnUse\"><path d=\"%2\"/>"
                           "</clipPath>\n")
                .arg(m_clipId, pathData(m_clip));
    }
    m_body +=
        QStringLiteral("<g clip-path=\"url(#%1)\"%2>%3</g>\n").arg(m_clipId, opacity, element);
}

// Coordinates stay as the painter gave them; the transform goes onto the element.
void SvgPaintEngine::drawPath(const QPainterPath& path) {
    write(QStringLiteral("<path d=\"%1\"%2%3%4/>")
              .arg(pathData(path), fillAttributes(path.fillRule()), strokeAttributes(),
                   transformAttribute(m_transform)));
}

// Zero or fewer points draw nothing.
void SvgPaintEngine::drawPolygon(const QPointF* points, int count, PolygonDrawMode mode) {
    if (count <= 0) return;
    QPainterPath path(points[0]);
    for (int i = 1; i < count; ++i)
        path.lineTo(points[i]);
    // A polyline is stroked only; the brush is switched off for this one path and then restored.
    if (mode == PolylineMode) {
        const QBrush brush = m_brush;
        m_brush = Qt::NoBrush;
        drawPath(path);
        m_brush = brush;
        return;
    }
    path.closeSubpath();
    // WindingMode uses nonzero. OddEvenMode and ConvexMode use even-odd, which fills a convex
    // shape the same way.
    path.setFillRule(mode == WindingMode ? Qt::WindingFill : Qt::OddEvenFill);
    drawPath(path);
}

// Copies the source part, rounded outward to whole pixels, and embeds it as base64 PNG.
// preserveAspectRatio="none" stretches it to the target rectangle.
void SvgPaintEngine::drawPixmap(const QRectF& target, const QPixmap& pixmap, const QRectF& source) {
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    pixmap.copy(source.toAlignedRect()).save(&buffer, "PNG");
    write(QStringLiteral("<image x=\"%1\" y=\"%2\" width=\"%3\" height=\"%4\" "
                         "preserveAspectRatio=\"none\" xlink:href=\"data:image/png;base64,%5\"%6/>")
              .arg(number(target.x()), number(target.y()), number(target.width()),
                   number(target.height()), QString::fromLatin1(png.toBase64()),
                   transformAttribute(m_transform)));
}

// Uses the pixel size if the font has one; otherwise points are converted at 96 dots per inch, so
// 9 pt gives 12 px. The fill comes from the pen, which is the colour the painter draws text with.
void SvgPaintEngine::drawTextItem(const QPointF& origin, const QTextItem& item) {
    const QFont font = item.font();
    const qreal pixels =
        font.pixelSize() > 0 ? font.pixelSize() : font.pointSizeF() * DotsPerInch / 72.0;
    QString style;
    if (font.italic()) style += QStringLiteral(" font-style=\"italic\"");
    if (font.underline()) style += QStringLiteral(" text-decoration=\"underline\"");
    const QColor ink = m_pen.color();
    if (ink.alphaF() < 1.0)
        style += QStringLiteral(" fill-opacity=\"%1\"").arg(number(ink.alphaF()));
    write(QStringLiteral("<text x=\"%1\" y=\"%2\" font-family=\"%3\" font-size=\"%4\" "
                         "font-weight=\"%5\" fill=\"%6\"%7 xml:space=\"preserve\"%8>%9</text>")
              .arg(number(origin.x()), number(origin.y()), attributeText(font.family()),
                   number(pixels), QString::number(font.weight()), colourText(ink), style,
                   transformAttribute(m_transform), attributeText(item.text())));
}

// The view box equals the size, so one user unit is one pixel. A defs block is written only if a
// pattern or clip was defined.
QByteArray SvgPaintEngine::document() const {
    QString text = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\"?>\n"
                                  "<svg xmlns=\"http://www.w3.org/2000/svg\" "
                                  "xmlns:xlink=\"http://www.w3.org/1999/xlink\" version=\"1.1\" "
                                  "width=\"%1\" height=\"%2\" viewBox=\"0 0 %1 %2\">\n"
                                  "<title>%3</title>\n")
                       .arg(m_size.width())
                       .arg(m_size.height())
                       .arg(attributeText(m_title));
    if (!m_definitions.isEmpty()) text += QStringLiteral("<defs>\n%1</defs>\n").arg(m_definitions);
    text += m_body + QLatin1String("</svg>\n");
    return text.toUtf8();
}

SvgDrawing::SvgDrawing(QSize size, QString title)
    : m_size(size), m_engine(std::make_unique<SvgPaintEngine>(size, std::move(title))) {}

SvgDrawing::~SvgDrawing() = default;

// Returns the same engine every time, so the painter's state and the recorded output persist
// across begin() calls.
QPaintEngine* SvgDrawing::paintEngine() const {
    return m_engine.get();
}

QByteArray SvgDrawing::document() const {
    return m_engine->document();
}

// Millimetres are derived from pixels at 96 dots per inch: 960 px gives 254 mm. Any metric not
// listed gives 0.
int SvgDrawing::metric(PaintDeviceMetric metric) const {
    switch (metric) {
    case PdmWidth:
        return m_size.width();
    case PdmHeight:
        return m_size.height();
    case PdmWidthMM:
        return qRound(m_size.width() * 25.4 / DotsPerInch);
    case PdmHeightMM:
        return qRound(m_size.height() * 25.4 / DotsPerInch);
    case PdmDpiX:
    case PdmDpiY:
    case PdmPhysicalDpiX:
    case PdmPhysicalDpiY:
        return DotsPerInch;
    case PdmDevicePixelRatio:
        return 1;
    case PdmDevicePixelRatioScaled:
        return static_cast<int>(devicePixelRatioFScale());
    case PdmNumColors:
        return 0xffffff;
    case PdmDepth:
        return 32;
    }
    return 0;
}
