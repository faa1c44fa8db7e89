// The settings window: its alarm sequences page.
#include "settings/frmSettings.h"

#include "mainwindow/WindowHelpers.h"

#include "core/ErrorTrap.h"
#include "core/LocationData.h"
#include "core/StatusMessages.h"
#include "core/VbRuntime.h"
#include "core/modMain.h"
#include "platform/VbError.h"
#include "settings/SettingsRules.h"
#include "settings/frmSettingsPages.h"
#include "unitlink/QueueEntry.h"

#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

using namespace frmSettingsPages;

// Builds the alarms page: the sequence chooser, the label, the event, three action and pause rows,
// the repeat box and two submit buttons. Every control that makes up a sequence reruns
// sequenceControl_Change, so Submit follows the difference from the stored record. "Submit all
// sequences" starts disabled here.
void frmSettings::buildAlarmsPage()
{
    QWidget* p = page[3];
    auto* grid = new QGridLayout(p);
    grid->setContentsMargins(6, 4, 6, 4);
    auto* seq = new DropDownCombo(p);
    // Dropping the list down with Submit on sends the shown sequence first. Otherwise cmbSeq_Click
    // would overwrite the unsent edits with the record of the newly chosen sequence.
    seq->onDropDown = [this] { cmbSeq_DropDown(); };
    cmbSeq = seq;
    cmbSeq->setObjectName(QStringLiteral("cmbSeq"));
    txtAlarmLabel = lineEdit(p, QStringLiteral("txtAlarmLabel"));
    grid->addWidget(new QLabel(QStringLiteral("Alarm #"), p), 0, 0);
    grid->addWidget(cmbSeq, 0, 1);
    grid->addWidget(new QLabel(QStringLiteral("Label:"), p), 0, 2);
    grid->addWidget(txtAlarmLabel, 0, 3);
    cmbEvent = new QComboBox(p);
    cmbEvent->setObjectName(QStringLiteral("cmbEvent"));
    grid->addWidget(new QLabel(QStringLiteral("Event:"), p), 1, 0);
    grid->addWidget(cmbEvent, 1, 1, 1, 3);
    for (int i = 0; i < 3; ++i) {
        cmbAction[i] = new QComboBox(p);
        cmbAction[i]->setObjectName(QStringLiteral("cmbAction_%1").arg(i));
        txtPause[i] = lineEdit(p, QStringLiteral("txtPause_%1").arg(i), QStringLiteral("0"));
        grid->addWidget(new QLabel(QStringLiteral("Action:"), p), 2 + i, 0);
        grid->addWidget(cmbAction[i], 2 + i, 1);
        grid->addWidget(new QLabel(QStringLiteral("Pause:"), p), 2 + i, 2);
        grid->addWidget(txtPause[i], 2 + i, 3);
        connect(cmbAction[i], &QComboBox::currentIndexChanged, this, [this] { sequenceControl_Change(); });
        connect(txtPause[i], &QLineEdit::textChanged, this, [this, i] { txtPause_Change(i); });
    }
    txtRepDelay = lineEdit(p, QStringLiteral("txtRepDelay"), QStringLiteral("0"));
    grid->addWidget(new QLabel(QStringLiteral("Repeat (5 second resolution):"), p), 5, 0, 1, 2);
    grid->addWidget(txtRepDelay, 5, 3);
    cmdSeqSubmitAll = new QPushButton(QStringLiteral("Submit all sequences"), p);
    cmdSeqSubmitAll->setObjectName(QStringLiteral("cmdSeqSubmitAll"));
    cmdSeqSubmitAll->setEnabled(false);
    cmdSeqSubmit = submitButton(p, QStringLiteral("cmdSeqSubmit"));
    grid->addWidget(cmdSeqSubmitAll, 6, 0, 1, 2, Qt::AlignLeft);
    grid->addWidget(cmdSeqSubmit, 6, 3, Qt::AlignRight);
    grid->setRowStretch(7, 1);
    // Choosing a sequence k loads Sequence[k] and AlarmLabel[k] of the unit record into the
    // controls.
    connect(cmbSeq, &QComboBox::currentIndexChanged, this, [this] { cmbSeq_Click(); });
    connect(cmbEvent, &QComboBox::currentIndexChanged, this, [this] { sequenceControl_Change(); });
    connect(txtRepDelay, &QLineEdit::textChanged, this, [this] { txtRepDelay_Change(); });
    connect(txtAlarmLabel, &QLineEdit::textChanged, this, [this] { txtAlarmLabel_Change(); });
    connect(cmdSeqSubmit, &QPushButton::clicked, this, [this] { cmdSeqSubmit_Click(); });
    connect(cmdSeqSubmitAll, &QPushButton::clicked, this, [this] { cmdSeqSubmitAll_Click(); });
}

// ---- alarm sequences ----------------------------------------------------------------------------

QString frmSettings::ConstructSequence() const
{
    // The combo positions give the event and the actions. A pause or repeat box that holds no
    // whole number counts as 0 before pauseFromNumber or repeatFromNumber converts it.
    SettingsRules::Sequence s;
    s.event = cmbEvent->currentIndex();
    for (int i = 0; i < 3; ++i) {
        s.action[i] = cmbAction[i]->currentIndex();
        s.pause[i] = SettingsRules::pauseFromNumber(double(boxWholeNumber(txtPause[i]).value_or(0)));
    }
    s.repeat = SettingsRules::repeatFromNumber(double(boxWholeNumber(txtRepDelay).value_or(0)));
    return SettingsRules::constructSequence(s);
}

// Text that parseSequence rejects leaves every control untouched. A value outside a list's range
// raises error 380 inside the trap step numbered 10 (event) or 20 to 22 (actions). Each
// setCurrentIndex or setText here fires the change handlers, which recompute the Submit state.
void frmSettings::ParseSequence(const QString& text)
{
    StepTrap trap(QStringLiteral("ParseSequence"), kForm, kObject);
    const auto s = SettingsRules::parseSequence(text);
    if (!s)
        return;
    auto select = [&](QComboBox* list, int value, int line) {
        trap.step(line, [&] {
            if (value < 0 || value >= list->count())
                throw VbError(380);
            list->setCurrentIndex(value);
        });
    };
    select(cmbEvent, s->event, 10);
    for (int i = 0; i < 3; ++i) {
        select(cmbAction[i], s->action[i], 20 + i);
        txtPause[i]->setText(QString::number(s->pause[i]));
    }
    txtRepDelay->setText(QString::number(s->repeat));
}

namespace {

// The number boxes of an alarm sequence, in the order they are checked.
std::vector<NamedNumberBox> sequenceNumberBoxes(const frmSettings& w)
{
    // The order sets which box is reported when several are bad: pauses 1 to 3, then repeat.
    std::vector<NamedNumberBox> boxes;
    for (int i = 0; i < 3; ++i)
        boxes.push_back({w.txtPause[i], QStringLiteral("Pause (action %1)").arg(i + 1)});
    boxes.push_back({w.txtRepDelay, QStringLiteral("Repeat (5 second resolution)")});
    return boxes;
}

} // namespace

// Only the first bad box is refused and named. The caller then sends nothing.
bool frmSettings::sequenceBoxRefused()
{
    const std::vector<NamedNumberBox> boxes = sequenceNumberBoxes(*this);
    const NamedNumberBox* refused = firstNotWholeNumber(boxes);
    if (refused)
        refuseNumberBox(refused->box, refused->name, this);
    return refused != nullptr;
}

void frmSettings::cmbSeq_Click()
{
    // A negative index means no sequence is chosen, so there is no record entry to compare against
    // or load.
    if (!hostValid() || cmbSeq->currentIndex() < 0)
        return;
    const int k = cmbSeq->currentIndex();
    ParseSequence(record().Sequence[k]);
    txtAlarmLabel->setText(record().AlarmLabel[k]);
}

void frmSettings::sequenceControl_Change()
{
    if (!hostValid() || cmbSeq->currentIndex() < 0)
        return;
    // A box that holds no whole number leaves Submit on, so that pressing it tells which and why.
    const bool notNumber = firstNotWholeNumber(sequenceNumberBoxes(*this)) != nullptr;
    // Submit is on, for an admin, when some box is not a whole number or when the constructed text
    // differs from the stored Sequence[k]. If all boxes are numbers and the texts match, it stays
    // off.
    cmdSeqSubmit->setEnabled((notNumber || ConstructSequence() != record().Sequence[cmbSeq->currentIndex()])
                             && admin());
}

void frmSettings::txtPause_Change(int index)
{
    if (!hostValid())
        return;
    sequenceControl_Change();
    // A pause above kMaxPause is replaced by kMaxPause. The setText re-enters this handler, which
    // then finds the maximum itself and leaves it.
    if (const std::optional<qint64> pause = boxWholeNumber(txtPause[index]); pause && *pause > SettingsRules::kMaxPause)
        txtPause[index]->setText(QString::number(SettingsRules::kMaxPause));
}

void frmSettings::txtRepDelay_Change()
{
    if (!hostValid())
        return;
    sequenceControl_Change();
    if (const std::optional<qint64> repeat = boxWholeNumber(txtRepDelay); repeat && *repeat > SettingsRules::kMaxRepeat)
        txtRepDelay->setText(QString::number(SettingsRules::kMaxRepeat));
}

void frmSettings::txtAlarmLabel_Change()
{
    if (!hostValid() || cmbSeq->currentIndex() < 0)
        return;
    // The label alone decides Submit here, whatever the sequence controls would give.
    cmdSeqSubmit->setEnabled(txtAlarmLabel->text() != record().AlarmLabel[cmbSeq->currentIndex()] && admin());
}

void frmSettings::queueSequence(int k, const QString& sequence)
{
    // param_sp=0 marks a sequence and param_sp=1 marks a label. cmd3_sp carries the zero-based k
    // while the message counts from 1. For example, k=2 sends "cmd3_sp=2" and prints "alarm
    // sequence #3 submitted".
    queueCommand(QStringLiteral("newdata_sp=") + QueueEntry::encodeFreeText(sequence)
                     + QStringLiteral("&param_sp=0&cmd3_sp=") + QString::number(k),
                 QStringLiteral("alarm sequence #%1 submitted").arg(k + 1));
}

void frmSettings::queueAlarmLabel(int k, const QString& label)
{
    queueCommand(QStringLiteral("newdata_sp=") + QueueEntry::encodeFreeText(label)
                     + QStringLiteral("&param_sp=1&cmd3_sp=") + QString::number(k),
                 QStringLiteral("alarm label #%1 submitted").arg(k + 1));
}

void frmSettings::cmdSeqSubmit_Click()
{
    if (!hostValid() || !admin() || cmbSeq->currentIndex() < 0)
        return;
    if (!unitTakesText(txtAlarmLabel, false))
        return;
    if (sequenceBoxRefused())
        return;
    StepTrap trap(QStringLiteral("cmdSeqSubmit_Click"), kForm, kObject);
    const int k = cmbSeq->currentIndex();
    // The record takes the new text before it is queued, so a later comparison in
    // sequenceControl_Change sees it as already stored. The sequence and the label are both sent,
    // whichever of them changed.
    record().Sequence[k] = ConstructSequence();
    trap.step(20, [&] { queueSequence(k, record().Sequence[k]); });
    cmdSeqSubmit->setEnabled(false);
    record().AlarmLabel[k] = txtAlarmLabel->text();
    trap.step(50, [&] { queueAlarmLabel(k, record().AlarmLabel[k]); });
    cmdSeqSubmit->setEnabled(false);
}

void frmSettings::cmdSeqSubmitAll_Click()
{
    if (!hostValid() || !admin())
        return;
    if (!unitTakesText(txtAlarmLabel, false))
        return;
    if (sequenceBoxRefused())
        return;
    StepTrap trap(QStringLiteral("cmdSeqSubmitAll_Click"), kForm, kObject);
    cmdSeqSubmitAll->setEnabled(false);
    // The flag is set here and not cleared in this method.
    g_SubmitAllSequencesBusy = true;
    // The shown sequence goes out from the controls through the single Submit, which also writes
    // it into the record.
    cmdSeqSubmit_Click();
    // When no sequence is shown, the index is -1, so all nine are sent from the record. Otherwise
    // the shown one is skipped as already sent.
    const int shown = cmbSeq->currentIndex();
    for (int k = 0; k < 9; ++k) {
        if (k == shown)
            continue;
        const LocationData& rec = record();
        // A stored text that is no sequence (the alarm page never read, say) would program garbage.
        if (SettingsRules::isValidSequence(rec.Sequence[k]))
            trap.step(30, [&] { queueSequence(k, rec.Sequence[k]); });
        else
            PrintMsg(m_HostPortIDx, QStringLiteral("alarm sequence #%1 not sent: no valid sequence stored").arg(k + 1),
                     false);
        // Labels are queued for every skipped-over sequence, including those whose stored sequence
        // text was not sent.
        trap.step(40, [&] { queueAlarmLabel(k, record().AlarmLabel[k]); });
    }
}

void frmSettings::cmbSeq_DropDown()
{
    if (cmdSeqSubmit->isEnabled())
        cmdSeqSubmit_Click();
}
