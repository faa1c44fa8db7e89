// The settings window: its tolerance and delay page.
#include "settings/frmSettings.h"

#include "mainwindow/WindowHelpers.h"

#include "core/ErrorTrap.h"
#include "core/LocationData.h"
#include "core/StatusMessages.h"
#include "core/VbRuntime.h"
#include "core/modMain.h"
#include "settings/SettingsRules.h"
#include "settings/frmSettingsPages.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <cmath>

using namespace frmSettingsPages;

void frmSettings::buildTolerancePage()
{
    // Pointers to the eight member array pairs, indexed by row in the order of kValueBoxNames,
    // kValueButtonNames, kValueCaptions and the row cases of valueField. valueBox and valueButton
    // reach the controls through them.
    m_valueBoxes = {&txtSilSet,         &txtOverSet,         &txtSilONAlarmDet, &txtSilOFFAlarmDet,
                    &txtOverONAlarmDet, &txtOverOFFAlarmDet, &txtExtONAlarmDet, &txtExtOFFAlarmDet};
    m_valueButtons = {&cmdSilSubmit,      &cmdOverSubmit,      &cmdSilONAlarmDet, &cmdSilOFFAlarmDet,
                      &cmdOverONAlarmDet, &cmdOverOFFAlarmDet, &cmdExtONAlarmDet, &cmdExtOFFAlarmDet};
    // Page 0 is the first tab, "Tolerance/Delay".
    QWidget* p = page[0];
    auto* grid = new QGridLayout(p);
    grid->setContentsMargins(6, 4, 6, 4);
    grid->setVerticalSpacing(1);
    int line = 0;
    // Builds 16 grid lines: for each of the eight rows, channel or input 1 and then 2. Each line
    // has a caption, a box starting at "0" and a disabled Submit button, with names such as
    // "txtSilSet_1".
    for (int row = 0; row < 8; ++row) {
        for (int i = 0; i < 2; ++i) {
            grid->addWidget(new QLabel(QString::fromLatin1(kValueCaptions[row][i]), p), line, 0);
            QLineEdit* box = lineEdit(p, QStringLiteral("%1_%2").arg(QLatin1String(kValueBoxNames[row])).arg(i),
                                      QStringLiteral("0"));
            box->setFixedSize(50, 19);
            // Three characters are enough for the largest value, 255.
            limitTyping(box, 3);
            (*m_valueBoxes[row])[i] = box;
            QPushButton* button = submitButton(
                p, QStringLiteral("%1_%2").arg(QLatin1String(kValueButtonNames[row])).arg(i));
            button->setFixedSize(80, 19);
            (*m_valueButtons[row])[i] = button;
            grid->addWidget(box, line, 1);
            grid->addWidget(button, line, 2);
            // Typing re-checks that line's button, and pressing the button sends only that value.
            connect(box, &QLineEdit::textChanged, this, [this, row, i] { valueRow_Change(row, i); });
            connect(button, &QPushButton::clicked, this, [this, row, i] { valueRow_Submit(row, i); });
            ++line;
        }
    }
    cmdSetSubmitAll = new QPushButton(QStringLiteral("Submit all settings"), p);
    cmdSetSubmitAll->setObjectName(QStringLiteral("cmdSetSubmitAll"));
    cmdSetSubmitAll->setEnabled(false);
    grid->addWidget(cmdSetSubmitAll, line, 0, Qt::AlignLeft);
    connect(cmdSetSubmitAll, &QPushButton::clicked, this, [this] { cmdSetSubmitAll_Click(); });
}

// ---- tolerance, delay and enable commands -------------------------------------------------------

void frmSettings::chkAlarmMonEnabled_Click(int index)
{
    // Clicks while m_Displaying is set, or without a valid host or admin rights, neither change
    // the record nor send anything.
    if (m_Displaying || !hostValid() || !admin())
        return;
    StepTrap trap(QStringLiteral("chkAlarmMonEnabled_Click"), kForm, kObject);
    const bool on = chkAlarmMonEnabled[index]->isChecked();
    record().AlarmMonEnabled[index] = on;
    // "Enable CH1 silence alarms" becomes "CH1 silence alarms". Turning index 0 on queues
    // "param_sp=0&param2_sp=1&cmd_sp=a" with the comment "enable CH1 silence alarms".
    const QString caption = chkAlarmMonEnabled[index]->text().remove(QStringLiteral("Enable "));
    trap.step(20, [&] {
        queueCommand(QStringLiteral("param_sp=%1&param2_sp=%2&cmd_sp=a").arg(index).arg(on ? 1 : 0),
                     (on ? QStringLiteral("en") : QStringLiteral("dis")) + QStringLiteral("able ") + caption);
    });
}

void frmSettings::chkCHEnab_Click(int index)
{
    if (m_Displaying || !hostValid() || !admin())
        return;
    StepTrap trap(QStringLiteral("chkCHEnab_Click"), kForm, kObject);
    const bool on = chkCHEnab[index]->isChecked();
    // Turning channel 2 off queues "param_sp=1&param2_sp=0&cmd_sp=e" with the comment "disable
    // monitoring on channel 2".
    record().Channels[index].Enabled = on;
    trap.step(20, [&] {
        queueCommand(QStringLiteral("param_sp=%1&param2_sp=%2&cmd_sp=e").arg(index).arg(on ? 1 : 0),
                     (on ? QStringLiteral("en") : QStringLiteral("dis"))
                         + QStringLiteral("able monitoring on channel %1").arg(index + 1));
    });
}

QLineEdit* frmSettings::valueBox(int row, int index) const
{
    return (*m_valueBoxes.at(row)).at(index);
}

QPushButton* frmSettings::valueButton(int row, int index) const
{
    return (*m_valueButtons.at(row)).at(index);
}

// Returns a reference into the host's record, so callers can compare with it and assign to it. Row
// order matches m_valueBoxes, and any row past rowExtON falls to the external OFF delays.
quint8& frmSettings::valueField(int row, int index)
{
    LocationData& rec = record();
    switch (row) {
    case rowSilSet:
        return rec.SilenceAlarms[index].Limit;
    case rowOverSet:
        return rec.OverloadAlarms[index].Limit;
    case rowSilON:
        return rec.SilOnDelay[index];
    case rowSilOFF:
        return rec.SilOffDelay[index];
    case rowOverON:
        return rec.OverOnDelay[index];
    case rowOverOFF:
        return rec.OverOffDelay[index];
    case rowExtON:
        return rec.ExtOnDelay[index];
    default:
        return rec.ExtOffDelay[index];
    }
}

namespace {
int rowMaximum(int row)
{
    // The two limit rows are percentages up to 100. The delay rows go up to 255, the range of
    // quint8.
    return row <= frmSettings::rowOverSet ? 100 : 255;
}

QString valueComment(int row, int index, const QString& x)
{
    const int n = index + 1;
    switch (row) {
    case frmSettings::rowSilSet:
        return QStringLiteral("silence limit set to ") + x;
    case frmSettings::rowOverSet:
        return QStringLiteral("overload limit set to ") + x;
    case frmSettings::rowSilON:
        return QStringLiteral("CH%1 silence ON alarm delay set to ").arg(n) + x;
    case frmSettings::rowSilOFF:
        return QStringLiteral("CH%1 silence OFF alarm delay set to ").arg(n) + x;
    case frmSettings::rowOverON:
        return QStringLiteral("CH%1 overload ON alarm delay set to ").arg(n) + x;
    case frmSettings::rowOverOFF:
        return QStringLiteral("CH%1 overload OFF alarm delay set to ").arg(n) + x;
    case frmSettings::rowExtON:
        return QStringLiteral("External %1 ON alarm delay set to ").arg(n) + x;
    default:
        return QStringLiteral("External %1 OFF alarm delay set to ").arg(n) + x;
    }
}
} // namespace

// The button is on for non-numeric text, or for a whole number from 0 to the row maximum that
// differs from the stored value. It also needs admin rights. With 10 stored, "10" turns it off,
// "300" on a delay row turns it off, and "abc" turns it on.
void frmSettings::valueRow_Change(int row, int index)
{
    if (!hostValid())
        return;
    // A text that is no whole number leaves the button on, so that pressing it tells why.
    const std::optional<qint64> typed = boxWholeNumber(valueBox(row, index));
    const bool enable = (!typed || (*typed >= 0 && *typed <= rowMaximum(row) && *typed != valueField(row, index)))
                        && admin();
    valueButton(row, index)->setEnabled(enable);
}

void frmSettings::valueRow_Submit(int row, int index)
{
    if (!hostValid() || !admin())
        return;
    StepTrap trap(QString::fromLatin1(kValueButtonNames[row]) + QStringLiteral("_Click"), kForm, kObject);
    QLineEdit* box = valueBox(row, index);
    const std::optional<qint64> typed = boxWholeNumber(box);
    // Text that is not a whole number is refused with a message naming the box's caption.
    if (!typed) {
        refuseNumberBox(box, QString::fromLatin1(kValueCaptions[row][index]), this);
        return;
    }
    const double rounded = double(*typed);
    const QString comment = valueComment(row, index, SettingsRules::shortestNumber(rounded));
    // A value the unit cannot take is not stored and not sent, so the report never claims a change
    // that did not happen.
    if (!(rounded >= 0 && rounded <= rowMaximum(row))) {
        PrintMsg(m_HostPortIDx, comment + QStringLiteral(" not sent: value out of range"), false);
        return;
    }
    quint8& field = valueField(row, index);
    // The value has been checked to lie in 0..255, so the conversion keeps it exactly.
    field = quint8(rounded);
    // The command letter is 'a' plus the row, from 'a' to 'h'. Row 2, index 1 with value 30 gives
    // "param_sp=1&newdata_sp=30&cmd2_sp=c".
    const QString query =
        QStringLiteral("param_sp=%1&newdata_sp=%2&cmd2_sp=%3").arg(index).arg(field).arg(QChar(char16_t(u'a' + row)));
    trap.step(40, [&] { queueCommand(query, comment); });
    // The button stays off until the box's text changes again.
    valueButton(row, index)->setEnabled(false);
}

void frmSettings::cmdSetSubmitAll_Click()
{
    if (!hostValid() || !admin())
        return;
    // A box that holds no whole number stops the whole job before anything is sent.
    std::vector<NamedNumberBox> boxes;
    // All 16 boxes are collected with their captions, so the first one that fails can be named.
    for (int row = 0; row < 8; ++row) {
        for (int i = 0; i < 2; ++i)
            boxes.push_back({valueBox(row, i), QString::fromLatin1(kValueCaptions[row][i])});
    }
    if (const NamedNumberBox* refused = firstNotWholeNumber(boxes)) {
        refuseNumberBox(refused->box, refused->name, this);
        return;
    }
    // The button is disabled and g_SubmitAllSettingsBusy is set before the values go out.
    cmdSetSubmitAll->setEnabled(false);
    g_SubmitAllSettingsBusy = true;
    // Submits each value in row order. Values out of range are reported and skipped one by one
    // inside valueRow_Submit.
    for (int row = 0; row < 8; ++row) {
        for (int i = 0; i < 2; ++i)
            valueRow_Submit(row, i);
    }
}
