#include "core/Workspace.h"

#include "core/Base64.h"
#include "core/ErrorLog.h"
#include "core/ErrorTrap.h"
#include "core/FileHelpers.h"
#include "core/StatusMessages.h"
#include "core/UnitRegistry.h"
#include "core/VbRuntime.h"
#include "core/modMain.h"
#include "mainwindow/Twips.h"
#include "mainwindow/frmMain.h"
#include "monitor/frmMeter.h"
#include "platform/AnsiCodec.h"
#include "platform/PasswordProtection.h"
#include "platform/VbTimer.h"
#include "unitlink/LocationLink.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QFile>
#include <QHash>
#include <QSaveFile>
#include <QTimer>
#include <QTreeWidget>
#include <QTreeWidgetItem>

#include <cerrno>
#include <cmath>
#include <functional>

#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr int kMaxRecordBytes = 65536;
const QChar kListSeparator(3);

bool s_loading = false;
// The stored SMTP password when it could not be opened here; written back while the in-memory
// password stays empty.
QString s_keptSmtpAuthPW;

StepTrap workspaceTrap(const char* procedure)
{
    return StepTrap(QString::fromLatin1(procedure), QStringLiteral("Module"), QStringLiteral("modMain"));
}

QString tag(const char* name)
{
    return QString::fromLatin1(name);
}

// A number as the file writes it: whole numbers without a decimal point, others with up to
// seven significant digits.
QString recordNumberText(double value)
{
    if (std::isfinite(value) && value == std::floor(value) && std::abs(value) < 1e15)
        return QString::number(qint64(value));
    return QString::number(value, 'g', 7);
}

QString flagText(bool value)
{
    return value ? QStringLiteral("1") : QStringLiteral("0");
}

QString joinList(const QStringList& entries)
{
    return entries.join(kListSeparator);
}

template <std::size_t N>
QString joinList(const std::array<QString, N>& entries)
{
    return joinList(QStringList(entries.begin(), entries.end()));
}

QString detailPair(const std::array<quint8, 2>& details)
{
    QByteArray bytes;
    bytes.append(char(details[0]));
    bytes.append(char(details[1]));
    return fromAnsi(bytes);
}

quint8 charCode(QChar ch)
{
    const QByteArray bytes = toAnsi(QString(ch));
    return bytes.isEmpty() ? 0 : quint8(bytes.at(0));
}

// Detail pair on reading: two characters give their codes; fewer give 0 and 0; more are a
// failure that still gives the codes of the first and the last character.
void readDetailPair(const QString& value, std::array<quint8, 2>& details)
{
    if (value.size() < 2) {
        details = {0, 0};
        return;
    }
    details = {charCode(value.front()), charCode(value.back())};
    if (value.size() > 2)
        throw VbError(5, QStringLiteral("Invalid procedure call or argument"));
}

// Parts of a list value: part k, or the empty text when the value has fewer parts.
QString part(const QStringList& parts, int k)
{
    return k < parts.size() ? parts.at(k) : QString();
}

// Windows' per-user protection writes blobs that start with a fixed version and provider id.
bool isForeignProtectedForm(const QString& stored)
{
    static const QByteArray kBlobHeader = QByteArray::fromHex("01000000d08c9ddf0115d1118c7a00c04fc297eb");
    const QByteArray bytes = QByteArray::fromBase64(stored.toLatin1());
    return bytes.startsWith(kBlobHeader);
}

// The main window's outer rectangle in twips.
struct TwipsRect {
    double left = 0, top = 0, width = 0, height = 0;
};

TwipsRect windowRect(const QWidget* window)
{
    const QRect frame = window->frameGeometry();
    return {pxToTwipsX(frame.x()), pxToTwipsY(frame.y()), pxToTwipsX(frame.width()), pxToTwipsY(frame.height())};
}

// Until a window has been shown, its frame is not known: frameGeometry() is then the inner
// geometry, and a stored outer size would become the inner size, so the window would grow by its
// frame at every start. Such a size is put right once the window is on screen and the window
// manager has told its frame (it may do so some time after the window appears).
class OuterSizeFixer : public QObject {
public:
    explicit OuterSizeFixer(QWidget* window) : QObject(window), m_window(window)
    {
        setObjectName(name());
        window->installEventFilter(this);
    }
    static OuterSizeFixer* of(QWidget* window)
    {
        if (QObject* fixer = window->findChild<QObject*>(name(), Qt::FindDirectChildrenOnly))
            return static_cast<OuterSizeFixer*>(fixer);
        return new OuterSizeFixer(window);
    }
    static QString name() { return QStringLiteral("tessaro-outer-size-fixer"); }
    void setWidth(int px) { m_width = px; }
    void setHeight(int px) { m_height = px; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched != m_window)
            return false;
        switch (event->type()) {
        case QEvent::Show:
            if (!m_shown) {
                m_shown = true;
                // A window manager that has not reported a frame by then has none to report.
                QTimer::singleShot(3000, this, [this] { deleteLater(); });
            }
            QTimer::singleShot(0, this, [this] { apply(); });
            break;
        case QEvent::Move:
        case QEvent::Resize:
            if (m_shown)
                QTimer::singleShot(0, this, [this] { apply(); });
            break;
        default:
            break;
        }
        return false;
    }

private:
    // Takes the frame off the stored outer size, once for each frame size the window reports.
    void apply()
    {
        const QRect frame = m_window->frameGeometry();
        const QSize margins(frame.width() - m_window->width(), frame.height() - m_window->height());
        if (margins.isNull() || margins == m_applied)
            return;
        m_applied = margins;
        const int w = m_width >= 0 ? std::max(0, m_width - margins.width()) : m_window->width();
        const int h = m_height >= 0 ? std::max(0, m_height - margins.height()) : m_window->height();
        if (w != m_window->width() || h != m_window->height())
            m_window->resize(w, h);
    }

    QWidget* m_window;
    int m_width = -1;
    int m_height = -1;
    bool m_shown = false;
    QSize m_applied;
};

void setWindowCoordinate(QWidget* window, int which, double twips)
{
    const QRect frame = window->frameGeometry();
    if ((which == 2 || which == 3) && !window->isVisible()) {
        if (which == 2)
            OuterSizeFixer::of(window)->setWidth(twipsToPxX(twips));
        else
            OuterSizeFixer::of(window)->setHeight(twipsToPxY(twips));
    }
    switch (which) {
    case 0:
        window->move(twipsToPxX(twips), frame.y());
        break;
    case 1:
        window->move(frame.x(), twipsToPxY(twips));
        break;
    case 2:
        window->resize(std::max(0, twipsToPxX(twips) - (frame.width() - window->width())), window->height());
        break;
    case 3:
        window->resize(window->width(), std::max(0, twipsToPxY(twips) - (frame.height() - window->height())));
        break;
    }
}

// Appends one record to the buffer; a value that cannot be built leaves the record out.
class RecordWriter {
public:
    RecordWriter(QIODevice& out, StepTrap& trap) : m_out(out), m_trap(trap) {}
    void put(int line, const QString& tagText, const std::function<QString()>& value)
    {
        m_trap.step(line, [&] { PutRecord(tagText + value(), m_out); });
    }

private:
    QIODevice& m_out;
    StepTrap& m_trap;
};

void writeUnit(RecordWriter& w, int idx)
{
    frmMeter* window = Meters[idx];
    const QString key = window->HostPortIDx();
    auto rec = [idx]() -> const LocationData& {
        if (idx >= Locations.size())
            throw VbError(9, QStringLiteral("Subscript out of range"));
        return Locations[idx];
    };
    w.put(100, tag("[NEWHOST]"), [&] { return key; });
    w.put(110, tag("[HOST.NOTIFYINFO]"), [&] { return joinList(rec().NotifyInfo); });
    w.put(120, tag("[HOST.LOGFILE]"), [&] { return rec().Logging.LogFile; });
    w.put(130, tag("[HOST.LOGINT]"), [&] { return QString::number(rec().Logging.LogInt); });
    w.put(140, tag("[HOST.LOGDELINT]"), [&] { return QString::number(rec().Logging.LogDelInt); });
    w.put(150, tag("[HOST.LOGSIZELIMIT]"), [&] { return QString::number(rec().Logging.LogSizeLimit); });
    w.put(160, tag("[HOST.LOGAUTOPRINT]"), [&] { return QString::number(rec().Logging.LogAutoPrint); });
    w.put(170, tag("[HOST.LOGAUTOPRINTDETAILS]"), [&] { return detailPair(rec().Logging.LogAutoPrintDetails); });
    w.put(180, tag("[HOST.LOGAUTOEMAIL]"), [&] { return QString::number(rec().Logging.LogAutoEmail); });
    w.put(190, tag("[HOST.LOGAUTOEMAILDETAILS]"), [&] { return detailPair(rec().Logging.LogAutoEmailDetails); });
    w.put(200, tag("[HOST.LOGEMAILADDR]"), [&] { return rec().Logging.LogEmailAddr; });
    w.put(210, tag("[HOST.LOGEMAILSUBJ]"), [&] { return rec().Logging.LogEmailSubj; });
    w.put(220, tag("[HOST.LOGFORMAT]"), [&] { return joinList(rec().Logging.LogFormat); });
    w.put(230, tag("[HOST.LOGALARMSYM]"), [&] { return joinList(rec().Logging.LogAlarmSym); });
    w.put(240, tag("[HOST.LOGAPPENDMARKERS]"), [&] { return flagText(rec().Logging.LogAppendMarkers); });
    w.put(250, tag("[HOST.ACCPW]"), [&] {
        if (window->accPW().isEmpty())
            return window->keptPasswordForm();
        const QString stored = protectStoredPassword(window->accPW());
        if (stored.isEmpty())
            throw VbError(5, QStringLiteral("Password protection failed"));
        return stored;
    });
    if (QTreeWidgetItem* row = findUnitRow(key))
        w.put(260, tag("[HOST.CONNECTED]"), [&] { return flagText(row->checkState(0) == Qt::Checked); });
    w.put(270, tag("[HOST.DETAILEDON]"), [&] { return flagText(window->isVisible()); });
    w.put(280, tag("[HOST.DETAILEDRECT]"), [&] {
        if (!window->isVisible())
            return QString();
        return joinList(QStringList{recordNumberText(window->Left()), recordNumberText(window->Top()),
                                    recordNumberText(window->Width()), recordNumberText(window->Height())});
    });
}

void writeEmailSettings(RecordWriter& w)
{
    const EmailSettingsData& s = EmailSettings;
    w.put(400, tag("[EMAILML]"), [&] { return joinList(s.Emails); });
    w.put(410, tag("[SMTP.SMTPServer]"), [&] { return s.SMTPServer; });
    w.put(420, tag("[SMTP.SendersName]"), [&] { return s.SendersName; });
    w.put(430, tag("[SMTP.SendersEmail]"), [&] { return s.SendersEmail; });
    w.put(440, tag("[SMTP.SMTPPort]"), [&] { return QString::number(s.SMTPPort); });
    w.put(450, tag("[SMTP.ReqAuth]"), [&] { return flagText(s.ReqAuth); });
    w.put(460, tag("[SMTP.UseOutlook]"), [&] { return flagText(s.UseOutlook); });
    w.put(470, tag("[SMTP.AuthUN]"), [&] { return Base64Encode(s.AuthUN); });
    w.put(480, tag("[SMTP.AuthPW]"), [&] {
        if (s.AuthPW.isEmpty())
            return s_keptSmtpAuthPW;
        const QString stored = protectStoredPassword(s.AuthPW);
        if (stored.isEmpty())
            throw VbError(5, QStringLiteral("Password protection failed"));
        return stored;
    });
    w.put(490, tag("[SMTP.Subject]"), [&] { return s.Subject; });
    w.put(500, tag("[SMTP.AdditionalMsg]"), [&] { return s.AdditionalMsg; });
}

// Every tag the reader acts on.
bool isKnownTag(const QByteArray& tagBytes)
{
    static const QList<QByteArray> known = {
        "[MainRect]", "[NEWHOST]", "[EMAILML]", "[SMTP.SMTPServer]", "[SMTP.SendersName]",
        "[SMTP.SendersEmail]", "[SMTP.SMTPPort]", "[SMTP.ReqAuth]", "[SMTP.UseOutlook]", "[SMTP.AuthUN]",
        "[SMTP.AuthPW]", "[SMTP.Subject]", "[SMTP.AdditionalMsg]", "[HOST.NOTIFYINFO]", "[HOST.LOGFILE]",
        "[HOST.LOGINT]", "[HOST.LOGDELINT]", "[HOST.LOGSIZELIMIT]", "[HOST.LOGAUTOPRINT]",
        "[HOST.LOGAUTOPRINTDETAILS]", "[HOST.LOGAUTOEMAIL]", "[HOST.LOGAUTOEMAILDETAILS]", "[HOST.LOGEMAILADDR]",
        "[HOST.LOGEMAILSUBJ]", "[HOST.LOGFORMAT]", "[HOST.LOGALARMSYM]", "[HOST.LOGAPPENDMARKERS]",
        "[HOST.ACCPW]", "[HOST.CONNECTED]", "[HOST.DETAILEDON]", "[HOST.DETAILEDRECT]"};
    return known.contains(tagBytes);
}

// What the records of a file look like, found without acting on any of them.
struct RecordScan {
    int recognised = 0; // records with a tag the reader knows
    bool truncated = false;
};

RecordScan scanRecords(const QByteArray& data)
{
    RecordScan scan;
    qsizetype pos = 0;
    while (pos < data.size()) {
        if (data.size() - pos < 2) {
            scan.truncated = true;
            break;
        }
        const qsizetype n = quint8(data.at(pos + 1)) * 256 + quint8(data.at(pos));
        pos += 2;
        if (data.size() - pos < n + 1)
            scan.truncated = true;
        const QByteArray text = data.mid(pos, n + 1);
        pos += n + 1;
        const qsizetype open = text.indexOf('[');
        const qsizetype close = open < 0 ? -1 : text.indexOf(']', open);
        if (close >= 0 && isKnownTag(text.mid(open, close - open + 1)))
            ++scan.recognised;
    }
    return scan;
}

// The run-time error for a workspace that cannot be opened, told by what the system says.
VbError openFailure(const QString& path)
{
    const QByteArray native = QFile::encodeName(path);
    const int fd = ::open(native.constData(), O_RDONLY);
    const int error = fd < 0 ? errno : 0;
    if (fd >= 0)
        ::close(fd);
    switch (error) {
    case ENOENT:
    case ENOTDIR:
        return VbError(53, QStringLiteral("File not found"));
    case EACCES:
    case EPERM:
        return VbError(70, QStringLiteral("Permission denied"));
    default:
        return VbError(75, QStringLiteral("Path/File access error"));
    }
}

bool readWholeFile(const QString& path, QByteArray& data)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    data = file.readAll();
    return file.error() == QFileDevice::NoError;
}

// A damaged workspace is rewritten whole by the next save: its bytes are kept beside it first,
// so whatever the reader could not take can still be recovered. A cut-short end is reported here;
// records that failed to load have been reported one by one already.
void keepDamagedOriginal(const QString& path, const QByteArray& data, bool truncated)
{
    QString backup = path + QStringLiteral(".bak");
    QByteArray existing;
    if (QFile::exists(backup) && !(readWholeFile(backup, existing) && existing == data))
        backup = GetNextAvailFile(backup);
    QSaveFile out(backup);
    const bool kept = out.open(QIODevice::WriteOnly) && out.write(data) == data.size() && out.commit();
    if (!kept)
        LogError(QStringLiteral("Workspace %1 loaded with damage; its original could not be kept as %2: %3")
                     .arg(path, backup, out.errorString()));
    else if (truncated)
        LogError(QStringLiteral("Workspace %1 ends in a record cut short; its original is kept as %2").arg(path, backup));
}

// Load state carried from record to record.
struct LoadState {
    int current = -1;                        // index of the unit the [HOST.*] records belong to
    QTreeWidgetItem* currentRow = nullptr;
    QHash<QTreeWidgetItem*, QString> markers; // "[HOST.CONNECTED]" per row, consumed at the end
};

void readRecord(const QString& text, LoadState& st, StepTrap& trap)
{
    const int open = text.indexOf(QLatin1Char('['));
    if (open < 0)
        return;
    const int close = text.indexOf(QLatin1Char(']'), open);
    if (close < 0)
        return;
    const QString tagText = text.mid(open, close - open + 1);
    QString value = text;
    value.remove(tagText, Qt::CaseSensitive);
    const QStringList parts = value.isEmpty() ? QStringList() : value.split(kListSeparator);
    frmMain* main = frmMain::instance();
    EmailSettingsData& s = EmailSettings;

    if (tagText == QLatin1String("[NEWHOST]")) {
        if (value.isEmpty() || value == QLatin1String(kRemoveMeKey)) {
            LogError(QStringLiteral("Workspace %1: a unit with the key \"%2\" was skipped with its records")
                         .arg(g_WorkspaceFile, value));
            st.current = -1;
            st.currentRow = nullptr;
            return;
        }
        trap.step(100, [&] {
            Meters.append(QPointer<frmMeter>(createUnitWindow()));
            Locations.append(LocationData{});
            st.current = int(Meters.size() - 1);
            Meters.last()->setHostPortIDx(value);
            st.currentRow = nullptr;
            if (main) {
                auto* row = new QTreeWidgetItem(main->lstDisplay);
                row->setText(0, value);
                row->setFlags(row->flags() | Qt::ItemIsUserCheckable);
                row->setCheckState(0, Qt::Unchecked);
                st.currentRow = row;
            }
        });
        return;
    }
    if (tagText == QLatin1String("[MainRect]")) {
        for (int k = 0; k < 4; ++k) {
            const QString p = part(parts, k);
            if (!p.isEmpty() && main)
                trap.step(110 + k, [&] {
                    setWindowCoordinate(main, k,
                                        desktopTwips(std::abs(vbVal(p)), k % 2 ? Qt::Vertical : Qt::Horizontal, k >= 2));
                });
        }
        return;
    }
    if (tagText == QLatin1String("[EMAILML]")) {
        for (int k = 0; k < 20; ++k)
            s.Emails[k] = part(parts, k);
        return;
    }
    if (tagText == QLatin1String("[SMTP.SMTPServer]"))
        s.SMTPServer = value;
    else if (tagText == QLatin1String("[SMTP.SendersName]"))
        s.SendersName = value;
    else if (tagText == QLatin1String("[SMTP.SendersEmail]"))
        s.SendersEmail = value;
    else if (tagText == QLatin1String("[SMTP.Subject]"))
        s.Subject = value;
    else if (tagText == QLatin1String("[SMTP.AdditionalMsg]"))
        s.AdditionalMsg = value;
    else if (tagText == QLatin1String("[SMTP.SMTPPort]"))
        trap.step(130, [&] { s.SMTPPort = toInt16(vbVal(value)); });
    else if (tagText == QLatin1String("[SMTP.ReqAuth]"))
        s.ReqAuth = flagValue(value);
    else if (tagText == QLatin1String("[SMTP.UseOutlook]"))
        s.UseOutlook = flagValue(value);
    else if (tagText == QLatin1String("[SMTP.AuthUN]"))
        trap.step(140, [&] { s.AuthUN = Base64Decode(value); });
    else if (tagText == QLatin1String("[SMTP.AuthPW]")) {
        trap.step(150, [&] {
            bool unreadable = false;
            s.AuthPW = readStoredPassword(value, &unreadable);
            s_keptSmtpAuthPW = unreadable ? value : QString();
        });
    }
    if (!tagText.startsWith(QLatin1String("[HOST.")) || st.current < 0 || st.current >= Meters.size())
        return;

    frmMeter* window = Meters[st.current];
    if (!window)
        return;
    LogSettingsData& log = Locations[st.current].Logging;
    auto absInt16 = [](const QString& v) { return toInt16(std::abs(vbVal(v))); };
    auto absUInt8 = [](const QString& v) { return toUInt8(std::abs(vbVal(v))); };

    if (tagText == QLatin1String("[HOST.ACCPW]")) {
        trap.step(200, [&] {
            bool unreadable = false;
            window->setAccPW(readStoredPassword(value, &unreadable));
            window->setKeptPasswordForm(unreadable ? value : QString());
        });
    } else if (tagText == QLatin1String("[HOST.CONNECTED]")) {
        if (st.currentRow)
            st.markers.insert(st.currentRow, flagValue(value) ? QStringLiteral("1") : QStringLiteral("0"));
    } else if (tagText == QLatin1String("[HOST.DETAILEDON]")) {
        trap.step(220, [&] { window->setVisible(flagValue(value)); });
    } else if (tagText == QLatin1String("[HOST.DETAILEDRECT]")) {
        if (value.isEmpty())
            return;
        trap.step(230, [&] { window->setLeft(desktopTwips(vbVal(part(parts, 0)), Qt::Horizontal, false)); });
        trap.step(231, [&] { window->setTop(desktopTwips(vbVal(part(parts, 1)), Qt::Vertical, false)); });
        trap.step(232, [&] { window->setWidth(desktopTwips(vbVal(part(parts, 2)), Qt::Horizontal, true)); });
        trap.step(233, [&] { window->setHeight(desktopTwips(vbVal(part(parts, 3)), Qt::Vertical, true)); });
    } else if (tagText == QLatin1String("[HOST.NOTIFYINFO]")) {
        for (int k = 0; k < 20; ++k)
            Locations[st.current].NotifyInfo[k] = part(parts, k);
    } else if (tagText == QLatin1String("[HOST.LOGFILE]")) {
        log.LogFile = localLogFilePath(value, g_DataFolder);
    } else if (tagText == QLatin1String("[HOST.LOGEMAILADDR]")) {
        log.LogEmailAddr = value;
    } else if (tagText == QLatin1String("[HOST.LOGEMAILSUBJ]")) {
        log.LogEmailSubj = value;
    } else if (tagText == QLatin1String("[HOST.LOGINT]")) {
        trap.step(260, [&] { log.LogInt = absInt16(value); });
    } else if (tagText == QLatin1String("[HOST.LOGDELINT]")) {
        trap.step(270, [&] { log.LogDelInt = absInt16(value); });
    } else if (tagText == QLatin1String("[HOST.LOGSIZELIMIT]")) {
        trap.step(280, [&] { log.LogSizeLimit = absInt16(value); });
    } else if (tagText == QLatin1String("[HOST.LOGAUTOPRINT]")) {
        trap.step(290, [&] { log.LogAutoPrint = absUInt8(value); });
    } else if (tagText == QLatin1String("[HOST.LOGAUTOEMAIL]")) {
        trap.step(300, [&] { log.LogAutoEmail = absUInt8(value); });
    } else if (tagText == QLatin1String("[HOST.LOGAUTOPRINTDETAILS]")) {
        trap.step(310, [&] { readDetailPair(value, log.LogAutoPrintDetails); });
    } else if (tagText == QLatin1String("[HOST.LOGAUTOEMAILDETAILS]")) {
        trap.step(320, [&] { readDetailPair(value, log.LogAutoEmailDetails); });
    } else if (tagText == QLatin1String("[HOST.LOGFORMAT]")) {
        log.LogFormat = {part(parts, 0), part(parts, 1)};
    } else if (tagText == QLatin1String("[HOST.LOGALARMSYM]")) {
        log.LogAlarmSym = {part(parts, 0), part(parts, 1)};
    } else if (tagText == QLatin1String("[HOST.LOGAPPENDMARKERS]")) {
        log.LogAppendMarkers = flagValue(value);
    }
}

} // namespace

void PutRecord(const QString& text, QIODevice& file)
{
    QByteArray bytes = toAnsi(text);
    if (bytes.isEmpty())
        return;
    if (bytes.size() > kMaxRecordBytes) {
        const int close = text.indexOf(QLatin1Char(']'));
        LogError(QStringLiteral("Workspace record %1 of %2 bytes cut to %3 bytes")
                     .arg(close >= 0 ? text.left(close + 1) : QString(), QString::number(bytes.size()),
                          QString::number(kMaxRecordBytes)));
        bytes.truncate(kMaxRecordBytes);
    }
    const int n = int(bytes.size()) - 1;
    const char header[2] = {char(n & 0xFF), char((n >> 8) & 0xFF)};
    if (file.write(header, 2) != 2 || file.write(bytes) != bytes.size())
        throw VbError(61, QStringLiteral("Disk full"));
}

QString GetRecord(QIODevice& file)
{
    const QString endMark(QChar(0));
    const QByteArray length = file.read(2);
    if (length.size() < 2)
        return endMark;
    const int n = quint8(length.at(1)) * 256 + quint8(length.at(0));
    QByteArray bytes = file.read(n + 1);
    // A record cut short by the end of the file reads its missing bytes as code 0.
    if (bytes.size() < n + 1)
        bytes.append(QByteArray(n + 1 - bytes.size(), '\0'));
    return fromAnsi(bytes);
}

bool checkWorkspaceFile(const QString& path, QString* problem)
{
    QByteArray data;
    QString why;
    if (!readWholeFile(path, data)) {
        const VbError error = openFailure(path);
        why = QStringLiteral("\"%1\" cannot be read (%2).").arg(path, error.description());
    } else if (!data.isEmpty() && scanRecords(data).recognised == 0) {
        why = QStringLiteral("\"%1\" is not a workspace file.").arg(path);
    }
    if (problem)
        *problem = why;
    return why.isEmpty();
}

QString defaultWorkspaceFile()
{
    return g_DataFolder + QStringLiteral("/Untitled.wsw");
}

bool workspaceLoading()
{
    return s_loading;
}

QString protectStoredPassword(const QString& plain)
{
    if (plain.isEmpty())
        return QString();
    return protectSecret(plain);
}

QString readStoredPassword(const QString& stored, bool* unreadable)
{
    if (unreadable)
        *unreadable = false;
    if (stored.isEmpty())
        return QString();
    if (isProtectedForm(stored) || isForeignProtectedForm(stored)) {
        if (std::optional<QString> plain = unprotectSecret(stored))
            return *plain;
        if (unreadable)
            *unreadable = true;
        return QString();
    }
    return Base64Decode(stored);
}

bool ProcessWorkSpaceSave()
{
    // Saving a half-loaded registry (a shutdown that arrives while a load pumps events) would
    // throw away the units not read yet; the file being loaded is complete as it is.
    if (s_loading)
        return false;
    StepTrap trap = workspaceTrap("ProcessWorkSpaceSave");
    if (g_WorkspaceFile.isEmpty())
        g_WorkspaceFile = defaultWorkspaceFile();
    const QString target = g_WorkspaceFile;

    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    RecordWriter writer(buffer, trap);
    writer.put(40, tag("[MainRect]"), [] {
        frmMain* main = frmMain::instance();
        const TwipsRect r = main ? windowRect(main) : TwipsRect{};
        return joinList(QStringList{recordNumberText(r.left), recordNumberText(r.top), recordNumberText(r.width), recordNumberText(r.height)});
    });

    QList<frmMeter*> leftOut;
    for (int i = 0; i < Meters.size(); ++i) {
        frmMeter* window = Meters[i];
        if (!window)
            continue;
        const QString key = window->HostPortIDx();
        if (key.isEmpty() || key == QLatin1String(kRemoveMeKey)) {
            leftOut.append(window);
            continue;
        }
        writeUnit(writer, i);
    }
    writeEmailSettings(writer);
    buffer.close();

    // Write a new file and replace the old one only when all of it is on disk.
    // Unbuffered, so that a write cut short (a full disk) is seen here and not lost in a flush.
    QSaveFile file(target);
    QString failure;
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        failure = file.errorString();
    else if (file.write(buffer.data()) != buffer.data().size())
        failure = QStringLiteral("the file could not be written completely (disk full?)");
    if (failure.isEmpty() && !file.commit())
        failure = file.errorString();
    if (!failure.isEmpty()) {
        file.cancelWriting();
        PrintMsg(QStringLiteral("ERROR"), QStringLiteral("Workspace not saved to %1: %2").arg(target, failure));
        LogError(QStringLiteral("Workspace not saved to %1: %2").arg(target, failure));
        UpdateMainCaption();
        return false;
    }

    // Units left out of the file (the placeholder, a unit being deleted) stop working.
    for (frmMeter* window : std::as_const(leftOut)) {
        window->tmrLogTMR->setEnabled(false);
        window->tmrProcessEmails->setEnabled(false);
        window->hide();
    }
    g_WorkspaceDirty = false;
    UpdateMainCaption();
    return true;
}

bool ProcessWorkSpaceLoad()
{
    if (s_loading)
        return false;
    s_loading = true;
    StepTrap trap = workspaceTrap("ProcessWorkSpaceLoad");
    // The main window can go away while events are pumped (a shutdown signal): look it up anew.
    frmMain* main = frmMain::instance();

    // The previous workspace's windows leave for good: timers off, queues emptied, destroyed.
    eraseRegistry();
    PendingChanges::clear();
    EmailSettings = defaultEmailSettings(g_AppTitleVersion);
    s_keptSmtpAuthPW.clear();
    if (main)
        main->lstDisplay->clear();
    g_SelItem = nullptr;

    QByteArray data;
    bool readOk = trap.step(40, [&] {
        if (!readWholeFile(g_WorkspaceFile, data))
            throw openFailure(g_WorkspaceFile);
    });
    RecordScan scan;
    if (readOk && !data.isEmpty()) {
        scan = scanRecords(data);
        if (scan.recognised == 0) {
            // Not a workspace: nothing of it is taken.
            LogError(QStringLiteral("%1 is not a workspace file; nothing was loaded from it").arg(g_WorkspaceFile));
            data.clear();
            scan = RecordScan{};
            readOk = false;
        }
    }
    const int failuresBefore = trap.failures();

    LoadState state;
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    while (!buffer.atEnd()) {
        const QString text = GetRecord(buffer);
        if (!(text.size() == 1 && text.at(0) == QChar(0)))
            readRecord(text, state, trap);
        // Keep the window alive during a long load, but hold back the operator's input: an
        // "Add" now would receive the next unit's records.
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    }

    if (scan.truncated || trap.failures() > failuresBefore)
        keepDamagedOriginal(g_WorkspaceFile, data, scan.truncated);

    main = frmMain::instance();
    if (main) {
        for (int i = 0; i < main->lstDisplay->topLevelItemCount(); ++i) {
            QTreeWidgetItem* row = main->lstDisplay->topLevelItem(i);
            if (state.markers.value(row) == QLatin1String("1"))
                trap.step(70, [&] { ConnectLocation(row); });
            else
                trap.step(71, [&] { DisconnectLocation(row); });
        }
    }
    if (Meters.isEmpty())
        createPlaceholder();
    if (main)
        main->tmrDownload->setEnabled(true);
    g_WorkspaceDirty = false;
    UpdateMainCaption();
    s_loading = false;
    return readOk;
}
