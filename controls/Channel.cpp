/*
 * Draws the analogue level meter of one channel. Free functions derive its geometry, corrected
 * thresholds, green zone and tick values, and the Channel control feeds them its stored
 * properties. Setters store a value and usually request a repaint. UserControl_Resize rebuilds
 * m_layout and places the two lamps, and UserControl_Paint runs DrawMeter, which picks the scheme
 * and flash timer, then draws the panel, scale, caption, value text, needle and end labels. Every
 * angle comes from channelValueToAngle, and P maps a radius and angle around (cx, cy) to device
 * points. m_imgON and m_imgOFF are shared by both lamps, and m_greenZone carries over between
 * paints.
 */
#include "controls/Channel.h"

#include "controls/frmImgLeds.h"

#include <cmath>

using namespace modGdiDrawing;

namespace {
constexpr float kPi = 3.14159f;
const QString kFace = QStringLiteral("Arial");
// Room kept between a caption and the panel edge, in pixels.
constexpr int kTextMargin = 4;

// Rounds half-even and throws ControlError 6 unless the result lies in 0..255. The negated test
// also rejects NaN. For example, 255.4 gives 255, and 255.6 rounds to 256 and throws.
std::uint8_t toByte(double v)
{
    const double r = roundHalfEven(v);
    if (!(r >= 0.0 && r <= 255.0))
        throw ControlError(6, QStringLiteral("Overflow"));
    return std::uint8_t(r);
}

std::int32_t roundI(double v)
{
    return std::int32_t(roundHalfEven(v));
}

// The meter writes a value as the whole part of its percentage.
QString percentText(std::uint8_t v)
{
    // trunc drops the fraction; for example, 128 / 2.55 = 50.196 gives "50".
    return QString::number(static_cast<long long>(std::trunc(double(v) / 2.55)));
}
} // namespace

float channelValueToAngle(std::uint8_t value, std::uint8_t meterMin, std::uint8_t meterMax)
{
    // An empty or inverted range maps every value to the same upright angle.
    if (meterMax <= meterMin)
        return kPi / 2;
    if (value >= meterMax)
        return kPi / 6;
    if (value <= meterMin)
        return 15.707951f / 6;
    // The angle falls linearly from 5π/6 at meterMin to π/6 at meterMax. For example, with range
    // 0..255 and value 51, the share is 0.2, giving 0.8 · 2.094 + 0.524 ≈ 2.199 rad.
    const double share = double(value - meterMin) / double(meterMax - meterMin);
    return float((1.0 - share) * double(6.28318f / 3) + double(kPi / 6));
}

ChannelLayout channelLayout(std::int32_t widthTwips, std::int32_t heightTwips, std::uint8_t meterMin,
                            std::uint8_t meterMax)
{
    ChannelLayout l;
    l.W = TwipsToPixels(widthTwips, false);
    l.H = TwipsToPixels(heightTwips, true);
    // Font cells scale with the pixel height, capped at 50 pixels.
    auto font = [&](double share) { return std::int16_t(std::min(50.0, roundHalfEven(share * l.H))); };
    l.captionFont = font(0.17);
    l.valueFont = font(0.17);
    l.labelFont = font(0.15);
    l.availWidth = l.W - 6;
    // Height left for the face after two caption cells with 10% spacing and a 6 pixel margin. For
    // example, with W = 200 and H = 150, captionFont = 26 (25.5 rounds half-even), so availHeight
    // = 87 and availWidth = 194.
    l.availHeight = roundHalfEven(l.H - 1.1 * 2 * l.captionFont - 6);
    l.k = float(std::cos(double(channelValueToAngle(meterMax, meterMin, meterMax))));
    // A zero height would divide by zero in the aspect test below.
    if (l.availHeight == 0) {
        l.R = 0;
    } else if (float(l.availWidth / l.availHeight) > float(2.12 * l.k / 1.22)) {
        l.R = float(0.95 * l.availHeight / 1.22);
    } else {
        l.R = float(0.95 * l.availWidth / (2.12 * l.k));
    }
    // A very narrow or very short meter gets no face rather than an inverted one.
    if (!(l.R > 0))
        l.R = 0;
    l.t = float(0.06 * l.R);
    l.cx = roundI(0.5 * l.W);
    // The hub centre sits low enough that the value text fits beneath it; in the example, cy =
    // round(85.5 + 30.5 − 13) = 103.
    l.cy = roundI(0.57 * l.H + 0.45 * l.R - 0.5 * l.valueFont);

    // The lamps are 2|s| square with s = 7% of the height, centred near 20% and 80% of the width
    // at 85% height. For example, 3000 × 2250 twips gives side 315, lower left 442.5, top 1755 and
    // upper left 2242.5.
    const double s = 0.07 * heightTwips;
    const double side = 2 * std::abs(s);
    const double lowerLeft = roundHalfEven(0.2 * widthTwips) - s;
    const double top = roundHalfEven(0.85 * heightTwips) - s;
    l.lowerLamp = QRectF(lowerLeft, top, side, side);
    l.upperLamp = QRectF(widthTwips - (lowerLeft + side), top, side, side);
    return l;
}

ChannelThresholds channelCorrectThresholds(std::uint8_t lower, std::uint8_t upper, std::uint8_t meterMin,
                                           std::uint8_t meterMax)
{
    // The thresholds are ordered first, then pulled one step inside the range. For example, 0/255
    // on 0..255 becomes 1/254. The guards stop the step from wrapping when meterMax is 0 or
    // meterMin is 255.
    ChannelThresholds t{std::min(lower, upper), std::max(lower, upper)};
    if (t.upper >= meterMax && meterMax >= 1)
        t.upper = std::uint8_t(meterMax - 1);
    if (t.lower <= meterMin && meterMin <= 254)
        t.lower = std::uint8_t(meterMin + 1);
    return t;
}

GreenZone channelGreenZone(std::uint8_t lower, std::uint8_t upper, std::uint8_t meterMax, GreenZone previous)
{
    GreenZone z = previous;
    if (upper < lower || lower == 0)
        return z; // no span to divide, or no lower bound to scale by
    // low = lower + span·lower/max and high = lower + span·upper/max. For the defaults 25/230 on
    // 255, span = 205, so low = 45.098 → 45 and high = 209.902 → 210.
    const double span = double(upper - lower);
    try {
        // Each bound is computed on its own, so if toByte throws (an infinite quotient when
        // meterMax is 0, or a result above 255), only that bound keeps its previous value.
        z.low = toByte(span / (double(meterMax) / lower) + lower);
    } catch (const ControlError&) {
    }
    try {
        if (upper != 0)
            z.high = toByte(span / (double(meterMax) / upper) + lower);
    } catch (const ControlError&) {
    }
    return z;
}

QList<std::uint8_t> channelTickValues(std::uint8_t meterMin, std::uint8_t meterMax)
{
    QList<std::uint8_t> ticks;
    // The step is a fifth of the upper value, or a fifth of meterMin for an invalid range; both
    // zero gives an empty list.
    const float step = meterMin < meterMax ? float(meterMax) / 5 : float(meterMin) / 5;
    if (!(step > 0))
        return ticks;
    // Only values strictly inside the range become ticks, and an invalid range never enters the
    // loop. For example, 0..255 steps by 51 and yields 51, 102, 153 and 204; 20..255 yields 71,
    // 122, 173 and 224.
    for (float v = float(meterMin) / step * step; v < float(meterMax); v += step) {
        if (float(meterMin) < v && v < float(meterMax))
            ticks.append(toByte(v));
    }
    return ticks;
}

// The lamps exist before the colour setters run, because each setter pushes a picture to one of
// them.
Channel::Channel(QWidget* parent) : GdiControl(parent), m_imgLower(new LampImage(this)), m_imgUpper(new LampImage(this))
{
    m_imgLower->setPlainToolTip(QStringLiteral("Silence Present"));
    m_imgUpper->setPlainToolTip(QStringLiteral("Overload Present"));
    tmrAlarmFlash.setInterval(500);
    connect(&tmrAlarmFlash, &VbTimer::Timer, this, &Channel::tmrAlarmFlash_Timer);
    setLowerLEDONColor(LedRed);
    setLowerLEDOFFColor(LedGrey);
    setUpperLEDONColor(LedRed);
    setUpperLEDOFFColor(LedGrey);
}

void Channel::setActiveAlarm(std::int32_t value)
{
    if (value == m_ActiveAlarm)
        return;
    m_ActiveAlarm = value;
    requestRepaint();
}

void Channel::setDrawEnable(bool value)
{
    // There is no early return; turning drawing off only stops UserControl_Paint, so the last
    // picture stays on screen.
    m_DrawEnable = value;
    if (value)
        requestRepaint();
}

void Channel::setEnabled(bool value)
{
    if (value == m_Enabled)
        return;
    m_Enabled = value;
    requestRepaint();
}

void Channel::setFlashLower(bool value)
{
    if (value == m_FlashLower)
        return;
    m_FlashLower = value;
    requestRepaint();
}

void Channel::setFlashUpper(bool value)
{
    if (value == m_FlashUpper)
        return;
    m_FlashUpper = value;
    requestRepaint();
}

QString Channel::LowerCaption() const
{
    return m_imgLower->plainToolTip();
}

// The lamp captions are kept only as tooltips, so no repaint is needed.
void Channel::setLowerCaption(const QString& value)
{
    if (value != m_imgLower->plainToolTip())
        m_imgLower->setPlainToolTip(value);
}

QString Channel::UpperCaption() const
{
    return m_imgUpper->plainToolTip();
}

void Channel::setUpperCaption(const QString& value)
{
    if (value != m_imgUpper->plainToolTip())
        m_imgUpper->setPlainToolTip(value);
}

void Channel::setLowerLEDONColor(std::int32_t colindex)
{
    // Both lamps share m_imgON, but only the lower lamp is refreshed. The upper lamp shows the new
    // picture once its own state or colour changes.
    m_imgON = frmImgLeds::instance().imgLED(colindex);
    showLamp(m_imgLower, m_LowerState);
}

void Channel::setLowerLEDOFFColor(std::int32_t colindex)
{
    m_imgOFF = frmImgLeds::instance().imgLED(colindex);
    showLamp(m_imgLower, m_LowerState);
}

void Channel::setUpperLEDONColor(std::int32_t colindex)
{
    m_imgON = frmImgLeds::instance().imgLED(colindex);
    showLamp(m_imgUpper, m_UpperState);
}

void Channel::setUpperLEDOFFColor(std::int32_t colindex)
{
    m_imgOFF = frmImgLeds::instance().imgLED(colindex);
    showLamp(m_imgUpper, m_UpperState);
}

void Channel::showLamp(LampImage* lamp, bool state)
{
    lamp->setPicture(state ? m_imgON : m_imgOFF);
}

void Channel::setLowerState(bool value)
{
    if (value == m_LowerState)
        return;
    m_LowerState = value;
    showLamp(m_imgLower, value);
}

void Channel::setUpperState(bool value)
{
    if (value == m_UpperState)
        return;
    m_UpperState = value;
    showLamp(m_imgUpper, value);
}

void Channel::setMeterCaption(const QString& value)
{
    if (value == m_MeterCaption)
        return;
    m_MeterCaption = value;
    requestRepaint();
}

void Channel::setMeterFormat(const QString& value)
{
    // Stored only; nothing here repaints or reads it.
    m_MeterFormat = value;
}

void Channel::setMeterLower(std::uint8_t value)
{
    if (value == m_MeterLower)
        return;
    m_MeterLower = value;
    requestRepaint();
}

void Channel::setMeterUpper(std::uint8_t value)
{
    if (value == m_MeterUpper)
        return;
    m_MeterUpper = value;
    requestRepaint();
}

void Channel::setMeterMIN(std::uint8_t value)
{
    if (value == m_MeterMIN)
        return;
    m_MeterMIN = value;
    // A change that leaves the range empty or inverted does not repaint.
    if (value < m_MeterMAX)
        requestRepaint();
}

void Channel::setMeterMAX(std::uint8_t value)
{
    if (value == m_MeterMAX)
        return;
    m_MeterMAX = value;
    if (m_MeterMIN < value)
        requestRepaint();
}

void Channel::setMeterValue(std::uint8_t value)
{
    if (value == m_MeterValue)
        return;
    m_MeterValue = value;
    requestRepaint();
}

void Channel::tmrAlarmFlash_Timer()
{
    // Only alarms 1 and 2 alternate the scheme between red and green. Any other value stops the
    // timer and settles on green.
    if (m_ActiveAlarm == 1 || m_ActiveAlarm == 2) {
        m_scheme = m_scheme == SchemeRed ? SchemeGreen : SchemeRed;
    } else {
        tmrAlarmFlash.setEnabled(false);
        m_scheme = SchemeGreen;
    }
    requestRepaint();
}

float Channel::ValueToAngle(std::uint8_t value) const
{
    return channelValueToAngle(value, m_MeterMIN, m_MeterMAX);
}

POINTAPI Channel::P(double r, double a) const
{
    // Screen y grows downward, so the sine is subtracted; for example, r = 10 at π/2 lands at (cx,
    // cy − 10).
    return MakePoint(roundI(m_layout.cx + r * std::cos(a)), roundI(m_layout.cy - r * std::sin(a)));
}

void Channel::UserControl_Resize()
{
    // The layout depends on MIN and MAX through k, yet those setters only repaint; the geometry is
    // rebuilt on the next resize.
    step([&] { m_layout = channelLayout(twipsWidth(), twipsHeight(), m_MeterMIN, m_MeterMAX); });
    step([&] {
        const QRectF& r = m_layout.lowerLamp;
        placeTwips(m_imgLower, r.left(), r.top(), r.width(), r.height());
    });
    step([&] {
        // The overload lamp mirrors the silence lamp at the right edge.
        const QRectF lower = twipsGeometry(m_imgLower);
        placeTwips(m_imgUpper, twipsWidth() - (lower.left() + lower.width()), lower.top(), lower.width(),
                   lower.height());
    });
    finishResize(m_layout.W, m_layout.H);
}

void Channel::UserControl_Paint()
{
    if (m_DrawEnable)
        DrawMeter();
}

void Channel::DrawMeter()
{
    if (!beginDrawing(m_layout.W))
        return;
    const ChannelLayout& l = m_layout;
    // An active alarm flashes unless its own flash flag is off.
    const bool flashes = m_ActiveAlarm != 0 && !(m_ActiveAlarm == 1 && !m_FlashLower)
                         && !(m_ActiveAlarm == 2 && !m_FlashUpper);
    if (!flashes)
        m_scheme = SchemeGreen;
    // Grey is set after the flash choice, so a disabled meter stays grey even while the timer
    // keeps toggling the scheme.
    if (!m_Enabled)
        m_scheme = SchemeGrey;
    // Enabling a running timer keeps its count, so frequent redraws never hold off the next flash.
    tmrAlarmFlash.setEnabled(flashes);
    step([&] { DrawSchemePanel(m_dc, 0, 0, l.W, l.H, m_scheme, kWindowBackColor); });
    step([&] { DrawScale(); });
    // On a large face the end labels go down first; on a small one they are drawn after the
    // needle, which keeps them on top.
    if (l.R > 55)
        step([&] { DrawScaleLabels(); });
    step([&] {
        DrawTextOut(m_dc, m_MeterCaption, roundI(l.W / 2.0), 3,
                    GdiSurface::fitTextHeight(m_MeterCaption, l.captionFont, 700, kFace, l.W - 2 * kTextMargin), 700,
                    kFace, RGB(64, 64, 96), TA_CENTER);
    });
    step([&] {
        const QString value = percentText(m_MeterValue);
        // The value text sits just below the hub, at cy + 0.1 R + t.
        DrawTextOut(m_dc, value, roundI(l.W / 2.0), roundI(l.cy + 0.1 * l.R + l.t),
                    GdiSurface::fitTextHeight(value, l.valueFont, 700, kFace, l.W - 2 * kTextMargin), 700, kFace,
                    RGB(0, 0, 0), TA_CENTER);
    });
    step([&] { DrawNeedle(ValueToAngle(m_MeterValue)); });
    if (l.R <= 55)
        step([&] { DrawScaleLabels(); });
    // The lamps follow the control's own enabled flag on each paint.
    m_imgLower->setEnabled(m_Enabled);
    m_imgUpper->setEnabled(m_Enabled);
    update();
}

void Channel::DrawScale()
{
    const std::uint8_t MIN = m_MeterMIN, MAX = m_MeterMAX;
    // With an invalid range the face is skipped, but the bands and ticks are still attempted.
    if (MIN < MAX)
        step([&] { DrawMeterFace(); });
    // The thresholds are corrected for drawing only; the stored properties stay as the owner set them.
    const ChannelThresholds th = channelCorrectThresholds(m_MeterLower, m_MeterUpper, MIN, MAX);
    // The stored zone is reused where a bound cannot be computed.
    m_greenZone = channelGreenZone(th.lower, th.upper, MAX, m_greenZone);
    const COLORREF red = RGB(208, 48, 48), yellow = RGB(208, 208, 48), green = RGB(48, 208, 48);
    // The bands run from the MAX angle (smallest) to the MIN angle, each drawn only when its start
    // angle is below its end. The defaults give red 230–255, yellow 210–230, green 45–210, yellow
    // 25–45 and red 0–25.
    step([&] { DrawScaleBand(red, ValueToAngle(MAX), ValueToAngle(th.upper)); });
    step([&] { DrawScaleBand(yellow, ValueToAngle(th.upper), ValueToAngle(m_greenZone.high)); });
    step([&] { DrawScaleBand(green, ValueToAngle(m_greenZone.high), ValueToAngle(m_greenZone.low)); });
    step([&] { DrawScaleBand(yellow, ValueToAngle(m_greenZone.low), ValueToAngle(th.lower)); });
    step([&] { DrawScaleBand(red, ValueToAngle(th.lower), ValueToAngle(MIN)); });
    step([&] { DrawTicks(); });
}

void Channel::BuildFacePath()
{
    const double R = m_layout.R;
    const float aX = ValueToAngle(m_MeterMAX);
    const float aN = ValueToAngle(m_MeterMIN);
    const double r1 = 0.1 * R;
    // The shoulders leave room for the end labels, but never reach inside the hub.
    const double f = std::max(r1, 0.8 * R - m_layout.labelFont / std::sin(double(aX)));
    const int cx = m_layout.cx, cy = m_layout.cy;

    const POINTAPI start = P(r1, aX);
    // The current position is set before the path opens, so the outline starts at the hub point on
    // the MAX side.
    m_dc.moveTo(start.x, start.y);
    m_dc.setArcDirection(true);
    m_dc.beginPath();
    const POINTAPI fX = P(f, aX), rX = P(R, aX), fN = P(f, aN), rN = P(R, aN), r1N = P(r1, aN), r1X = P(r1, aX);
    m_dc.lineTo(fX.x, fX.y);
    // From the shoulder, the outline goes across to the rim point's x and then up to the rim,
    // giving squared corners under the end labels.
    m_dc.lineTo(rX.x, fX.y);
    m_dc.lineTo(rX.x, rX.y);
    m_dc.arcTo(roundI(cx - R), roundI(cy - R), roundI(cx + R), roundI(cy + R), rX.x, rX.y, rN.x, rN.y);
    m_dc.lineTo(rN.x, fN.y);
    m_dc.lineTo(fN.x, fN.y);
    m_dc.lineTo(r1N.x, r1N.y);
    // The hub arc closes the outline back at the starting point.
    m_dc.arcTo(roundI(cx - r1), roundI(cy - r1), roundI(cx + r1), roundI(cy + r1), r1N.x, r1N.y, r1X.x, r1X.y);
    m_dc.endPath();
}

void Channel::DrawMeterFace()
{
    const double t = m_layout.t;
    const int w = std::max(1, roundI(0.25 * t));
    const COLORREF edge = RGB(140, 140, 230);
    const GdiSurface::Pen oldPen = m_dc.pen();
    const GdiSurface::Brush oldBrush = m_dc.brush();

    BuildFacePath();
    const QPainterPath points = m_dc.getPath();
    // The outline is captured once and replayed before each pass, so every pass starts from the
    // same points.
    auto replay = [&] {
        m_dc.beginPath();
        m_dc.polyDraw(points);
        m_dc.endPath();
    };

    // Two contour lines of a band 2t + w wide around the outline; the inner one is painted over below.
    m_dc.selectPen({edge, roundI(2 * t + w), false});
    // Widening with a pen of width 2t + w and stroking the result with width w draws two contour
    // lines about t + w/2 on each side. For example, t = 4.06 gives w = 1 and a widening pen of 9.
    replay();
    m_dc.setWindingFill(true);
    m_dc.widenPath();
    m_dc.selectPen({edge, w, false});
    m_dc.strokePath();

    // The fill covers the interior plus a 2t band, reaching t past the outline. It hides the inner
    // contour and leaves the outer one just beyond the fill.
    replay();
    GdiRegion face = m_dc.pathToRegion();
    m_dc.selectPen({edge, roundI(2 * t), false});
    replay();
    m_dc.setWindingFill(true);
    m_dc.widenPath();
    const GdiRegion band = m_dc.pathToRegion();
    face.unite(band);
    m_dc.selectBrush({RGB(240, 240, 248), false});
    m_dc.paintRegion(face);

    // Winding fill, pen and brush are reset so that later drawing starts from the state found on
    // entry.
    m_dc.setWindingFill(false);
    m_dc.selectPen(oldPen);
    m_dc.selectBrush(oldBrush);
}

void Channel::DrawScaleBand(COLORREF color, float a1, float a2)
{
    // An empty or inverted band draws nothing.
    if (a1 >= a2)
        return;
    const double R = m_layout.R;
    const double ri = 0.8 * R;
    const int cx = m_layout.cx, cy = m_layout.cy;
    const GdiSurface::Pen oldPen = m_dc.selectPen({RGB(0, 0, 0), 1, false});
    const GdiSurface::Brush oldBrush = m_dc.selectBrush({color, false});
    // Below about 0.016 rad, straight chords replace the arcs.
    const bool narrow = float(a2 - a1) < 0.016f;

    const POINTAPI i1 = P(ri, a1), o1 = P(R, a1), o2 = P(R, a2), i2 = P(ri, a2);
    m_dc.moveTo(i1.x, i1.y);
    m_dc.setArcDirection(true);
    m_dc.beginPath();
    m_dc.lineTo(o1.x, o1.y);
    if (narrow)
        m_dc.lineTo(o2.x, o2.y);
    else
        m_dc.arcTo(roundI(cx - R), roundI(cy - R), roundI(cx + R), roundI(cy + R), o1.x, o1.y, o2.x, o2.y);
    m_dc.lineTo(i2.x, i2.y);
    // The inner edge runs back from i2 to i1, so its arc is drawn in the opposite direction. The
    // direction is set back to true afterwards, matching the other path builders here.
    m_dc.setArcDirection(false);
    if (narrow)
        m_dc.lineTo(i1.x, i1.y);
    else
        m_dc.arcTo(roundI(cx - ri), roundI(cy - ri), roundI(cx + ri), roundI(cy + ri), i2.x, i2.y, i1.x, i1.y);
    m_dc.endPath();
    m_dc.strokeAndFillPath();
    m_dc.setArcDirection(true);
    m_dc.selectPen(oldPen);
    m_dc.selectBrush(oldBrush);
}

void Channel::DrawTicks()
{
    const double R = m_layout.R;
    const double ri = 0.8 * R;
    m_tickStep = m_MeterMIN < m_MeterMAX ? float(m_MeterMAX) / 5 : float(m_MeterMIN) / 5;
    const GdiSurface::Pen oldPen = m_dc.selectPen({RGB(0, 0, 0), 1, false});
    for (const std::uint8_t v : channelTickValues(m_MeterMIN, m_MeterMAX)) {
        const float a = ValueToAngle(v);
        // Each tick starts on the band's inner edge at 0.8 R and reaches 0.05 R outward.
        const POINTAPI from = P(ri, a), to = P(ri + 0.05 * R, a);
        m_dc.moveTo(from.x, from.y);
        m_dc.lineTo(to.x, to.y);
    }
    m_dc.selectPen(oldPen);
}

void Channel::DrawScaleLabels()
{
    const ChannelLayout& l = m_layout;
    const bool valid = m_MeterMIN < m_MeterMAX;
    const double a = ValueToAngle(m_MeterMIN);
    const std::int32_t x = roundI(l.cx + 0.8 * l.R * std::cos(a));
    // Both labels share this y, since the end angles 150° and 30° have equal sines. For an invalid
    // range the angle is π/2, so "Invalid Scale" sits above the hub.
    const std::int32_t y = roundI(l.cy - 0.8 * l.R * std::sin(a) + 2);
    // A label centred on its point stays inside the panel, however tall the meter is for its width.
    auto fitted = [&](const QString& text, std::int32_t centre) {
        // The room is twice the distance to the nearer margin, so centred text fits. For example,
        // x = 30 and W = 200 give min(26, 166) · 2 = 52 pixels.
        const double room = 2.0 * std::min(centre - kTextMargin, l.W - kTextMargin - centre);
        return GdiSurface::fitTextHeight(text, l.labelFont, 400, kFace, std::max(0.0, room));
    };
    const QString low = valid ? percentText(m_MeterMIN) : QStringLiteral("Invalid Scale");
    DrawTextOut(m_dc, low, x, y, valid ? fitted(low, x) : l.labelFont, 400, kFace, RGB(0, 0, 0), TA_CENTER);
    if (valid) {
        const double aMax = ValueToAngle(m_MeterMAX);
        const std::int32_t xMax = roundI(l.cx + 0.8 * l.R * std::cos(aMax));
        const QString high = percentText(m_MeterMAX);
        DrawTextOut(m_dc, high, xMax, y, fitted(high, xMax), 400, kFace, RGB(0, 0, 0), TA_CENTER);
    }
}

void Channel::DrawNeedle(float a)
{
    const double R = m_layout.R;
    const double len = 1.05 * R;
    // The needle is a triangle with its base 0.04 · 1.05 R wide across the centre and its tip at
    // 1.05 R. It is filled, then its two long edges are redrawn anti-aliased.
    const double base = 0.04 * len;
    const int cx = m_layout.cx, cy = m_layout.cy;
    const POINTAPI B1 = P(base / 2, a + kPi / 2);
    const POINTAPI B2 = P(base / 2, a - kPi / 2);
    const POINTAPI T = P(len, a);
    const COLORREF dark = RGB(30, 30, 30);

    const GdiSurface::Pen oldPen = m_dc.selectPen({dark, 1, false});
    const GdiSurface::Brush oldBrush = m_dc.selectBrush({RGB(100, 100, 100), false});
    m_dc.moveTo(B1.x, B1.y);
    m_dc.beginPath();
    m_dc.lineTo(T.x, T.y);
    m_dc.lineTo(B2.x, B2.y);
    m_dc.lineTo(B1.x, B1.y);
    m_dc.endPath();
    m_dc.fillPath();

    step([&] { DrawLineAA(m_dc, B1, T, MakeARGB(30, 30, 30, 255), 1); });
    step([&] { DrawLineAA(m_dc, T, B2, MakeARGB(30, 30, 30, 255), 1); });

    // The hub: a circle shaded from a highlight at its upper left, outlined in the needle's edge colour.
    const double h = 0.1 * R;
    const int left = roundI(cx - h), top = roundI(cy - h), right = roundI(cx + h), bottom = roundI(cy + h);
    m_dc.moveTo(roundI(cx + h), cy);
    m_dc.beginPath();
    // Two half-circle arcs make the hub of radius 0.1 R.
    m_dc.arcTo(left, top, right, bottom, roundI(cx + h), cy, roundI(cx - h), cy);
    m_dc.arcTo(left, top, right, bottom, roundI(cx - h), cy, roundI(cx + h), cy);
    m_dc.endPath();
    m_dc.saveDC();
    step([&] {
        const GdiRegion hub = m_dc.pathToRegion();
        if (!hub.isNull()) {
            const QRect box = hub.box();
            // The gradient centre sits a quarter into the hub's bounding box from its top-left
            // corner, with a radius of three quarters of the box width. For example, a 14 pixel
            // box gives an offset of 3.5 and a radius of 10.5.
            FillRegionRadialGradient(m_dc, hub, roundI(box.left() + 0.25 * box.width()),
                                     roundI(box.top() + 0.25 * box.height()), 0.75 * box.width(), RGB(176, 176, 176),
                                     RGB(80, 80, 80));
        }
    });
    m_dc.restoreDC();
    m_dc.strokePath();
    m_dc.selectPen(oldPen);
    m_dc.selectBrush(oldBrush);
}
