#pragma once
// One indicator lamp with its caption on a coloured panel.
#include "controls/GdiControl.h"

#include <QRectF>
#include <QString>
#include <cstdint>

struct LEDLayout {
    std::int32_t W = 0, H = 0;    // pixels
    std::int16_t captionFont = 0; // pixels
    QRectF lamp;                  // twips, as computed (before snapping to pixels)
};
LEDLayout ledLayout(std::int32_t widthTwips, std::int32_t heightTwips);

class LED : public GdiControl {
    Q_OBJECT
public:
    explicit LED(QWidget* parent = nullptr);

    QString Caption() const { return m_Caption; }
    void setCaption(const QString& value);
    bool State() const { return m_State; }
    void setState(bool value);
    // The control's own enabled flag (grey panel when false); kept apart from QWidget's.
    bool Enabled() const { return m_Enabled; }
    void setEnabled(bool value);
    // Lamp pictures by LED colour index 1 to 9.
    void setLEDONColor(std::int32_t colindex);
    void setLEDOFFColor(std::int32_t colindex);
    std::int16_t SchemeColor() const { return m_SchemeColor; }
    void setSchemeColor(std::uint8_t newval);

    LampImage* imgLed() const { return m_imgLed; }
    const LEDLayout& layout() const { return m_layout; }

protected:
    void UserControl_Paint() override;
    void UserControl_Resize() override;

private:
    void DrawLED();
    void showLamp();

    QString m_Caption = QStringLiteral("State");
    bool m_State = false;
    bool m_Enabled = true;
    std::int16_t m_SchemeColor = 1;
    QImage m_imgON;
    QImage m_imgOFF;
    LampImage* m_imgLed;
    LEDLayout m_layout;
};
