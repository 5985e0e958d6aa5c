#pragma once

#include <QByteArray>
#include <QPaintDevice>
#include <QSize>
#include <QString>

#include <memory>

class SvgPaintEngine;

// A paint device that records what a QPainter draws as an SVG document: filled and stroked
// paths, text as text, clipping, pattern brushes and pixmaps. It covers what the timeline
// picture draws, so the program needs no Qt module beyond Gui for its SVG output on any system.
// Gradient and texture brushes, which the timeline does not use, come out as a flat colour.
class SvgDrawing final : public QPaintDevice {
public:
    // size: the document's width and height in pixels, also its view box; the device reports
    // 96 dots per inch, as a QImage does, so text has the same pixel size in both pictures.
    SvgDrawing(QSize size, QString title);
    ~SvgDrawing() override;

    QPaintEngine* paintEngine() const override;

    // The whole document as drawn so far; complete once the painter has ended.
    QByteArray document() const;

protected:
    int metric(PaintDeviceMetric metric) const override;

private:
    QSize m_size;
    std::unique_ptr<SvgPaintEngine> m_engine;
};
