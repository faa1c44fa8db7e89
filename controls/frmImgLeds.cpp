/*
 * Paints the nine lamp pictures once, when the single holder is first used, and hands them out by
 * 1-based colour index. Each picture comes from one body and ring pair of the colour table, which
 * also answers the colour queries; those return 0 instead of throwing outside 1 to 9.
 */
#include "controls/frmImgLeds.h"

#include "controls/modGdiDrawing.h"

#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

using modGdiDrawing::RGB;

namespace {
struct LedColours {
    COLORREF body;
    COLORREF ring;
};
// Row n-1 holds LED index n, so every lookup subtracts one after checking the range.
constexpr LedColours kLedColours[9] = {
    {RGB(230, 74, 58), RGB(106, 26, 9)},   {RGB(229, 164, 57), RGB(106, 77, 9)},
    {RGB(228, 229, 58), RGB(93, 104, 8)},  {RGB(58, 229, 71), RGB(9, 105, 26)},
    {RGB(57, 170, 228), RGB(8, 62, 104)},  {RGB(57, 128, 225), RGB(8, 41, 108)},
    {RGB(163, 57, 228), RGB(76, 9, 106)},  {RGB(225, 225, 225), RGB(164, 164, 164)},
    {RGB(137, 137, 137), RGB(61, 61, 61)},
};

// Red is taken from the low byte of the colour value and blue from the third.
QColor qc(COLORREF c, int alpha = 255)
{
    return QColor(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF), alpha);
}

// A round glossy lamp seen from the front: a body in the hue that lightens towards the bottom, a
// thin dark ring and a white highlight in the upper-left quarter, on a transparent surround.
QImage paintLamp(int index)
{
    const LedColours colours = kLedColours[index - 1];
    QImage img(48, 48, QImage::Format_ARGB32);
    img.fill(Qt::transparent);
    // Index 8's disc fills the whole image height; for every other index the disc spans y 0.5 to
    // 45.5 and is centred at (24, 23).
    const double discHeight = index == 8 ? 48.0 : 46.0;
    const QRectF disc(0.5, 0.5, 47.0, discHeight - 1.0);
    const QPointF centre = disc.center();

    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing, true);

    QRadialGradient body(centre, 24.0);
    body.setColorAt(0.0, qc(colours.body));
    body.setColorAt(0.75, qc(colours.body).darker(112));
    body.setColorAt(1.0, qc(colours.body).darker(135));
    p.setPen(Qt::NoPen);
    p.setBrush(body);
    p.drawEllipse(disc);

    // Lighter towards the bottom edge, almost white in the lowest rows.
    QPainterPath discPath;
    discPath.addEllipse(disc);
    // The glow runs from two pixels below the centre to the disc's bottom, and filling through the
    // disc path keeps it inside the circle.
    QLinearGradient glow(0, centre.y() + 2.0, 0, disc.bottom());
    glow.setColorAt(0.0, QColor(255, 255, 255, 0));
    glow.setColorAt(1.0, QColor(255, 255, 255, 235));
    p.fillPath(discPath, glow);

    p.setPen(QPen(qc(colours.ring), 1.6));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(disc.adjusted(0.3, 0.3, -0.3, -0.3));

    // The box is centred at (17.5, 10.5); the 8.5 radius fades the shine out at its left and right
    // edges.
    const QRectF highlight(9.0, 5.0, 17.0, 11.0);
    QRadialGradient shine(highlight.center(), highlight.width() / 2.0);
    shine.setColorAt(0.0, QColor(255, 255, 255, 245));
    shine.setColorAt(0.7, QColor(255, 255, 255, 170));
    shine.setColorAt(1.0, QColor(255, 255, 255, 0));
    p.setPen(Qt::NoPen);
    p.setBrush(shine);
    p.drawEllipse(highlight);
    p.end();

    // Keep the centre in the lamp's own body colour.
    img.setPixelColor(24, 23, qc(colours.body));
    return img;
}
} // namespace

frmImgLeds& frmImgLeds::instance()
{
    // A function-local static, so the pictures are painted on the first call and shared by every
    // later one.
    static frmImgLeds holder;
    return holder;
}

frmImgLeds::frmImgLeds()
{
    for (int i = 1; i <= 9; ++i)
        m_images[std::size_t(i - 1)] = paintLamp(i);
}

const QImage& frmImgLeds::imgLED(std::int32_t index) const
{
    if (index < 1 || index > 9)
        throw ControlError(340, QStringLiteral("Control array element '%1' doesn't exist").arg(index));
    return m_images[std::size_t(index - 1)];
}

std::uint32_t frmImgLeds::bodyColor(std::int32_t index)
{
    return index >= 1 && index <= 9 ? kLedColours[index - 1].body : 0;
}

std::uint32_t frmImgLeds::ringColor(std::int32_t index)
{
    return index >= 1 && index <= 9 ? kLedColours[index - 1].ring : 0;
}
