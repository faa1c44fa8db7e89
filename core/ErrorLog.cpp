#include "core/ErrorLog.h"

#include "core/VbRuntime.h"
#include "core/modMain.h"
#include "platform/AnsiCodec.h"
#include "platform/Clock.h"
#include "platform/ControlCharacters.h"
#include "platform/ProgramFolder.h"
#include "platform/UiPrompt.h"

#include <QDateTime>
#include <QFile>

namespace {

constexpr qint64 kSizeLimit = 131072;

// Set while the oversized-log notice is open: events dispatched meanwhile may log again, and each
// would otherwise open one more editor and one more notice.
bool g_noticeOpen = false;

bool isSkippedErrorNumber(const QString& msg)
{
    const QStringList pieces = msg.split(QLatin1Char(' '));
    if (pieces.size() < 3)
        return false;
    try {
        const double number = vbVal(pieces.at(1));
        return number == 400 || number == 401;
    } catch (const VbError&) {
        return false;
    }
}

// The file's last line: found by looking back from the next-to-last byte for a line break.
QString lastLine(const QByteArray& bytes)
{
    const qsizetype length = bytes.size();
    if (length <= 2)
        return QString();
    for (qsizetype i = length - 3; i >= 0; --i) {
        const char c = bytes.at(i);
        if (c == '\r' || c == '\n') {
            qsizetype end = i + 1;
            while (end < length && bytes.at(end) != '\r' && bytes.at(end) != '\n')
                ++end;
            return fromAnsiOrUtf8(bytes.mid(i + 1, end - i - 1));
        }
    }
    return QString();
}

} // namespace

QString oneLine(const QString& text)
{
    QString line;
    line.reserve(text.size());
    for (const QChar c : text) {
        const char16_t code = c.unicode();
        if (code == u'\n')
            line += QStringLiteral("\\n");
        else if (code == u'\r')
            line += QStringLiteral("\\r");
        else if (code == u'\t')
            line += QStringLiteral("\\t");
        else if (isControlCharacter(c))
            line += QStringLiteral("\\x%1").arg(int(code), 2, 16, QLatin1Char('0'));
        else
            line += c;
    }
    return line;
}

QString errorLogPath()
{
    return programFolder() + QStringLiteral("/ErrorLog.txt");
}

void resetErrorLogState()
{
    g_noticeOpen = false;
}

void LogError(const QString& msg)
{
    if (isSkippedErrorNumber(msg))
        return;
    // Once the shutdown has begun nothing may wait for an answer: an oversized log is only
    // written to, and its notice comes with the first line logged at a later start.
    const bool closing = g_ShutdownBegun;
    if (g_noticeOpen && !closing)
        return;
    const QString path = errorLogPath();

    {
        QFile existing(path);
        if (existing.exists() && existing.open(QIODevice::ReadOnly)) {
            const QString last = lastLine(existing.readAll());
            existing.close();
            if (last.size() > 2 && last.contains(msg))
                return;
        }
    }

    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append))
        return;
    QByteArray out;
    if (file.size() == 0) {
        out += toAnsi(QString::fromLatin1(kProgramTitle) + QStringLiteral(" Error Log")) + "\r\n";
        out += QByteArray(20, '=') + "\r\n";
    } else if (file.size() >= kSizeLimit && !closing) {
        file.close();
        g_noticeOpen = true;
        ui::shellOpen(path);
        ui::messageBox(nullptr, ui::Information, QString::fromLatin1(kProgramTitle),
                       QStringLiteral("'ErrorLog.txt' is too large, indicating there's something wrong with the "
                                      "software and/or its components.\r\n\r\nPlease email the contents of "
                                      "'ErrorLog.txt' shown in the Notepad window to ")
                           + QString::fromLatin1(kCompanyName) + QStringLiteral("'s support team."));
        g_noticeOpen = false;
        // A shutdown begun while the notice was open (which may be what closed it) writes its
        // lines to the file: it stays, and is told of again at the next start.
        if (!g_ShutdownBegun)
            QFile::remove(path);
        return;
    }
    // 8-bit where that holds the line, as always; a path or a system's reason that it cannot hold
    // (Cyrillic, Japanese) is written in UTF-8, so it can be found as it is.
    out += toAnsiOrUtf8(versionText() + QLatin1Char(' ') + Clock::now().toString(QStringLiteral("MMddyy HHmm"))
                        + QLatin1Char(' ') + msg)
           + "\r\n";
    file.write(out);
}
