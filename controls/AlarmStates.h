#pragma once
// The nine programmable alarms of a unit: a column of lamps, each with a bold caption that is dark
// while the alarm is programmed and faint while it is not.
#include "controls/GdiControl.h"

#include <QRectF>
#include <QString>
#include <array>
#include <cstdint>

struct AlarmStatesLayout {
    std::int32_t W = 0, H = 0;    // pixels
    std::int16_t captionFont = 0; // pixels
    std::array<QRectF, 9> lamps;  // twips, as computed
};
AlarmStatesLayout alarmStatesLayout(std::int32_t widthTwips, std::int32_t heightTwips);

class AlarmStates : public GdiControl {
    Q_OBJECT
public:
    static constexpr int kAlarmCount = 9;
    explicit AlarmStates(QWidget* parent = nullptr);

    // Indexed properties: Index 0 to 8, anything else throws ControlError 9 and changes nothing.
    QString AlarmCaption(std::int16_t Index) const;
    void setAlarmCaption(std::int16_t Index, const QString& Caption);
    bool AlarmEnabled(std::int16_t Index) const;
    void setAlarmEnabled(std::int16_t Index, bool newvalue);
    bool AlarmState(std::int16_t Index) const;
    void setAlarmState(std::int16_t Index, bool newstate);
    // Lamp pictures by LED colour index 1 to 9.
    void setAlarmsONColor(std::int32_t colindex);
    void setAlarmsOFFColor(std::int32_t colindex);
    // The control's own enabled flag (grey panel when false); kept apart from QWidget's.
    bool Enabled() const { return m_Enabled; }
    void setEnabled(bool value);
    std::int16_t SchemeColor() const { return m_SchemeColor; }
    void setSchemeColor(std::uint8_t newval);

    LampImage* imgAlarm(int k) const { return m_imgAlarm.at(std::size_t(k)); }
    const AlarmStatesLayout& layout() const { return m_layout; }

protected:
    void UserControl_Paint() override;
    void UserControl_Resize() override;

private:
    void DrawAlarmStates();
    static void checkIndex(std::int16_t Index);

    struct Alarm {
        QString caption;
        bool state = false;
        bool enabled = false;
    };
    std::array<Alarm, kAlarmCount> m_alarms;
    std::array<LampImage*, kAlarmCount> m_imgAlarm{};
    bool m_Enabled = true;
    std::int16_t m_SchemeColor = 1;
    QImage m_imgON;
    QImage m_imgOFF;
    AlarmStatesLayout m_layout;
};
