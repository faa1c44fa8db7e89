#include "mainwindow/frmAbout.h"

#include "core/FileHelpers.h"
#include "mainwindow/WindowHelpers.h"
#include "core/modMain.h"
#include "platform/Twips.h"
#include "mainwindow/UnitRows.h"

#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPushButton>

namespace {

// The tall picture strip along the left edge (65 x 316 pixels).
QPixmap pictureStrip()
{
    QPixmap pm(65, 316);
    QPainter p(&pm);
    QLinearGradient g(0, 0, 0, 316);
    g.setColorAt(0, QColor(30, 60, 140));
    g.setColorAt(1, QColor(150, 190, 250));
    p.fillRect(pm.rect(), g);
    p.setPen(QPen(QColor(255, 255, 255, 140), 2));
    for (int i = 0; i < 7; ++i) {
        // The line half-heights cycle through (i * 37) % 60. For i = 0, 1, 2, 3 they are 14, 51,
        // 28, 65, so the seven lines, 7 pixels apart from x = 12, vary around y = 160.
        const int h = 14 + (i * 37) % 60;
        p.drawLine(12 + i * 7, 160 - h, 12 + i * 7, 160 + h);
    }
    return pm;
}

} // namespace

QString frmAbout::legalCopyright()
{
    return QStringLiteral("Copyright (C) 2026 ") + QString::fromLatin1(kCompanyName);
}

QString frmAbout::fileDescription()
{
    return QStringLiteral("Watches and configures network-attached audio monitoring units.");
}

frmAbout::frmAbout(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmAbout"));
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    // The dialog cannot be resized; its 4380 x 4875 twips become pixels at the screen's current
    // conversion.
    setFixedSize(twipsToPxX(4380), twipsToPxY(4875));
    setFont(QFont(QStringLiteral("Arial"), 8)); // the layout is measured for the classic 8-point dialog font
    auto place = [](QWidget* w, int l, int t, int wd, int h) { w->setGeometry(twipsRect(l, t, wd, h)); };

    imgPic = new QLabel(this);
    imgPic->setPixmap(pictureStrip());
    imgPic->setScaledContents(true);
    // The 65 x 316 pixel strip is stretched to fill this 1005 x 4770 twip label.
    place(imgPic, 60, 60, 1005, 4770);
    lblTitle = new QLabel(this);
    lblTitle->setFont(QFont(QStringLiteral("Arial"), 13, QFont::Normal));
    lblTitle->setWordWrap(true);
    place(lblTitle, 1140, 60, 3135, 900);
    lblVersion = new QLabel(this);
    place(lblVersion, 1140, 1020, 3105, 525);
    lblCopyRight = new QLabel(this);
    place(lblCopyRight, 1140, 1620, 3105, 225);
    lblDescription = new QLabel(this);
    lblDescription->setWordWrap(true);
    lblDescription->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    place(lblDescription, 1140, 1980, 3105, 1170);
    cmdOK = new QPushButton(QStringLiteral("OK"), this);
    cmdOK->setDefault(true); // Enter closes; Esc closes through the dialog's cancel
    place(cmdOK, 3000, 4260, 1260, 465);
    connect(cmdOK, &QPushButton::clicked, this, &QDialog::accept);
    // Runs after every label exists, since Form_Load writes to each of them.
    Form_Load();
}

void frmAbout::Form_Load()
{
    const QString title = QString::fromLatin1(kProgramTitle);
    setWindowTitle(QStringLiteral("About ") + title);
    // This is applied after the children are created, so the labels take the colour while the OK
    // button keeps its own.
    SetFormBackColor(this, QColor(208, 224, 255));
    lblVersion->setText(title + QLatin1Char('\n') + QStringLiteral("Version ") + versionText());
    lblTitle->setText(title);
    lblCopyRight->setText(legalCopyright());
    lblDescription->setText(fileDescription());
}

void frmAbout::done(int result)
{
    // The dialog is closed first; only then is the main window raised and activated, and only if
    // it exists and is visible.
    QDialog::done(result);
    if (QWidget* main = mainWindowWidget(); main && main->isVisible()) {
        main->raise();
        main->activateWindow();
    }
}
