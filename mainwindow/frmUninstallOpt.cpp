/*
 * Builds a fixed-size, always-on-top uninstall window whose four check boxes choose which user
 * files go, and deletes them when Proceed is pressed. The constructor lays out the controls in
 * twips and then calls Form_Load, which checks every box and enables only the first. chkDel_Click
 * ties boxes 1 to 3 to box 0, so while "all" is checked the others are checked and greyed.
 * cmdOK_Click reads the boxes, deletes from the data folder and the program folder, removes the
 * data folder if no files are left, and closes; WA_DeleteOnClose then frees the window.
 */
#include "mainwindow/frmUninstallOpt.h"

#include "core/FileHelpers.h"
#include "core/modMain.h"
#include "platform/Twips.h"
#include "platform/ProgramFolder.h"
#include "platform/widgets/UiSeams.h"
#include "platform/Wait.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPainter>
#include <QPushButton>

namespace {

// Deletes the ordinary files of a folder that match a pattern; folders and hidden files stay,
// and a file that cannot be deleted is skipped.
void deleteFiles(const QString& folder, const QString& pattern)
{
    const QDir dir(folder);
    // With the pattern "*" every ordinary file matches; subfolders are never listed, and without
    // QDir::Hidden neither are hidden files.
    const QStringList names = dir.entryList({pattern}, QDir::Files | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString& name : names)
        QFile::remove(dir.filePath(name));
}

// Draws the window icon, a light box with a bar above it and a red cross. Every coordinate is a
// fraction of size, so one drawing serves 48, 32 and 16 pixels.
QPixmap uninstallIcon(int size)
{
    QPixmap pm(size, size);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal s = size;
    p.setBrush(QColor(235, 235, 235));
    // The pen width scales with the icon: 2 pixels at 48, under 1 at 16.
    p.setPen(QPen(QColor(90, 90, 90), s / 24));
    p.drawRoundedRect(QRectF(s * 0.22, s * 0.25, s * 0.56, s * 0.68), s / 12, s / 12);
    p.drawRect(QRectF(s * 0.15, s * 0.14, s * 0.7, s * 0.1));
    p.setPen(QPen(QColor(200, 30, 30), s / 10, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(s * 0.36, s * 0.42), QPointF(s * 0.64, s * 0.78));
    p.drawLine(QPointF(s * 0.64, s * 0.42), QPointF(s * 0.36, s * 0.78));
    return pm;
}

} // namespace

frmUninstallOpt::frmUninstallOpt(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("frmUninstallOpt"));
    setAttribute(Qt::WA_DeleteOnClose);
    // Together with setFixedSize the hint keeps the window from being resized; the stay-on-top
    // flag is cleared again in closeEvent.
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowStaysOnTopHint);
    setFixedSize(twipsToPxX(4560), twipsToPxY(3450));
    setFont(QFont(QStringLiteral("Arial"), 8)); // the layout is measured for the classic 8-point dialog font
    // Every rectangle below is given in twips and converted by twipsRect, like the window size
    // above.
    auto place = [](QWidget* w, int l, int t, int wd, int h) { w->setGeometry(twipsRect(l, t, wd, h)); };

    imgUninstall = new QLabel(this);
    imgUninstall->setPixmap(uninstallIcon(48));
    place(imgUninstall, 180, 60, 720, 720);
    lblInfo = new QLabel(QStringLiteral("Please select what should be removed from the root data folder:"), this);
    lblInfo->setWordWrap(true);
    place(lblInfo, 1140, 180, 3015, 435);
    cmdView = new QPushButton(QStringLiteral("View contents of root \\Data\\ folder"), this);
    place(cmdView, 1140, 720, 3015, 435);
    connect(cmdView, &QPushButton::clicked, this, &frmUninstallOpt::cmdView_Click);

    struct Box {
        const char* caption;
        const char* tip;
        int left, top, width;
    };
    // Box 0 is the "all" choice; the other three sit further right (420 against 240) because they
    // are chosen one by one only when it is cleared.
    const Box boxes[4] = {
        {"Delete ALL user files in the \\Data\\ folder",
         "Check here to remove all user defined file.  WARNING: All data will be lost.", 240, 1380, 3615},
        {"Delete settings file (settings.ini)", "Delete ONLY program options (settings.ini)", 420, 1800, 3135},
        {"Delete all workspace files (*.wsw)", "Delete ONLY workspace files (*.wsw files)", 420, 2100, 3135},
        {"Delete log files (*.rtf, *.txt, *.htm, *.html)",
         "Delete ONLY log files in data folder (*.rtf, *.txt, *.htm, *.html)", 420, 2400, 3135},
    };
    for (int i = 0; i < 4; ++i) {
        chkDel[i] = new QCheckBox(QString::fromLatin1(boxes[i].caption), this);
        chkDel[i]->setToolTip(QString::fromLatin1(boxes[i].tip));
        place(chkDel[i], boxes[i].left, boxes[i].top, boxes[i].width, 255);
        // The lambda captures the index, so one handler serves all four boxes. clicked comes only
        // from the user or click(), not from setChecked, so Form_Load's setChecked calls do not
        // run chkDel_Click.
        connect(chkDel[i], &QCheckBox::clicked, this, [this, i] { chkDel_Click(i); });
    }
    cmdOK = new QPushButton(QStringLiteral("Proceed"), this);
    cmdOK->setToolTip(QStringLiteral("Finish uninstall"));
    place(cmdOK, 3180, 2880, 1215, 375);
    connect(cmdOK, &QPushButton::clicked, this, &frmUninstallOpt::cmdOK_Click);
    // Runs last because it sets chkDel, which must exist by then.
    Form_Load();
}

frmUninstallOpt* frmUninstallOpt::load()
{
    // No parent, so this is a top-level window; with WA_DeleteOnClose the returned pointer is
    // valid only until the window closes.
    auto* w = new frmUninstallOpt;
    w->show();
    w->raise();
    return w;
}

void frmUninstallOpt::Form_Load()
{
    setWindowTitle(QStringLiteral("Uninstall ") + g_AppTitleVersion);
    QIcon icon;
    for (int size : {48, 32, 16})
        icon.addPixmap(uninstallIcon(size));
    setWindowIcon(icon);
    // Matches the state chkDel_Click gives when box 0 is checked: everything checked, boxes 1 to 3
    // greyed.
    for (int i = 0; i < 4; ++i) {
        chkDel[i]->setChecked(true);
        chkDel[i]->setEnabled(i == 0);
    }
}

void frmUninstallOpt::chkDel_Click(int Index)
{
    // Only box 0 drives the others; a click on box 1, 2 or 3 changes that box alone.
    if (Index != 0)
        return;
    const bool all = chkDel[0]->isChecked();
    for (int i = 1; i < 4; ++i) {
        chkDel[i]->setChecked(all);
        // Checking "all" forces boxes 1 to 3 on and locks them. Clearing it also clears and
        // unlocks them, so each separate deletion must then be chosen.
        chkDel[i]->setEnabled(!all);
    }
}

void frmUninstallOpt::cmdOK_Click()
{
    // Disabled first, so a second click cannot start another pass while this one runs.
    cmdOK->setEnabled(false);
    const QString program = programFolder();
    const QString data = g_DataFolder;
    // "All" empties the data folder's ordinary files but leaves the program folder alone. Only the
    // separate choices reach the program folder, for Settings.ini and workspaces.
    if (chkDel[0]->isChecked()) {
        if (DirExists(data))
            deleteFiles(data, QStringLiteral("*"));
    } else {
        if (chkDel[1]->isChecked())
            QFile::remove(program + QStringLiteral("/Settings.ini"));
        if (chkDel[2]->isChecked()) {
            deleteFiles(program, QStringLiteral("*.wsw"));
            if (DirExists(data))
                deleteFiles(data, QStringLiteral("*.wsw"));
        }
        // Log files are removed from the data folder only.
        if (DirExists(data) && chkDel[3]->isChecked()) {
            for (const char* pattern : {"*.txt", "*.rtf", "*.htm", "*.html"})
                deleteFiles(data, QString::fromLatin1(pattern));
        }
    }
    Wait(500);
    // This test lists only files, hidden and system ones included, so a folder that holds nothing
    // but subfolders passes it; rmdir then fails and the folder stays.
    if (DirExists(data) && QDir(data).entryList(QDir::Files | QDir::Hidden | QDir::System).isEmpty())
        QDir().rmdir(data); // only an empty folder goes
    close();
}

void frmUninstallOpt::cmdView_Click()
{
    ui::shellOpen(g_DataFolder); // the desktop's file manager shows the folder
}

void frmUninstallOpt::closeEvent(QCloseEvent* event)
{
    setWindowFlag(Qt::WindowStaysOnTopHint, false);
    event->accept();
}
