/*
 * Lays out and paints a column of nine alarm lamps, each with a caption to its right.
 * alarmStatesLayout turns the twips size into pixel dimensions, a caption font and lamp
 * rectangles. UserControl_Resize places the LampImage children from that layout, and
 * DrawAlarmStates draws each caption beside the lamp's actual position. Every indexed accessor
 * calls checkIndex first. Setters return early on an unchanged value and otherwise request a
 * repaint, while lamp pictures are swapped directly from m_imgON and m_imgOFF.
 */
#include "controls/AlarmStates.h"

#include "controls/frmImgLeds.h"
#include "controls/modGdiDrawing.h"

using namespace modGdiDrawing;

AlarmStatesLayout alarmStatesLayout(std::int32_t widthTwips, std::int32_t heightTwips)
{
    AlarmStatesLayout l;
    l.W = TwipsToPixels(widthTwips, false);
    l.H = TwipsToPixels(heightTwips, true);
    // Caption cells are 11% of the pixel height; for example, H = 100 gives 11.
    l.captionFont = std::int16_t(roundHalfEven(0.11 * l.H));
    // Each lamp is 2s square, which is 10% of the height, and rows step by 2s. With heightTwips =
    // 1500, s = 75, so lamps sit at tops 75, 225 … 1275 and the last ends at 1425. The abs keeps
    // the sides non-negative.
    const double s = std::abs(0.05 * heightTwips);
    const double m = roundHalfEven(s);
    for (int k = 0; k < AlarmStates::kAlarmCount; ++k)
        l.lamps[std::size_t(k)] = QRectF(m, m + 2 * s * k, 2 * s, 2 * s);
    return l;
}

AlarmStates::AlarmStates(QWidget* parent) : GdiControl(parent)
{
    for (int k = 0; k < kAlarmCount; ++k) {
        auto* lamp = new LampImage(this);
        lamp->setPlainToolTip(QStringLiteral("Current LED Status"));
        m_imgAlarm[std::size_t(k)] = lamp;
        // Captions default to "Alarm #1" to "Alarm #9"; state and enabled both start false.
        m_alarms[std::size_t(k)] = Alarm{QStringLiteral("Alarm #%1").arg(k + 1), false, false};
    }
    // The alarms must be filled before the colours are set, because both setters read each state
    // to pick a picture. Here every state is false, so the OFF call gives every lamp its picture.
    setAlarmsONColor(LedGreen);
    setAlarmsOFFColor(LedGrey);
}

// It throws before any field is touched, so a bad Index leaves the control unchanged.
void AlarmStates::checkIndex(std::int16_t Index)
{
    if (Index < 0 || Index >= kAlarmCount)
        throw ControlError(9, QStringLiteral("Subscript out of range"));
}

QString AlarmStates::AlarmCaption(std::int16_t Index) const
{
    checkIndex(Index);
    return m_alarms[std::size_t(Index)].caption;
}

void AlarmStates::setAlarmCaption(std::int16_t Index, const QString& Caption)
{
    checkIndex(Index);
    Alarm& a = m_alarms[std::size_t(Index)];
    if (a.caption == Caption)
        return;
    a.caption = Caption;
    requestRepaint();
}

bool AlarmStates::AlarmEnabled(std::int16_t Index) const
{
    checkIndex(Index);
    return m_alarms[std::size_t(Index)].enabled;
}

void AlarmStates::setAlarmEnabled(std::int16_t Index, bool newvalue)
{
    checkIndex(Index);
    Alarm& a = m_alarms[std::size_t(Index)];
    if (a.enabled == newvalue)
        return;
    a.enabled = newvalue;
    requestRepaint();
}

bool AlarmStates::AlarmState(std::int16_t Index) const
{
    checkIndex(Index);
    return m_alarms[std::size_t(Index)].state;
}

void AlarmStates::setAlarmState(std::int16_t Index, bool newstate)
{
    checkIndex(Index);
    Alarm& a = m_alarms[std::size_t(Index)];
    if (a.state == newstate)
        return;
    a.state = newstate;
    // The lamp is a child widget, so its picture is switched at once instead of waiting for the
    // panel's paint.
    m_imgAlarm[std::size_t(Index)]->setPicture(newstate ? m_imgON : m_imgOFF);
    requestRepaint();
}

void AlarmStates::setAlarmsONColor(std::int32_t colindex)
{
    // Only lamps that are on take the new picture now; lamps that are off pick it up when
    // setAlarmState turns them on.
    m_imgON = frmImgLeds::instance().imgLED(colindex);
    for (int k = 0; k < kAlarmCount; ++k)
        if (m_alarms[std::size_t(k)].state)
            m_imgAlarm[std::size_t(k)]->setPicture(m_imgON);
    requestRepaint();
}

void AlarmStates::setAlarmsOFFColor(std::int32_t colindex)
{
    m_imgOFF = frmImgLeds::instance().imgLED(colindex);
    for (int k = 0; k < kAlarmCount; ++k)
        if (!m_alarms[std::size_t(k)].state)
            m_imgAlarm[std::size_t(k)]->setPicture(m_imgOFF);
    requestRepaint();
}

void AlarmStates::setEnabled(bool value)
{
    if (value == m_Enabled)
        return;
    m_Enabled = value;
    requestRepaint();
}

void AlarmStates::setSchemeColor(std::uint8_t newval)
{
    if (newval == m_SchemeColor)
        return;
    // The early return compares the raw value before values above 4 are replaced by SchemeGreen.
    m_SchemeColor = newval > 4 ? std::int16_t(SchemeGreen) : std::int16_t(newval);
    requestRepaint();
}

void AlarmStates::UserControl_Resize()
{
    step([&] { m_layout = alarmStatesLayout(twipsWidth(), twipsHeight()); });
    for (int k = 0; k < kAlarmCount; ++k) {
        step([&] {
            const QRectF& r = m_layout.lamps[std::size_t(k)];
            // The lamps are placed from the twips rectangles that the layout computed.
            placeTwips(m_imgAlarm[std::size_t(k)], r.left(), r.top(), r.width(), r.height());
        });
    }
    finishResize(m_layout.W, m_layout.H);
}

void AlarmStates::UserControl_Paint()
{
    DrawAlarmStates();
}

void AlarmStates::DrawAlarmStates()
{
    // Nothing is drawn when beginDrawing returns false.
    if (!beginDrawing(m_layout.W))
        return;
    // A disabled control paints scheme 0 instead of its SchemeColor.
    step([&] { DrawSchemePanel(m_dc, 0, 0, m_layout.W, m_layout.H, m_Enabled ? m_SchemeColor : 0, kWindowBackColor); });
    for (int k = 0; k < kAlarmCount; ++k) {
        step([&] {
            const Alarm& a = m_alarms[std::size_t(k)];
            // The caption is dark blue-grey for a programmed alarm, light grey for an unprogrammed
            // one, and mid grey when the whole control is disabled.
            const COLORREF colour = a.enabled ? RGB(64, 64, 96) : (m_Enabled ? RGB(224, 224, 224) : RGB(160, 160, 160));
            const QRectF lamp = twipsGeometry(m_imgAlarm[std::size_t(k)]);
            // x is the lamp's right edge converted to pixels, plus 5% of the width. For example,
            // with left 75 and width 150 twips at 15 twips per pixel, the edge is 15; with W = 200
            // this gives x = 25.
            const auto x = std::int32_t(roundHalfEven((lamp.left() + lamp.width()) / TwipsPerPixel(false)
                                                      + 0.05 * m_layout.W));
            // Rows start at 4% of the height and step by 10%; with H = 150, row 0 is at 6 and row
            // 1 is at 21.
            const auto y = std::int32_t(roundHalfEven(0.04 * m_layout.H + 0.1 * m_layout.H * k));
            // A caption too long for the panel's width is drawn smaller rather than cut at the edge.
            const int height = GdiSurface::fitTextHeight(a.caption, m_layout.captionFont, 700, QStringLiteral("Arial"),
                                                         m_layout.W - 4 - x);
            DrawTextOut(m_dc, a.caption, x, y, std::int16_t(height), 700, QStringLiteral("Arial"), colour, TA_LEFT);
        });
    }
    update();
}
