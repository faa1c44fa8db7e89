/*
 * Lays out and draws the LED control. ledLayout turns the twips size into pixel extents, a caption
 * height and the lamp's twips rectangle. UserControl_Resize stores that layout, places the
 * LampImage child and resizes the kept picture. DrawLED paints the scheme panel and caption into
 * m_dc, while setters change a field, swap the lamp picture where state or colours change, and
 * request one coalesced repaint.
 */
#include "controls/LED.h"

#include "controls/frmImgLeds.h"
#include "controls/modGdiDrawing.h"

using namespace modGdiDrawing;

LEDLayout ledLayout(std::int32_t widthTwips, std::int32_t heightTwips)
{
    LEDLayout l;
    l.W = TwipsToPixels(widthTwips, false);
    l.H = TwipsToPixels(heightTwips, true);
    // The caption cell is half the pixel height: H = 30 gives 15.
    l.captionFont = std::int16_t(roundHalfEven(0.5 * l.H));
    // The lamp centre sits 14% across and halfway down, with a radius of 30% of the height. For
    // 1500x450 twips: centre (210,225), radius 135, lamp (75,90,270,270).
    const double cx = roundHalfEven(0.14 * widthTwips);
    const double cy = roundHalfEven(0.5 * heightTwips);
    const double r = 0.3 * heightTwips;
    l.lamp = QRectF(cx - r, cy - r, 2 * std::abs(r), 2 * std::abs(r));
    return l;
}

LED::LED(QWidget* parent) : GdiControl(parent), m_imgLed(new LampImage(this))
{
    m_imgLed->setPlainToolTip(QStringLiteral("Current LED Status"));
    // These setters queue repaints before any resize; DrawLED skips them while W is 0.
    setLEDONColor(LedGreen);
    setLEDOFFColor(LedGrey);
}

void LED::setCaption(const QString& value)
{
    if (value == m_Caption)
        return;
    m_Caption = value;
    requestRepaint();
}

void LED::setEnabled(bool value)
{
    if (value == m_Enabled)
        return;
    m_Enabled = value;
    requestRepaint();
}

void LED::setState(bool value)
{
    if (value == m_State)
        return;
    m_State = value;
    // The lamp picture changes at once; the panel repaint is still queued.
    showLamp();
    requestRepaint();
}

void LED::setLEDONColor(std::int32_t colindex)
{
    // No equality check: each call reloads the picture and repaints. showLamp shows it only if it
    // matches the current state.
    m_imgON = frmImgLeds::instance().imgLED(colindex);
    showLamp();
    requestRepaint();
}

void LED::setLEDOFFColor(std::int32_t colindex)
{
    m_imgOFF = frmImgLeds::instance().imgLED(colindex);
    showLamp();
    requestRepaint();
}

void LED::setSchemeColor(std::uint8_t newval)
{
    if (newval == m_SchemeColor)
        return;
    // Values above 4 are stored as SchemeGreen; the early return compares the raw argument.
    m_SchemeColor = newval > 4 ? std::int16_t(SchemeGreen) : std::int16_t(newval);
    requestRepaint();
}

void LED::showLamp()
{
    m_imgLed->setPicture(m_State ? m_imgON : m_imgOFF);
}

void LED::UserControl_Resize()
{
    // The layout comes first because placing the lamp reads it; a failing step keeps the previous
    // layout.
    step([&] { m_layout = ledLayout(twipsWidth(), twipsHeight()); });
    step([&] {
        const QRectF& lamp = m_layout.lamp;
        placeTwips(m_imgLed, lamp.left(), lamp.top(), lamp.width(), lamp.height());
    });
    finishResize(m_layout.W, m_layout.H);
}

void LED::UserControl_Paint()
{
    DrawLED();
}

void LED::DrawLED()
{
    if (!beginDrawing(m_layout.W))
        return;
    // Without the control's own enabled flag the panel is drawn with scheme 0.
    step([&] { DrawSchemePanel(m_dc, 0, 0, m_layout.W, m_layout.H, m_Enabled ? m_SchemeColor : 0, kWindowBackColor); });
    step([&] {
        // The caption starts a fifth of the lamp's width right of the lamp, centred vertically.
        const QRectF lamp = twipsGeometry(m_imgLed);
        // Reading the snapped geometry aligns the caption with the lamp's real pixels. With 15
        // twips per pixel, lamp left 75 and width 270 give (75+324)/15 = 26.6, rounded to 27.
        const auto x = std::int32_t(roundHalfEven((lamp.left() + 1.2 * lamp.width()) / TwipsPerPixel(false)));
        // A caption too long for the width is drawn smaller rather than cut at the edge.
        const int height = GdiSurface::fitTextHeight(m_Caption, m_layout.captionFont, 400, QStringLiteral("Arial"),
                                                     m_layout.W - 4 - x);
        // Centred using the fitted height: H = 30 and height 15 give 7.5, which half-even rounding
        // makes 8.
        const auto y = std::int32_t(roundHalfEven((m_layout.H - height) / 2.0));
        DrawTextOut(m_dc, m_Caption, x, y, std::int16_t(height), 400, QStringLiteral("Arial"), RGB(64, 64, 96),
                    TA_LEFT);
    });
    // The lamp's QWidget enabled state follows the control's flag.
    m_imgLed->setEnabled(m_Enabled);
    update();
}
