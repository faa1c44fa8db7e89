#include "mainwindow/frmMain.h"

#include "core/StatusMessages.h"
#include "platform/VbTimer.h"

#include <QHeaderView>
#include <QLabel>
#include <QPainter>
#include <QRadialGradient>
#include <QStatusBar>
#include <QTreeWidget>
#include <QVBoxLayout>

frmMain* frmMain::s_instance = nullptr;

namespace {

struct ColumnDef {
    const char* key;
    const char* caption;
};
constexpr ColumnDef kDisplayColumns[] = {
    {"host", "Host:Port"}, {"name", "Name"},   {"ch1", "CH1"},           {"ch2", "CH2"},
    {"cust", "Custom"},    {"ext", "External"}, {"relays", "Relay States"}, {"status", "Status"},
};

} // namespace

frmMain::frmMain(QWidget* parent) : QMainWindow(parent)
{
    s_instance = this;
    setObjectName(QStringLiteral("frmMain"));

    auto* central = new QWidget(this);
    auto* layout = new QVBoxLayout(central);
    lstDisplay = new QTreeWidget(central);
    lstDisplay->setObjectName(QStringLiteral("lstDisplay"));
    lstDisplay->setRootIsDecorated(false);
    lstDisplay->setColumnCount(int(std::size(kDisplayColumns)));
    auto* header = lstDisplay->headerItem();
    for (int i = 0; i < int(std::size(kDisplayColumns)); ++i) {
        header->setText(i, QString::fromLatin1(kDisplayColumns[i].caption));
        header->setData(i, Qt::UserRole, QString::fromLatin1(kDisplayColumns[i].key));
    }
    layout->addWidget(lstDisplay);

    lstLog = new QTreeWidget(central);
    lstLog->setObjectName(QStringLiteral("lstLog"));
    lstLog->setRootIsDecorated(false);
    lstLog->setColumnCount(3);
    const char* logKeys[] = {"time", "src", "msg"};
    const char* logCaptions[] = {"Time", "Source", "Message"};
    for (int i = 0; i < 3; ++i) {
        lstLog->headerItem()->setText(i, QString::fromLatin1(logCaptions[i]));
        lstLog->headerItem()->setData(i, Qt::UserRole, QString::fromLatin1(logKeys[i]));
    }
    layout->addWidget(lstLog);
    setCentralWidget(central);

    msgBarLog = new QLabel(this);
    msgBarQsize = new QLabel(this);
    statusBar()->addWidget(msgBarLog, 1);
    statusBar()->addPermanentWidget(msgBarQsize);

    tmrDownload = new VbTimer(this);

    setMessageTargets({msgBarLog, msgBarQsize, lstLog});
}

frmMain::~frmMain()
{
    if (s_instance == this) {
        s_instance = nullptr;
        setMessageTargets({});
    }
}

frmMain* frmMain::instance()
{
    return s_instance;
}

QIcon frmMain::statusIcon(const QString& key)
{
    // Round glossy 16x16 lamps, keyed by colour.
    QColor base = Qt::gray;
    if (key == QLatin1String("green"))
        base = QColor(0, 190, 0);
    else if (key == QLatin1String("yellow"))
        base = QColor(230, 210, 0);
    else if (key == QLatin1String("red"))
        base = QColor(220, 0, 0);
    QPixmap pm(16, 16);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    QRadialGradient g(QPointF(6, 5), 9);
    g.setColorAt(0, base.lighter(180));
    g.setColorAt(1, base.darker(130));
    p.setBrush(g);
    p.setPen(base.darker(200));
    p.drawEllipse(QRectF(1.5, 1.5, 13, 13));
    return QIcon(pm);
}

void frmMain::setRowIcon(QTreeWidgetItem* row, const QString& key)
{
    row->setIcon(0, statusIcon(key));
    row->setData(0, Qt::UserRole, key);
}
