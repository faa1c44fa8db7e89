#pragma once
// Analogue level meter of one audio channel: a fan-shaped face with a five-band scale between the
// silence and overload thresholds, ticks, end labels, caption, value in percent, a needle with a
// shaded hub, and two alarm lamps. While an alarm is active the panel flashes green/red every 500 ms.
#include "controls/GdiControl.h"
#include "controls/modGdiDrawing.h"
#include "platform/VbTimer.h"

#include <QList>
#include <QRectF>
#include <QString>
#include <cstdint>

// Angle of a scale value in radians: 150 degrees at `meterMin`, 30 degrees at `meterMax`, straight up
// for an invalid range.
float channelValueToAngle(std::uint8_t value, std::uint8_t meterMin, std::uint8_t meterMax);

// Geometry of a meter, from its size in twips.
struct ChannelLayout {
    std::int32_t W = 0, H = 0;                                  // pixels
    std::int16_t captionFont = 0, valueFont = 0, labelFont = 0; // cell heights in pixels
    double availWidth = 0, availHeight = 0;
    float k = 0; // cosine of the right end angle
    float R = 0; // outer radius of the scale ring
    float t = 0; // 0.06 R
    std::int32_t cx = 0, cy = 0;
    QRectF lowerLamp, upperLamp; // twips
};
ChannelLayout channelLayout(std::int32_t widthTwips, std::int32_t heightTwips, std::uint8_t meterMin,
                            std::uint8_t meterMax);

// The thresholds as the scale draws them: ordered, kept inside the range (a correction that would
// leave 0..255 is not made).
struct ChannelThresholds {
    std::uint8_t lower = 0, upper = 0;
};
ChannelThresholds channelCorrectThresholds(std::uint8_t lower, std::uint8_t upper, std::uint8_t meterMin,
                                           std::uint8_t meterMax);
// Green zone bounds for (corrected) thresholds; a bound that cannot be computed keeps `previous`.
struct GreenZone {
    std::uint8_t low = 0, high = 0;
};
GreenZone channelGreenZone(std::uint8_t lower, std::uint8_t upper, std::uint8_t meterMax, GreenZone previous);
// The values at which ticks are drawn.
QList<std::uint8_t> channelTickValues(std::uint8_t meterMin, std::uint8_t meterMax);

class Channel : public GdiControl {
    Q_OBJECT
public:
    explicit Channel(QWidget* parent = nullptr);

    std::int32_t ActiveAlarm() const { return m_ActiveAlarm; }
    void setActiveAlarm(std::int32_t value);
    bool DrawEnable() const { return m_DrawEnable; }
    void setDrawEnable(bool value);
    // The control's own enabled flag (drawn grey when false); kept apart from QWidget's.
    bool Enabled() const { return m_Enabled; }
    void setEnabled(bool value);
    bool FlashLower() const { return m_FlashLower; }
    void setFlashLower(bool value);
    bool FlashUpper() const { return m_FlashUpper; }
    void setFlashUpper(bool value);
    QString LowerCaption() const;
    void setLowerCaption(const QString& value);
    QString UpperCaption() const;
    void setUpperCaption(const QString& value);
    // Lamp colours (LED colour index 1 to 9). Both lamps share one ON and one OFF picture.
    void setLowerLEDONColor(std::int32_t colindex);
    void setLowerLEDOFFColor(std::int32_t colindex);
    void setUpperLEDONColor(std::int32_t colindex);
    void setUpperLEDOFFColor(std::int32_t colindex);
    bool LowerState() const { return m_LowerState; }
    void setLowerState(bool value);
    bool UpperState() const { return m_UpperState; }
    void setUpperState(bool value);
    QString MeterCaption() const { return m_MeterCaption; }
    void setMeterCaption(const QString& value);
    QString MeterFormat() const { return m_MeterFormat; }
    void setMeterFormat(const QString& value);
    std::uint8_t MeterLower() const { return m_MeterLower; }
    void setMeterLower(std::uint8_t value);
    std::uint8_t MeterUpper() const { return m_MeterUpper; }
    void setMeterUpper(std::uint8_t value);
    std::uint8_t MeterMIN() const { return m_MeterMIN; }
    void setMeterMIN(std::uint8_t value);
    std::uint8_t MeterMAX() const { return m_MeterMAX; }
    void setMeterMAX(std::uint8_t value);
    std::uint8_t MeterValue() const { return m_MeterValue; }
    void setMeterValue(std::uint8_t value);

    // Drawing state, for inspection.
    const ChannelLayout& layout() const { return m_layout; }
    std::int16_t scheme() const { return m_scheme; }
    GreenZone greenZone() const { return m_greenZone; }
    bool flashTimerRunning() const { return tmrAlarmFlash.Enabled(); }
    LampImage* imgLower() const { return m_imgLower; }
    LampImage* imgUpper() const { return m_imgUpper; }

    // The 500 ms flash tick; public so that it can be driven directly.
    void tmrAlarmFlash_Timer();

protected:
    void UserControl_Paint() override;
    void UserControl_Resize() override;

private:
    float ValueToAngle(std::uint8_t value) const;
    POINTAPI P(double r, double a) const;
    void DrawMeter();
    void DrawScale();
    void DrawMeterFace();
    void BuildFacePath();
    void DrawScaleBand(COLORREF color, float a1, float a2);
    void DrawTicks();
    void DrawScaleLabels();
    void DrawNeedle(float a);
    void showLamp(LampImage* lamp, bool state);

    std::uint8_t m_MeterValue = 0;
    std::uint8_t m_MeterMIN = 0;
    std::uint8_t m_MeterMAX = 255;
    std::uint8_t m_MeterLower = 25;
    std::uint8_t m_MeterUpper = 230;
    GreenZone m_greenZone;
    float m_tickStep = 1;
    QString m_MeterCaption = QStringLiteral("Channel");
    QString m_MeterFormat = QStringLiteral("000");
    std::int32_t m_ActiveAlarm = 0;
    bool m_FlashLower = true;
    bool m_FlashUpper = true;
    bool m_Enabled = true;
    bool m_DrawEnable = true;
    bool m_LowerState = false;
    bool m_UpperState = false;
    std::int16_t m_scheme = 0;
    ChannelLayout m_layout;

    QImage m_imgON;
    QImage m_imgOFF;
    LampImage* m_imgLower;
    LampImage* m_imgUpper;
    VbTimer tmrAlarmFlash;
};
