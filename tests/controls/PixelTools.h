#pragma once

#include <QColor>
#include <QFont>
#include <QImage>
#include <QRect>
#include <gtest/gtest.h>

class QWidget;

// The widget as it paints itself, in 32-bit RGB.
QImage Rendered(QWidget& widget);
// Every pixel of `area` has `colour`; otherwise says which one does not.
testing::AssertionResult AllPixelsAre(const QImage& image, const QRect& area, const QColor& colour);
// A single line of `text`, centred in an image of `size`, in `crText` on `crBack`.
QImage CentredLine(QSize size, const QFont& font, const QString& text, const QColor& crBack,
                   const QColor& crText);
// The bottom bar's font: "Arial", 9 points at the 96 dots per inch the layout assumes.
QFont BarFont();
