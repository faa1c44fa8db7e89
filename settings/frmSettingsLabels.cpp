// The settings window: its labels page.
#include "settings/frmSettings.h"

#include "core/ErrorTrap.h"
#include "core/LocationData.h"
#include "core/modMain.h"
#include "settings/SettingsRules.h"
#include "settings/frmSettingsPages.h"
#include "unitlink/QueueEntry.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

using namespace frmSettingsPages;

// Lays out 17 rows on page[1], each with a caption, a name box and its own Submit button. Each
// row's index is captured, so all rows share the same handlers. The final row holds "Submit all",
// which starts disabled.
void frmSettings::buildLabelsPage()
{
    QWidget* p = page[1];
    auto* grid = new QGridLayout(p);
    grid->setContentsMargins(6, 3, 6, 3);
    grid->setVerticalSpacing(1);
    for (int i = 0; i < 17; ++i) {
        grid->addWidget(new QLabel(QString::fromLatin1(kLabelCaptions[i]), p), i, 0);
        txtLbl[i] = lineEdit(p, QStringLiteral("txtLbl_%1").arg(i));
        cmdLblSubmit[i] = submitButton(p, QStringLiteral("cmdLblSubmit_%1").arg(i));
        txtLbl[i]->setFixedHeight(19);
        cmdLblSubmit[i]->setFixedSize(80, 19);
        grid->addWidget(txtLbl[i], i, 1);
        grid->addWidget(cmdLblSubmit[i], i, 2);
        connect(txtLbl[i], &QLineEdit::textChanged, this, [this, i] { txtLbl_Change(i); });
        connect(txtLbl[i], &QLineEdit::editingFinished, this, [this, i] { txtLbl_Validate(i); });
        // Leaving the box strips quotes even when nothing was typed (a name as the unit reports it).
        txtLbl[i]->installEventFilter(this);
        connect(cmdLblSubmit[i], &QPushButton::clicked, this, [this, i] { cmdLblSubmit_Click(i); });
    }
    cmdLblSubmitAll = new QPushButton(QStringLiteral("Submit all labels"), p);
    cmdLblSubmitAll->setObjectName(QStringLiteral("cmdLblSubmitAll"));
    cmdLblSubmitAll->setEnabled(false);
    grid->addWidget(cmdLblSubmitAll, 17, 0, Qt::AlignLeft);
    connect(cmdLblSubmitAll, &QPushButton::clicked, this, [this] { cmdLblSubmitAll_Click(); });
}

// ---- unit and control names ---------------------------------------------------------------------

void frmSettings::txtLbl_Change(int index)
{
    // A row's Submit turns on only for non-empty text that differs from that label's stored field,
    // and only for an admin.
    if (!hostValid())
        return;
    const QString text = txtLbl[index]->text();
    cmdLblSubmit[index]->setEnabled(!text.isEmpty() && text != labelFieldOf(record(), index) && admin());
}

void frmSettings::txtLbl_Validate(int index)
{
    // Quotes are stripped when editing ends. The text is set only when it changed, so
    // txtLbl_Change does not run needlessly.
    const QString cleaned = removeQuotes(txtLbl[index]->text());
    if (cleaned != txtLbl[index]->text())
        txtLbl[index]->setText(cleaned);
}

void frmSettings::cmdLblSubmit_Click(int index)
{
    if (!hostValid() || !admin())
        return;
    // Stops silently when unitTakesText refuses the box.
    if (!unitTakesText(txtLbl[index], false))
        return;
    StepTrap trap(QStringLiteral("cmdLblSubmit_Click"), kForm, kObject);
    const QString name = txtLbl[index]->text();
    const QString query = QStringLiteral("newdata_sp=") + QueueEntry::encodeFreeText(name) + QStringLiteral("&cmd2_sp=")
                          + SettingsRules::labelCode(index);
    // The record is updated before queueing, so txtLbl_Change afterwards sees no difference and
    // keeps the button off.
    labelFieldOf(record(), index) = name;
    trap.step(40, [&] { queueCommand(query, QStringLiteral("label changed to ") + name); });
    cmdLblSubmit[index]->setEnabled(false);
}

void frmSettings::cmdLblSubmitAll_Click()
{
    if (!hostValid() || !admin())
        return;
    // One name the unit cannot take stops the whole job before anything is sent.
    for (QLineEdit* box : txtLbl) {
        if (!unitTakesText(box, false))
            return;
    }
    cmdLblSubmitAll->setEnabled(false);
    // The flag is raised before the 17 single-row submits. Each row goes through
    // cmdLblSubmit_Click, including rows whose text is unchanged.
    g_SubmitAllLabelsBusy = true;
    for (int i = 0; i < 17; ++i)
        cmdLblSubmit_Click(i);
}
