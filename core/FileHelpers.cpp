#include "core/FileHelpers.h"

#include "core/ErrorTrap.h"
#include "core/VbRuntime.h"
#include "platform/UiSeams.h"

#include <QApplication>
#include <QCheckBox>
#include <QColor>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QRadioButton>
#include <QRegularExpression>
#include <QTreeWidget>

#include <cmath>
#include <sys/stat.h>

namespace {

QChar separatorOf(const QString& path)
{
    return path.contains(QLatin1Char('\\')) ? QLatin1Char('\\') : QLatin1Char('/');
}

// "C:\data\" style: the text up to and including the last separator.
qsizetype lastSeparator(const QString& path)
{
    return path.lastIndexOf(separatorOf(path));
}

// "A number as a whole" in the workstation's number format: blanks around it, a sign, digits with
// or without group separators, a decimal separator and fraction, an exponent.
bool isWholeNumber(const QString& text)
{
    const QLocale locale = QLocale::system();
    const QString group = QRegularExpression::escape(locale.groupSeparator());
    const QString point = QRegularExpression::escape(locale.decimalPoint());
    const QRegularExpression re(QStringLiteral("^\\s*[+-]?\\s*(?=[0-9]|") + point + QStringLiteral("[0-9])[0-9]*(?:")
                                + group + QStringLiteral("[0-9]*)*(?:") + point
                                + QStringLiteral("[0-9]*)?(?:[eEdD][+-]?[0-9]+)?\\s*$"));
    return re.match(text).hasMatch();
}

} // namespace

bool FileExists(const QString& path)
{
    if (path.isEmpty())
        return false;
    const QFileInfo info(path);
    return info.exists() && !info.isDir();
}

bool DirExists(const QString& path)
{
    return !path.isEmpty() && QFileInfo(path).isDir();
}

bool CreateEmptyFile(const QString& path)
{
    if (path.isEmpty())
        return false;
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    file.close();
    return true;
}

QString GetFileName(const QString& path, quint8 part)
{
    const QString name = path.mid(lastSeparator(path) + 1);
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    switch (part) {
    case 1:
        return dot < 0 ? name : name.left(dot);
    case 2:
        return dot < 0 ? QString() : name.mid(dot + 1);
    default:
        return name;
    }
}

QString GetFilePath(const QString& path)
{
    const qsizetype sep = lastSeparator(path);
    return sep < 0 ? QString() : path.left(sep + 1);
}

QString localLogFilePath(const QString& path, const QString& dataFolder)
{
    if (path.isEmpty() || QDir::isAbsolutePath(path))
        return path;
    const qsizetype cut = std::max(path.lastIndexOf(QLatin1Char('\\')), path.lastIndexOf(QLatin1Char('/')));
    const QString name = path.mid(cut + 1);
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return QString();
    return dataFolder + QLatin1Char('/') + name;
}

QString MakeValidFileName(const QString& path)
{
    // The whole text is one bare name: separators anywhere in it are replaced as well, so no text
    // (a unit key read from a workspace, say) can place a file outside the folder it is meant for.
    static const QString forbidden = QStringLiteral("/\\:*?\"<>|");
    QString name = path;
    for (QChar& c : name) {
        if (forbidden.contains(c) || c.unicode() < 0x20 || c.unicode() == 0x7F)
            c = QLatin1Char('_');
    }
    return name;
}

QString GetNextAvailFile(const QString& path, bool nameOnly)
{
    StepTrap trap(QStringLiteral("GetNextAvailFile"), QStringLiteral("Module"), QStringLiteral("modMain"));
    QString folder, base, extension;
    trap.step(20, [&] { folder = GetFilePath(path); });
    trap.step(30, [&] { base = GetFileName(path, 1); });
    trap.step(40, [&] { extension = GetFileName(path, 2); });
    const QString dotExt = extension.isEmpty() ? QString() : QLatin1Char('.') + extension;
    QString candidate = base + dotExt;
    // Counting goes on past any limit: the result is never a name that is already taken, by a file
    // or by anything else.
    for (qint64 n = 1; QFileInfo::exists(folder + candidate); ++n)
        candidate = base + QStringLiteral(" (") + QString::number(n) + QLatin1Char(')') + dotExt;
    return nameOnly ? candidate : folder + candidate;
}

QDateTime GetFileWriteDate(const QString& path)
{
    struct stat st {};
    // Read by stat: the time is there even when the file cannot be opened.
    if (path.isEmpty() || ::stat(QFile::encodeName(path).constData(), &st) != 0)
        return QDateTime();
    constexpr qint64 kEpochIn1601Seconds = 11644473600;
    const qint64 seconds = qint64(st.st_mtim.tv_sec) + kEpochIn1601Seconds;
    if (seconds < 0)
        return QDateTime();
    return FileTimeToDate(quint64(seconds) * 10000000u + quint64(st.st_mtim.tv_nsec / 100));
}

bool isZeroDate(const QDateTime& date)
{
    return !date.isValid() || date == zeroDate();
}

QDateTime zeroDate()
{
    return QDateTime(QDate(1899, 12, 30), QTime(0, 0));
}

QDateTime FileTimeToDate(quint64 fileTime)
{
    StepTrap trap(QStringLiteral("FileTimeToDate"), QStringLiteral("Module"), QStringLiteral("modMain"));
    const QDateTime origin(QDate(1601, 1, 1), QTime(0, 0), Qt::UTC);
    QDateTime result;
    trap.step(20, [&] {
        // 100-nanosecond units to whole seconds, halves to the even neighbour.
        const quint64 seconds = fileTime / 10000000u;
        const quint64 rest = fileTime % 10000000u;
        quint64 whole = seconds;
        if (rest > 5000000u || (rest == 5000000u && (seconds & 1u)))
            ++whole;
        result = origin.addSecs(qint64(whole)).toLocalTime();
    });
    return result;
}

qint16 ColumnIndex(const QTreeWidget* list, const QString& key)
{
    if (!list)
        throw VbError(91);
    const QTreeWidgetItem* header = list->headerItem();
    for (int col = 0; header && col < list->columnCount(); ++col) {
        if (header->data(col, Qt::UserRole).toString() == key)
            return qint16(col);
    }
    throw VbError(35601);
}

bool IsFormLoaded(const QString& name)
{
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        return false;
    const QList<QWidget*> windows = QApplication::topLevelWidgets();
    return std::any_of(windows.begin(), windows.end(), [&](QWidget* w) { return w->objectName() == name; });
}

void SetFormBackColor(QWidget* window, const QColor& color)
{
    if (!window)
        throw VbError(91);
    auto paint = [&](QWidget* w) {
        QPalette palette = w->palette();
        palette.setColor(QPalette::Window, color);
        w->setPalette(palette);
        // Buttons fill with the button colour: those stay see-through and show the window's.
        w->setAutoFillBackground(w->backgroundRole() == QPalette::Window);
    };
    paint(window);
    // Labels, check boxes, option buttons, frames and picture boxes take the colour; text boxes,
    // buttons, lists and the program's own controls (subclasses) keep theirs.
    for (QWidget* child : window->findChildren<QWidget*>()) {
        if (child->objectName().startsWith(QLatin1String("qt_")))
            continue; // Qt's own inner parts of other widgets
        const char* cls = child->metaObject()->className();
        const bool plain = qstrcmp(cls, "QWidget") == 0 || qstrcmp(cls, "QFrame") == 0;
        if (plain || qstrcmp(cls, "QLabel") == 0 || qstrcmp(cls, "QCheckBox") == 0 || qstrcmp(cls, "QRadioButton") == 0
            || qstrcmp(cls, "QGroupBox") == 0)
            paint(child);
    }
}

void ValidateInt(QLineEdit* box)
{
    StepTrap trap(QStringLiteral("ValidateInt"), QStringLiteral("Module"), QStringLiteral("modMain"));
    if (!box || box->text().isEmpty())
        return;
    bool numeric = true;
    trap.step(30, [&] { numeric = isWholeNumber(box->text()); });
    if (!numeric) {
        trap.step(40, [&] { ui::beep(); });
        trap.step(50, [&] { box->setText(numberText(std::fabs(vbVal(box->text())))); });
        if (box->isVisible()) {
            trap.step(70, [&] { box->setFocus(); });
            trap.step(80, [&] { box->selectAll(); });
        }
        return;
    }
    trap.step(120, [&] {
        if (vbVal(box->text()) > 32767)
            box->setText(QStringLiteral("32767"));
    });
    trap.step(130, [&] {
        if (vbVal(box->text()) < 0)
            box->setText(QStringLiteral("0"));
    });
}
