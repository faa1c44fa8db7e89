// The settings window: its admin (passwords) page.
#include "settings/frmSettings.h"

#include "core/ErrorTrap.h"
#include "core/PendingChanges.h"
#include "settings/frmSettingsPages.h"
#include "unitlink/QueueEntry.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

using namespace frmSettingsPages;

// Builds the admin page as three rows: a caption, a masked password box and a Submit button. The
// row index i ties each box to its button and to its command code in cmdAdminSubmit_Click.
void frmSettings::buildAdminPage()
{
    QWidget* p = page[4];
    auto* grid = new QGridLayout(p);
    grid->setContentsMargins(6, 4, 6, 4);
    grid->setVerticalSpacing(1);
    const char* captions[3] = {"Admin PW", "Controller PW", "Reader PW"};
    for (int i = 0; i < 3; ++i) {
        grid->addWidget(new QLabel(QString::fromLatin1(captions[i]), p), i, 0);
        txtAdminSet[i] = lineEdit(p, QStringLiteral("txtAdminSet_%1").arg(i));
        txtAdminSet[i]->setEchoMode(QLineEdit::Password);
        cmdAdminSubmit[i] = submitButton(p, QStringLiteral("cmdAdminSubmit_%1").arg(i));
        grid->addWidget(txtAdminSet[i], i, 1);
        grid->addWidget(cmdAdminSubmit[i], i, 2);
        connect(txtAdminSet[i], &QLineEdit::textChanged, this, [this, i] { txtAdminSet_Change(i); });
        connect(cmdAdminSubmit[i], &QPushButton::clicked, this, [this, i] { cmdAdminSubmit_Click(i); });
    }
    grid->setColumnStretch(3, 1);
}

// Submit turns on only when the box holds more than 2 characters and the operator has admin
// access. Quotes are stripped from the text, and writing the cleaned text back fires textChanged,
// which runs this handler again.
void frmSettings::txtAdminSet_Change(int index)
{
    if (!hostValid())
        return;
    QLineEdit* box = txtAdminSet[index];
    cmdAdminSubmit[index]->setEnabled(box->text().size() > 2 && admin());
    const QString cleaned = removeQuotes(box->text());
    if (cleaned != box->text())
        box->setText(cleaned);
}

// Rows 0, 1 and 2 send codes u, v and w. For example, row 1 with "abc" queues "newdata_sp=" plus
// the encoded "abc" plus "&cmd2_sp=v". Refused text (unitTakesText) and failed number checks send
// nothing.
void frmSettings::cmdAdminSubmit_Click(int index)
{
    if (!hostValid() || !admin())
        return;
    if (!unitTakesText(txtAdminSet[index], true))
        return;
    StepTrap trap(QStringLiteral("cmdAdminSubmit_Click"), kForm, kObject);
    const QString password = txtAdminSet[index]->text();
    const QString codes[3] = {QStringLiteral("u"), QStringLiteral("v"), QStringLiteral("w")};
    const QString query = QStringLiteral("newdata_sp=") + QueueEntry::encodeFreeText(password)
                          + QStringLiteral("&cmd2_sp=") + codes[index];
    trap.step(20, [&] { queueCommand(query, QStringLiteral("password submitted")); });
    // Only the administrator password is the program's own; it takes over with its command's answer.
    if (index == 0)
        trap.step(30, [&] { PendingChanges::setAccessPassword(m_HostPortIDx, query, password); });
    // Submit stays off until the next edit of the box turns it back on through txtAdminSet_Change.
    cmdAdminSubmit[index]->setEnabled(false);
}
