/*
 * Turns widgets into images, checks areas of them for one colour and draws the reference text that
 * the control tests compare with.
 */
#include "PixelTools.h"

#include <QPainter>
#include <QWidget>

QImage Rendered(QWidget& widget) {
    // One common format makes images comparable with == and pixels with QColor::rgb().
    return widget.grab().toImage().convertToFormat(QImage::Format_RGB32);
}

testing::AssertionResult AllPixelsAre(const QImage& image, const QRect& area,
                                      const QColor& colour) {
    // The area must lie within the image. An empty one runs no loop and succeeds.
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            if (image.pixel(x, y) != colour.rgb()) {
                return testing::AssertionFailure() << "pixel (" << x << ", " << y << ") is "
                                                   << image.pixelColor(x, y).name().toStdString()
                                                   << ", not " << colour.name().toStdString();
            }
        }
    }
    return testing::AssertionSuccess();
}

QImage CentredLine(QSize size, const QFont& font, const QString& text, const QColor& crBack,
                   const QColor& crText) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(crBack);
    QPainter painter(&image);
    painter.setFont(font);
    painter.setPen(crText);
    painter.drawText(QRect(QPoint(), size), Qt::AlignCenter | Qt::TextSingleLine, text);
    return image;
}

QFont BarFont() {
    QFont font(QStringLiteral("Arial"));
    // 9 points * 96 / 72 = 12 pixels. A pixel size does not vary with the screen's resolution.
    font.setPixelSize(12);
    return font;
}
