/*
 * Creates, reads and removes an XDG autostart .desktop file under the config folder.
 * quoteExecArgument writes the Exec value and unquoteExecArgument undoes it, so readAutostart
 * returns the path that writeAutostart stored. readAutostart reads Exec only inside the [Desktop
 * Entry] group. writeAutostart replaces the file in a single step.
 */
#include "platform/Autostart.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>

namespace {

QString configHome()
{
    const QString base = qEnvironmentVariable("XDG_CONFIG_HOME");
    // An unset or empty XDG_CONFIG_HOME falls back to ~/.config.
    return base.isEmpty() ? QDir::homePath() + QStringLiteral("/.config") : base;
}

// Desktop Entry "Exec" quoting: inside double quotes, " ` $ and \ take a backslash; then the
// whole value is escaped as a string value (\ doubled) and "%" is doubled for the field codes.
QString quoteExecArgument(const QString& arg)
{
    QString quoted;
    for (const QChar c : arg) {
        if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\'))
            quoted += QLatin1Char('\\');
        quoted += c;
    }
    quoted = QLatin1Char('"') + quoted + QLatin1Char('"');
    // The backslashes added by the first pass are doubled too: the path a"b becomes "a\"b" and is
    // then written as "a\\"b".
    quoted.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    quoted.replace(QLatin1Char('%'), QStringLiteral("%%"));
    return quoted;
}

// The first argument of an Exec value written as above (or a plain unquoted one).
QString unquoteExecArgument(const QString& value)
{
    // Undo the string-value escapes first.
    QString s;
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value.at(i);
        if (c == QLatin1Char('\\') && i + 1 < value.size()) {
            const QChar n = value.at(++i);
            // \s, \n, \t and \r become their characters; any other escaped character, a backslash
            // included, stands for itself.
            s += n == QLatin1Char('s')   ? QChar(' ')
                 : n == QLatin1Char('n') ? QChar('\n')
                 : n == QLatin1Char('t') ? QChar('\t')
                 : n == QLatin1Char('r') ? QChar('\r')
                                         : n;
        } else {
            s += c;
        }
    }
    s.replace(QStringLiteral("%%"), QStringLiteral("%"));
    s = s.trimmed();
    // An unquoted value gives only its first blank-separated word.
    if (!s.startsWith(QLatin1Char('"')))
        return s.section(QLatin1Char(' '), 0, 0);
    QString arg;
    for (qsizetype i = 1; i < s.size(); ++i) {
        const QChar c = s.at(i);
        // Inside the quotes, a backslash takes the next character as written, so "a\"b" gives a"b.
        // A missing closing quote takes the rest of the value.
        if (c == QLatin1Char('\\') && i + 1 < s.size()) {
            arg += s.at(++i);
        } else if (c == QLatin1Char('"')) {
            break;
        } else {
            arg += c;
        }
    }
    return arg;
}

} // namespace

QString autostartFile(const QString& name)
{
    return configHome() + QStringLiteral("/autostart/") + name + QStringLiteral(".desktop");
}

QString readAutostart(const QString& name)
{
    QFile file(autostartFile(name));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return QString();
    bool inEntry = false;
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        if (line.startsWith(QLatin1Char('['))) {
            // Any other group header turns reading off, so an Exec line in another group is
            // ignored; the first Exec line inside the entry is the one used.
            inEntry = line == QLatin1String("[Desktop Entry]");
            continue;
        }
        if (inEntry && line.startsWith(QLatin1String("Exec=")))
            return unquoteExecArgument(line.mid(5));
    }
    return QString();
}

bool writeAutostart(const QString& name, const QString& displayName, const QString& programPath)
{
    // A line break would split the Exec line, and a slash in the name would point the file into
    // another folder.
    if (programPath.contains(QLatin1Char('\n')) || programPath.contains(QLatin1Char('\r'))
        || name.contains(QLatin1Char('/')))
        return false;
    const QString folder = configHome() + QStringLiteral("/autostart");
    if (!QDir().mkpath(folder))
        return false;
    QString display = displayName;
    display.replace(QLatin1Char('\n'), QLatin1Char(' ')).replace(QLatin1Char('\r'), QLatin1Char(' '));
    const QString text = QStringLiteral("[Desktop Entry]\nType=Application\nName=") + display
                         + QStringLiteral("\nExec=") + quoteExecArgument(programPath)
                         + QStringLiteral("\nTerminal=false\nX-GNOME-Autostart-enabled=true\n");
    // QSaveFile replaces the old file only on commit, so a failed write leaves the previous entry
    // whole.
    QSaveFile file(autostartFile(name));
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(text.toUtf8());
    return file.commit();
}

void removeAutostart(const QString& name)
{
    // A failure, such as a missing file, is ignored.
    QFile::remove(autostartFile(name));
}
