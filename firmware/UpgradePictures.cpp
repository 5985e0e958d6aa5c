/*
 * Paints the upgrade window's toolbar pictures in code rather than loading files. picture(index)
 * fills a transparent square pixmap of PixelSize, turns on antialiasing and hands the painter to
 * one drawing routine per index. VerifyReady and VerifyNoFile share one drawing that differs only
 * in the check mark's colour. An index it does not know gives an empty icon.
 */
#include "firmware/UpgradePictures.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace upgrade_pictures {

namespace {

// The one outline colour, stroked 1.5 pixels wide by every picture.
const QColor Outline(40, 40, 48);

// A folder with a document rising out of it.
void paintOpenFile(QPainter& p) {
    p.setPen(QPen(Outline, 1.5));
    p.setBrush(QColor(250, 250, 250));
    // The page is painted before the folder so the folder covers its lower half and it seems to
    // rise out of it.
    p.drawRect(QRectF(10, 3, 14, 17));
    p.setPen(QPen(QColor(120, 120, 130), 1));
    for (int y = 7; y <= 15; y += 4)
        p.drawLine(QPointF(13, y), QPointF(21, y));
    p.setPen(QPen(Outline, 1.5));
    p.setBrush(QColor(232, 186, 72));
    QPainterPath folder;
    folder.moveTo(3, 12);
    folder.lineTo(11, 12);
    folder.lineTo(13, 15);
    folder.lineTo(29, 15);
    folder.lineTo(27, 28);
    folder.lineTo(5, 28);
    folder.closeSubpath();
    p.drawPath(folder);
}

// A chip with an arrow writing into it.
void paintProgram(QPainter& p) {
    p.setPen(QPen(Outline, 1.5));
    // Steps of 4 from 9 stop at 21, giving four pins above and four below; the body drawn next
    // sits between their ends at 14 and 28.
    for (int x = 9; x <= 23; x += 4) {
        p.drawLine(QPointF(x, 14), QPointF(x, 11));
        p.drawLine(QPointF(x, 28), QPointF(x, 31));
    }
    p.setBrush(QColor(60, 64, 72));
    p.drawRoundedRect(QRectF(6, 14, 20, 14), 2, 2);
    p.setBrush(QColor(214, 48, 40));
    p.setPen(Qt::NoPen);
    QPainterPath arrow;
    arrow.moveTo(13, 1);
    arrow.lineTo(19, 1);
    arrow.lineTo(19, 6);
    arrow.lineTo(23, 6);
    arrow.lineTo(16, 13);
    arrow.lineTo(9, 6);
    arrow.lineTo(13, 6);
    arrow.closeSubpath();
    p.drawPath(arrow);
}

// A chip with a check mark: green when a file is there to verify against, grey otherwise.
void paintVerify(QPainter& p, bool ready) {
    p.setPen(QPen(Outline, 1.5));
    p.setBrush(QColor(60, 64, 72));
    p.drawRoundedRect(QRectF(4, 10, 18, 14), 2, 2);
    // x takes 7, 11, 15 and 19: four pins on each long side of the body.
    for (int x = 7; x <= 19; x += 4) {
        p.drawLine(QPointF(x, 10), QPointF(x, 7));
        p.drawLine(QPointF(x, 24), QPointF(x, 27));
    }
    p.setPen(QPen(ready ? QColor(30, 160, 60) : QColor(150, 150, 150), 4, Qt::SolidLine,
                  Qt::RoundCap, Qt::RoundJoin));
    // With no brush the open check path is only stroked; its tip at (30, 6) reaches past the chip.
    p.setBrush(Qt::NoBrush);
    QPainterPath check;
    check.moveTo(14, 18);
    check.lineTo(20, 26);
    check.lineTo(30, 6);
    p.drawPath(check);
}

// A door with an arrow leaving it.
void paintExit(QPainter& p) {
    p.setPen(QPen(Outline, 1.5));
    p.setBrush(QColor(150, 100, 60));
    p.drawRect(QRectF(4, 3, 14, 26));
    p.setBrush(QColor(232, 186, 72));
    // The door knob, in the folder's yellow.
    p.drawEllipse(QPointF(15, 16), 1.5, 1.5);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(214, 48, 40));
    QPainterPath arrow;
    arrow.moveTo(16, 13);
    arrow.lineTo(23, 13);
    arrow.lineTo(23, 8);
    arrow.lineTo(31, 16);
    arrow.lineTo(23, 24);
    arrow.lineTo(23, 19);
    arrow.lineTo(16, 19);
    arrow.closeSubpath();
    p.drawPath(arrow);
}

} // namespace

QIcon picture(int index) {
    QPixmap pixmap(PixelSize, PixelSize);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    switch (index) {
    case OpenFile:
        paintOpenFile(painter);
        break;
    case Exit:
        paintExit(painter);
        break;
    case VerifyReady:
    case VerifyNoFile:
        paintVerify(painter, index == VerifyReady);
        break;
    case ProgramDevice:
        paintProgram(painter);
        break;
    default:
        // An unknown index returns before any drawing, so the caller gets a null icon.
        return {};
    }
    // Painting must end before the pixmap is copied into the icon.
    painter.end();
    return QIcon(pixmap);
}

} // namespace upgrade_pictures
