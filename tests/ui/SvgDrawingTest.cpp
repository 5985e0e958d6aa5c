/*
 * Tests SvgDrawing by painting on it through a QPainter, reading its document back with
 * QXmlStreamReader and checking what was written. The helper drawn makes a 200 by 100 drawing
 * whose title holds XML special characters, lets one test paint on it, ends the painter and hands
 * the bytes to parse. parse flattens the XML into the path, text and image elements in drawing
 * order, each tagged with the clip-path of its group. It also collects the ids declared under
 * defs, so that url(#id) references can be checked against them.
 */
#include "script/SvgDrawing.h"

#include <gtest/gtest.h>

#include <QPainter>
#include <QXmlStreamReader>

#include <functional>
#include <vector>

namespace {

// One drawn element as read back: its attributes and, for text, its content.
struct Element {
    QString name;
    QXmlStreamAttributes attributes;
    QString text;
    QString clipPath; // the clip-path of the group around it, if any
};

// The document parsed as XML: the drawing elements in order, each with the clip around it.
struct Parsed {
    QString error;
    QXmlStreamAttributes root;
    std::vector<Element> elements;
    QStringList definitions; // ids
};

Parsed parse(const QByteArray& document) {
    Parsed parsed;
    QXmlStreamReader reader(document);
    QString clip;
    // A depth count rather than a flag, so nested defs only end when the outermost one closes;
    // elements inside are definitions, not drawing.
    int inDefinitions = 0;
    while (!reader.atEnd()) {
        reader.readNext();
        if (reader.isStartElement()) {
            const QString name = reader.name().toString();
            if (name == "svg") parsed.root = reader.attributes();
            if (name == "defs") ++inDefinitions;
            if (inDefinitions && reader.attributes().hasAttribute("id"))
                parsed.definitions << reader.attributes().value("id").toString();
            // Each group start replaces the clip and each group end clears it, so an element keeps
            // only the clip of its nearest group, and a group without clip-path gives an empty
            // clip.
            if (name == "g") clip = reader.attributes().value("clip-path").toString();
            if (!inDefinitions && (name == "path" || name == "text" || name == "image")) {
                Element element{name, reader.attributes(), {}, clip};
                // readElementText reads on to the text's own end tag, so that end element never
                // reaches the else branch below.
                if (name == "text") element.text = reader.readElementText();
                parsed.elements.push_back(element);
            }
        } else if (reader.isEndElement()) {
            if (reader.name() == QLatin1String("defs")) --inDefinitions;
            if (reader.name() == QLatin1String("g")) clip.clear();
        }
    }
    // On an error the elements read so far are kept; each test asserts an empty error before
    // trusting them.
    if (reader.hasError()) parsed.error = reader.errorString();
    return parsed;
}

Parsed drawn(const std::function<void(QPainter&)>& draw) {
    SvgDrawing drawing(QSize(200, 100), "A <title> & more");
    {
        // The inner scope ends the painter before document() is read, so everything painted has
        // been written.
        QPainter painter(&drawing);
        draw(painter);
    }
    return parse(drawing.document());
}

TEST(SvgDrawing, IsAWellFormedDocumentOfThePictureSize) {
    const Parsed parsed = drawn([](QPainter& painter) {
        painter.setFont(QFont("Arial", 10));
        painter.drawText(QPointF(5, 20), "Motor <1> & \"LED\"");
        painter.fillRect(QRect(0, 0, 10, 10), Qt::red);
    });
    ASSERT_EQ(parsed.error, "");
    EXPECT_EQ(parsed.root.value("viewBox").toString(), "0 0 200 100");
    EXPECT_EQ(parsed.root.value("width").toString(), "200");
    ASSERT_EQ(parsed.elements.size(), 2u);
    EXPECT_EQ(parsed.elements[0].text, "Motor <1> & \"LED\"");
    EXPECT_EQ(parsed.elements[0].attributes.value("font-family").toString(), "Arial");
    // 10 points at 96 dots per inch, as in the PNG picture.
    EXPECT_NEAR(parsed.elements[0].attributes.value("font-size").toDouble(), 40.0 / 3, 0.001);
    // fillRect gives a filled shape with no outline.
    EXPECT_EQ(parsed.elements[1].attributes.value("fill").toString(), "#ff0000");
    EXPECT_EQ(parsed.elements[1].attributes.value("stroke").toString(), "none");
}

// A family name may hold any character: written into an attribute, it stays one attribute.
TEST(SvgDrawing, AFontFamilyIsEscapedInItsAttribute) {
    QFont odd("Mono \"Odd\" & <Co>", 10);
    const Parsed parsed = drawn([&](QPainter& painter) {
        painter.setFont(odd);
        painter.drawText(QPointF(5, 20), "x");
    });
    ASSERT_EQ(parsed.error, "");
    ASSERT_EQ(parsed.elements.size(), 1u);
    EXPECT_EQ(parsed.elements[0].attributes.value("font-family").toString(), odd.family());
    // Shows the family QFont reports still holds a quote, so the equality above really covers
    // escaping.
    EXPECT_TRUE(odd.family().contains('"'));
}

// A clip holds for what is drawn under it and ends with the painter state it was set in.
TEST(SvgDrawing, AClipEndsWithTheStateItWasSetIn) {
    const Parsed parsed = drawn([](QPainter& painter) {
        painter.save();
        painter.setClipRect(QRect(10, 10, 50, 20));
        painter.fillRect(QRect(0, 0, 100, 100), Qt::blue);
        painter.save();
        painter.translate(5, 5);
        painter.setClipRect(QRect(0, 0, 20, 20), Qt::IntersectClip);
        painter.fillRect(QRect(0, 0, 100, 100), Qt::green);
        painter.restore();
        painter.fillRect(QRect(0, 0, 100, 100), Qt::yellow);
        painter.restore();
        painter.fillRect(QRect(0, 0, 100, 100), Qt::black);
    });
    ASSERT_EQ(parsed.error, "");
    // One element for each fill: blue, green, yellow, black.
    ASSERT_EQ(parsed.elements.size(), 4u);
    const QString outer = parsed.elements[0].clipPath;
    EXPECT_FALSE(outer.isEmpty());
    EXPECT_FALSE(parsed.elements[1].clipPath.isEmpty());
    // The inner clip is the outer one intersected with a translated rectangle, so it needs its own
    // clip path.
    EXPECT_NE(parsed.elements[1].clipPath, outer);
    // Yellow is drawn after the inner restore, but still under the outer clip.
    EXPECT_FALSE(parsed.elements[2].clipPath.isEmpty());
    EXPECT_EQ(parsed.elements[3].clipPath, "") << "drawn after the last restore, unclipped";
    for (const Element& element : parsed.elements) {
        if (element.clipPath.isEmpty()) continue;
        // For url(#c1), of size 8, mid(5, 2) skips "url(#" and drops ")", giving c1.
        const QString id = element.clipPath.mid(5, element.clipPath.size() - 6); // url(#id)
        EXPECT_TRUE(parsed.definitions.contains(id)) << id.toStdString();
    }
}

TEST(SvgDrawing, PensAndBrushesAreWrittenAsTheyAreSet) {
    const Parsed parsed = drawn([](QPainter& painter) {
        painter.setPen(QPen(QColor(0, 0, 255, 128), 2, Qt::DashLine, Qt::FlatCap));
        painter.drawLine(0, 0, 50, 50);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QBrush(QColor("#934e24"), Qt::BDiagPattern));
        painter.drawRect(0, 0, 16, 16);
        painter.setTransform(QTransform::fromTranslate(10, 20));
        painter.setBrush(Qt::white);
        painter.drawPolygon(QPolygonF({{0, 0}, {10, 0}, {5, 5}}));
    });
    ASSERT_EQ(parsed.error, "");
    ASSERT_EQ(parsed.elements.size(), 3u);
    const QXmlStreamAttributes& line = parsed.elements[0].attributes;
    EXPECT_EQ(line.value("stroke").toString(), "#0000ff");
    EXPECT_EQ(line.value("stroke-width").toString(), "2");
    // An alpha of 128 out of 255 is about 0.502.
    EXPECT_NEAR(line.value("stroke-opacity").toDouble(), 128 / 255.0, 0.001);
    EXPECT_EQ(line.value("stroke-linecap").toString(), "butt");
    EXPECT_EQ(line.value("stroke-dasharray").toString(), "8,4"); // Qt's 4 and 2 pen widths
    EXPECT_EQ(line.value("fill").toString(), "none");

    const QXmlStreamAttributes& patterned = parsed.elements[1].attributes;
    const QString fill = patterned.value("fill").toString();
    ASSERT_TRUE(fill.startsWith("url(#")) << fill.toStdString();
    // A hatched brush can't be a plain colour, so it is written as a definition and referenced by
    // id.
    EXPECT_TRUE(parsed.definitions.contains(fill.mid(5, fill.size() - 6)));

    // The matrix lists a, b, c, d, e, f; a pure translation by (10, 20) gives 1,0,0,1,10,20.
    EXPECT_EQ(parsed.elements[2].attributes.value("transform").toString(), "matrix(1,0,0,1,10,20)");
    EXPECT_EQ(parsed.elements[2].attributes.value("fill").toString(), "#ffffff");
}

} // namespace
