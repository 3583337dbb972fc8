/*
 * Converts a drawing file into a PNG. ConvertDrawingToPng first requires a QGuiApplication, then
 * reads the file into a Drawing and turns its pixel bytes into an RGB32 QImage. Replay then paints
 * the text and line records over that image with QPainter before Qt saves it. Replay carries state
 * from record to record (text colour, text background, pen colour and current position), so each
 * record's effect depends on the records before it. Read failures are split into an unopenable
 * file and a malformed one.
 */
#include "drawing_png.h"

#include <QFile>
#include <QFont>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPen>

#include "starsift/engine/drawing_file.h"

namespace starsift {
namespace {

// 8 points at the 96 dots per inch of the desktop the files were designed on.
constexpr int kFontPixels = 11;

QColor ToColour(const DrawingRgb& rgb) {
    return QColor(rgb.red, rgb.green, rgb.blue);
}

QFont CaptionFont() {
    // The family list falls back to DejaVu Serif when Liberation Serif is not installed; the serif
    // style hint covers the case where neither is present.
    QFont font(QStringLiteral("Liberation Serif"));
    font.setFamilies({QStringLiteral("Liberation Serif"), QStringLiteral("DejaVu Serif")});
    font.setStyleHint(QFont::Serif);
    font.setItalic(true);
    // A pixel size rather than a point size keeps the text height independent of the image's dots
    // per inch.
    font.setPixelSize(kFontPixels);
    return font;
}

QImage PictureOf(const Drawing& drawing) {
    QImage image(drawing.width, drawing.height, QImage::Format_RGB32);
    // A zero or oversized drawing yields a null image, which the caller reports as BadDrawing.
    if (image.isNull()) {
        return image;
    }
    // Reads three bytes per pixel, row after row, in blue, green, red order. Example: bytes 10,
    // 20, 30 give red 30, green 20, blue 10.
    const uint8_t* in = drawing.pixels.data();
    for (int y = 0; y < drawing.height; ++y) {
        auto* out = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < drawing.width; ++x, in += 3) {
            out[x] = qRgb(in[2], in[1], in[0]);
        }
    }
    return image;
}

// Plays the records as a drawing context does: texts with their top-left
// corner at the point, on an opaque background; LineTo from the pen position.
void Replay(const Drawing& drawing, QImage& image) {
    QPainter painter(&image);
    const QFont font = CaptionFont();
    painter.setFont(font);
    // Metrics are taken against the image, so the box widths and ascent are in the image's own
    // pixels.
    const QFontMetrics metrics(font, &image);
    QColor textColour(Qt::black);
    QColor background(Qt::white);
    QPen pen(Qt::black);
    pen.setWidth(1);
    pen.setCosmetic(true);
    painter.setPen(pen);
    QPoint position(0, 0);
    for (const DrawingRecord& record : drawing.records) {
        switch (record.code) {
            case DrawingCode::TextColour:
                textColour = ToColour(record.colour);
                break;
            case DrawingCode::TextBackground:
                background = ToColour(record.colour);
                break;
            case DrawingCode::Text: {
                const QString text = QString::fromUtf8(record.text.data(),
                                                       static_cast<qsizetype>(record.text.size()));
                // The background box spans the text's advance and the font height from the
                // record's point. The baseline sits one ascent lower, so with an ascent of 9, a
                // text at (10, 20) is drawn on baseline y 29.
                const QRect area(record.x, record.y, metrics.horizontalAdvance(text),
                                 metrics.height());
                painter.fillRect(area, background);
                painter.setPen(textColour);
                painter.drawText(QPoint(record.x, record.y + metrics.ascent()), text);
                // Puts back the line pen that the text colour replaced, so later LineTo records
                // keep their colour.
                painter.setPen(pen);
                break;
            }
            case DrawingCode::Pen:
                pen.setColor(ToColour(record.colour));
                painter.setPen(pen);
                break;
            case DrawingCode::RemovePen:
                // The context falls back to its stock black pen.
                pen.setColor(Qt::black);
                painter.setPen(pen);
                break;
            case DrawingCode::MoveTo:
                position = QPoint(record.x, record.y);
                break;
            case DrawingCode::LineTo: {
                const QPoint end(record.x, record.y);
                // Drawing from the current position and then moving it to the end chains
                // consecutive LineTo records into a polyline.
                painter.drawLine(position, end);
                position = end;
                break;
            }
            case DrawingCode::End:
                break;
        }
    }
}

}  // namespace

PngResult ConvertDrawingToPng(const std::filesystem::path& drawingFile,
                              const std::filesystem::path& pngFile) {
    // qobject_cast fails both when there is no application and when it is only a QCoreApplication;
    // nothing is read in either case.
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) == nullptr) {
        return PngResult::NoGuiApplication;
    }
    Drawing drawing;
    const DrawingReadStatus status = ReadDrawingFile(drawingFile, drawing);
    // An unopenable file is reported apart from every other read failure, which counts as a bad
    // drawing.
    if (status == DrawingReadStatus::CannotOpen) {
        return PngResult::CannotReadDrawing;
    }
    if (status != DrawingReadStatus::Ok) {
        return PngResult::BadDrawing;
    }
    QImage image = PictureOf(drawing);
    if (image.isNull()) {
        return PngResult::BadDrawing;
    }
    Replay(drawing, image);
    // decodeName turns the native path bytes into the QString that QImage::save expects.
    if (!image.save(QFile::decodeName(pngFile.c_str()), "PNG")) {
        return PngResult::CannotWritePng;
    }
    return PngResult::Ok;
}

}  // namespace starsift
