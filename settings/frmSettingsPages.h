#pragma once
// What the files of the settings window share: the texts of its lists, its designed sizes and a
// few small builders. One source file per page holds that page's controls and handlers.

#include "core/LocationData.h"
#include "platform/Twips.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <utility>

namespace frmSettingsPages {
inline const QString kForm = QStringLiteral("Form");
inline const QString kObject = QStringLiteral("frmSettings");

inline constexpr const char* kTabText = "Tolerance/Delay,Labels,Notifications,Alarms,Admin,Connection,Logging";
inline constexpr const char* kEventText =
    "Disabled,Silence ON (CH1),Silence ON (CH2),Silence ON (CH1 AND CH2),Silence ON (CH1 OR CH2),"
    "Silence OFF (CH1),Silence OFF (CH2),Silence OFF (CH1 AND CH2),Silence OFF (CH1 OR CH2),"
    "Overload ON (CH1),Overload ON (CH2),Overload ON (CH1 AND CH2),Overload ON (CH1 OR CH2),"
    "Overload OFF (CH1),Overload OFF (CH2),Overload OFF (CH1 AND CH2),Overload OFF (CH1 OR CH2),"
    "External 1 ON,External 2 ON,External 1 AND 2 ON,External 1 OR 2 ON,"
    "External 1 OFF,External 2 OFF,External 1 AND 2 OFF,External 1 OR 2 OFF";
inline constexpr const char* kActionText =
    "No Action,Turn ON Custom 1,Turn OFF Custom 1,Turn ON Custom 2,Turn OFF Custom 2,"
    "Momentary: Relay 1,Momentary: Relay 2,Momentary: Relay 3,Momentary: Relay 4,Momentary: Relay 5,"
    "Momentary: Relay 6,Latch: Relay 1,Latch: Relay 2,Latch: Relay 3,Latch: Relay 4,Latch: Relay 5,"
    "Latch: Relay 6,Unlatch: Relay 1,Unlatch: Relay 2,Unlatch: Relay 3,Unlatch: Relay 4,"
    "Unlatch: Relay 5,Unlatch: Relay 6,Reset the Unit";
inline constexpr const char* kAlarmTypeText =
    "Silence CH1 ON,Silence CH2 ON,Silence CH1 AND CH2 ON,Silence CH1 OFF,Silence CH2 OFF,"
    "Silence CH1 AND CH2 OFF,Overload CH1 ON,Overload CH2 ON,Overload CH1 AND CH2 ON,Overload CH1 OFF,"
    "Overload CH2 OFF,Overload CH1 AND CH2 OFF,External 1 ON,External 2 ON,External 1 AND 2 ON,"
    "External 1 OFF,External 2 OFF,External 1 AND 2 OFF,Custom 1 ON,Custom 2 ON,Custom 1 AND 2 ON,"
    "Custom 1 OFF,Custom 2 OFF,Custom 1 AND 2 OFF,Disconnected";
inline constexpr const char* kScheduleText = "Disabled,Every hour,Every 3 hours,Every 12 hours,Every day,Every week,"
                                             "Every month,On reaching size limit";

// The window's designed layout, in twips. The tab row stands 60 from the top, tab 0 60 from the
// left. Two outlines start 60 from the left: the first around the page area, the second around the
// band below it (the enables, the firmware text and the buttons). The page area lies inside the
// first outline with a margin of 60 on each side; the client ends 60 below the second outline.
inline constexpr int kMarginTwips = 60;
inline constexpr int kTabTopTwips = 60;
inline constexpr int kPageOutlineTopTwips = 960;
inline constexpr int kPageOutlineHeightTwips = 5955;
inline constexpr int kBandOutlineTopTwips = 6900;
inline constexpr int kBandOutlineHeightTwips = 2055;
inline constexpr int kPageAreaTwips = kPageOutlineHeightTwips - 2 * kMarginTwips;
inline constexpr int kClientHeightTwips = kBandOutlineTopTwips + kBandOutlineHeightTwips + kMarginTwips;
static_assert(kPageAreaTwips == 5835 && kClientHeightTwips == 9015);

// Designed page heights in twips; only the Logging page is taller than the page area.
inline constexpr int kPageHeightTwips[7] = {5355, 5655, 5295, 3495, 1035, 795, 8235};

inline constexpr const char* kValueCaptions[8][2] = {
    {"Channel 1 tolerance value for silence (%)", "Channel 2 tolerance value for silence (%)"},
    {"Channel 1 tolerance value for overload (%)", "Channel 2 tolerance value for overload (%)"},
    {"Channel 1 silence alarm ON delay value", "Channel 2 silence alarm ON delay value"},
    {"Channel 1 silence alarm OFF delay value", "Channel 2 silence alarm OFF delay value"},
    {"Channel 1 overload alarm ON delay value", "Channel 2 overload alarm ON delay value"},
    {"Channel 1 overload alarm OFF delay value", "Channel 2 overload alarm OFF delay value"},
    {"External 1 alarm ON delay value", "External 2 alarm ON delay value"},
    {"External 1 alarm OFF delay value", "External 2 alarm OFF delay value"}};
inline constexpr const char* kValueBoxNames[8] = {"txtSilSet",         "txtOverSet",        "txtSilONAlarmDet",
                                                  "txtSilOFFAlarmDet", "txtOverONAlarmDet", "txtOverOFFAlarmDet",
                                                  "txtExtONAlarmDet",  "txtExtOFFAlarmDet"};
inline constexpr const char* kValueButtonNames[8] = {"cmdSilSubmit",      "cmdOverSubmit",     "cmdSilONAlarmDet",
                                                     "cmdSilOFFAlarmDet", "cmdOverONAlarmDet", "cmdOverOFFAlarmDet",
                                                     "cmdExtONAlarmDet",  "cmdExtOFFAlarmDet"};

inline constexpr const char* kLabelCaptions[17] = {"Unit name",
                                                   "Channel 1 name",
                                                   "Channel 2 name",
                                                   "Channel 1 relay 1 name",
                                                   "Channel 1 relay 2 name",
                                                   "Channel 1 relay 3 name",
                                                   "Channel 2 relay 1 name",
                                                   "Channel 2 relay 2 name",
                                                   "Channel 2 relay 3 name",
                                                   "Channel 1 silence name",
                                                   "Channel 2 silence name",
                                                   "Channel 1 overload name",
                                                   "Channel 2 overload name",
                                                   "Custom LED 1 name",
                                                   "Custom LED 2 name",
                                                   "External input 1 name",
                                                   "External input 2 name"};

inline constexpr const char* kAlarmEnableCaptions[6] = {"Enable CH1 silence alarms",  "Enable CH2 silence alarms",
                                                        "Enable CH1 overload alarms", "Enable CH2 overload alarms",
                                                        "Enable External 1 alarms",   "Enable External 2 alarms"};

inline constexpr const char* kSettingsFilter = "Kelvo Settings File (*.txt)|*.txt|All files (*.*)|*.*";

inline QStringList splitList(const char* text)
{
    return QString::fromLatin1(text).split(QLatin1Char(','));
}

inline QString removeQuotes(QString text)
{
    text.remove(QChar(34));
    text.remove(QChar(39));
    return text;
}

// Limits what can be typed into a box without cutting texts that the program itself writes.
inline void limitTyping(QLineEdit* box, int maxLength)
{
    box->setValidator(new QRegularExpressionValidator(
        QRegularExpression(QStringLiteral("^.{0,%1}$").arg(maxLength), QRegularExpression::DotMatchesEverythingOption),
        box));
}

// A drop-down list that tells before its list opens.
class DropDownCombo : public QComboBox {
public:
    using QComboBox::QComboBox;
    std::function<void()> onDropDown;
    void showPopup() override
    {
        if (onDropDown)
            onDropDown();
        QComboBox::showPopup();
    }
};

// The record field a name box edits.
inline QString& labelFieldOf(LocationData& rec, int index)
{
    switch (index) {
    case 0:
        return rec.UnitName;
    case 1:
    case 2:
        return rec.Channels[index - 1].Name;
    case 9:
    case 10:
        return rec.SilenceAlarms[index - 9].Name;
    case 11:
    case 12:
        return rec.OverloadAlarms[index - 11].Name;
    case 13:
    case 14:
        return rec.CustomLEDs[index - 13].Name;
    case 15:
    case 16:
        return rec.ExtInputs[index - 15].Name;
    default:
        return rec.UnitRelays.at(index - 3).Name;
    }
}

// Paints the outgoing page sliding out to the left and the incoming one following it, over the page
// area, while the real pages have already been switched underneath.
class SlideOverlay : public QWidget {
public:
    SlideOverlay(QWidget* parent, QPixmap from, QPixmap to)
        : QWidget(parent), m_from(std::move(from)), m_to(std::move(to))
    {
        setObjectName(QStringLiteral("pageSlide"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setGeometry(parent->rect());
    }
    void setOffset(int x)
    {
        m_x = x;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), palette().window());
        painter.drawPixmap(m_x, 0, m_from);
        painter.drawPixmap(m_x + m_from.width() / int(m_from.devicePixelRatio()) + twipsToPxX(60), 0, m_to);
    }

private:
    QPixmap m_from;
    QPixmap m_to;
    int m_x = 0;
};

inline QPushButton* submitButton(QWidget* parent, const QString& name)
{
    auto* b = new QPushButton(QStringLiteral("Submit"), parent);
    b->setObjectName(name);
    b->setEnabled(false);
    return b;
}

inline QLineEdit* lineEdit(QWidget* parent, const QString& name, const QString& text = QString())
{
    auto* e = new QLineEdit(text, parent);
    e->setObjectName(name);
    return e;
}

} // namespace frmSettingsPages
