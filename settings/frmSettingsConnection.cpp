// The settings window: its connection (address) page.
#include "settings/frmSettings.h"

#include "mainwindow/WindowHelpers.h"

#include "core/ErrorTrap.h"
#include "core/LocationData.h"
#include "core/PendingChanges.h"
#include "core/StatusMessages.h"
#include "core/VbRuntime.h"
#include "settings/SettingsRules.h"
#include "settings/frmSettingsPages.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStringList>

#include <array>
#include <optional>

using namespace frmSettingsPages;

// Builds the address row on page[5]: the static check box, four fixed-width octet boxes, the
// Submit button, and a red notice below that spans all seven columns. Every octet box feeds the
// same txtStatIP_Change handler. Toggling the check box runs chkStatIP_Click.
void frmSettings::buildConnectionPage()
{
    QWidget* p = page[5];
    auto* grid = new QGridLayout(p);
    grid->setContentsMargins(6, 4, 6, 4);
    grid->setVerticalSpacing(1);
    chkStatIP = new QCheckBox(QStringLiteral("Enable Static IP"), p);
    chkStatIP->setObjectName(QStringLiteral("chkStatIP"));
    grid->addWidget(chkStatIP, 0, 0);
    grid->addWidget(new QLabel(QStringLiteral("IP Address:"), p), 0, 1);
    for (int i = 0; i < 4; ++i) {
        txtStatIP[i] = lineEdit(p, QStringLiteral("txtStatIP_%1").arg(i), QStringLiteral("0"));
        txtStatIP[i]->setFixedWidth(40);
        grid->addWidget(txtStatIP[i], 0, 2 + i);
        // All four boxes share one handler because it always compares the whole address, not the
        // single box that changed.
        connect(txtStatIP[i], &QLineEdit::textChanged, this, [this] { txtStatIP_Change(); });
    }
    cmdIPSubmit = submitButton(p, QStringLiteral("cmdIPSubmit"));
    grid->addWidget(cmdIPSubmit, 0, 6);
    lblUpdateIP = new QLabel(QStringLiteral("Updating IP address.  Will attempt to reconnect automatically..."), p);
    lblUpdateIP->setObjectName(QStringLiteral("lblUpdateIP"));
    lblUpdateIP->setStyleSheet(QStringLiteral("color: red;"));
    // Stays hidden until cmdIPSubmit_Click sends a static address.
    lblUpdateIP->hide();
    grid->addWidget(lblUpdateIP, 1, 0, 1, 7);
    // Column 7 takes all spare width, so the fixed-width boxes and the button stay packed at the
    // left.
    grid->setColumnStretch(7, 1);
    connect(chkStatIP, &QCheckBox::toggled, this, [this] { chkStatIP_Click(); });
    connect(cmdIPSubmit, &QPushButton::clicked, this, [this] { cmdIPSubmit_Click(); });
}

// True only when each of the four boxes reads as a whole number from 0 to 255. For example, 192,
// 168, 1 and 256 fails on the last box.
bool frmSettings::octetsValid() const
{
    for (QLineEdit* box : txtStatIP) {
        const std::optional<qint64> v = boxWholeNumber(box);
        if (!v || !(*v >= 0 && *v < 256))
            return false;
    }
    return true;
}

// True when at least one box holds text that boxWholeNumber cannot read as a whole number.
bool frmSettings::octetNotNumber() const
{
    return std::any_of(txtStatIP.begin(), txtStatIP.end(), [](QLineEdit* box) { return !boxWholeNumber(box); });
}

void frmSettings::chkStatIP_Click()
{
    if (!hostValid())
        return;
    // This compares only the check state with the stored record; the octet text is judged
    // separately below.
    const bool differs = chkStatIP->isChecked() != record().StaticIP;
    // A static address is only offered with four valid octets in the boxes (or with text that is no
    // whole number, which Submit then refuses, telling which box and why).
    const bool addressOk = !chkStatIP->isChecked() || octetsValid() || octetNotNumber();
    // Submit needs three things at once: a changed mode, an acceptable address, and admin rights.
    // Unchecking the box, which picks a dynamic address, never depends on the octets.
    cmdIPSubmit->setEnabled(differs && addressOk && admin());
}

void frmSettings::txtStatIP_Change()
{
    if (!hostValid())
        return;
    StepTrap trap(QStringLiteral("txtStatIP_Change"), kForm, kObject);
    const LocationData& rec = record();
    QStringList stored, shown;
    for (int i = 0; i < 4; ++i) {
        stored << QString::number(rec.IPAddress[i]);
        shown << txtStatIP[i]->text();
    }
    const bool differs = chkStatIP->isChecked() != rec.StaticIP
                         || shown.join(QLatin1Char('.')) != stored.join(QLatin1Char('.'));
    // Text that is no whole number leaves Submit on, so that pressing it tells which box and why.
    cmdIPSubmit->setEnabled((octetsValid() || octetNotNumber()) && differs && admin());
}

// Reads the four octets and stops at the first box that is not a number or is out of range. A
// static address must also pass usableStaticAddress. Only then is the record updated, the command
// queued and, for a static address, the address change recorded.
void frmSettings::cmdIPSubmit_Click()
{
    if (!hostValid() || !admin())
        return;
    StepTrap trap(QStringLiteral("cmdIPSubmit_Click"), kForm, kObject);
    const bool isStatic = chkStatIP->isChecked();
    std::array<quint8, 4> octets{};
    for (int i = 0; i < 4; ++i) {
        const std::optional<qint64> typed = boxWholeNumber(txtStatIP[i]);
        if (!typed) {
            refuseNumberBox(txtStatIP[i], QStringLiteral("IP Address, octet %1").arg(i + 1), this);
            return;
        }
        const auto octet = SettingsRules::octetValue(double(*typed));
        if (!octet) {
            // Sending the stored octet instead would program an address nobody typed.
            PrintMsg(m_HostPortIDx,
                     QStringLiteral("IP address not sent: octet %1 is not a number from 0 to 255").arg(i + 1), false);
            return;
        }
        octets[i] = *octet;
    }
    // A dynamic request still sends the typed octets, but only a static one must be a usable
    // address.
    if (isStatic && !SettingsRules::usableStaticAddress(octets)) {
        PrintMsg(m_HostPortIDx, QStringLiteral("IP address not sent: not a usable static address"), false);
        return;
    }
    // The record is written before the command is queued, so later change handlers compare against
    // what was sent.
    LocationData& rec = record();
    rec.IPAddress = octets;
    rec.StaticIP = isStatic;
    const QString digits = SettingsRules::ipDigits(octets);
    // The mode flag follows the digits directly: "0" for static, "1" for dynamic.
    const QString query = QStringLiteral("newdata_sp=") + digits
                          + (isStatic ? QStringLiteral("0") : QStringLiteral("1")) + QStringLiteral("&cmd2_sp=s");
    const QString comment = QStringLiteral("IP is ")
                            + (isStatic ? QStringLiteral("static and set to ") + digits : QStringLiteral("dynamic"));
    trap.step(30, [&] { queueCommand(query, comment); });
    if (isStatic) {
        const QString port = m_HostPortIDx.mid(m_HostPortIDx.lastIndexOf(QLatin1Char(':')) + 1);
        const QString newKey =
            QStringLiteral("%1.%2.%3.%4:").arg(octets[0]).arg(octets[1]).arg(octets[2]).arg(octets[3]) + port;
        trap.step(40, [&] { PendingChanges::setAddressChange(m_HostPortIDx, query, newKey); });
        lblUpdateIP->show();
    }
    // Stays off until another edit differs from the freshly stored record.
    cmdIPSubmit->setEnabled(false);
}
