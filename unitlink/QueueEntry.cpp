/*
 * Builds and takes apart the text of a queued request, whose fields are joined by character 8.
 * build is prefix plus a separator and the time-out, so every entry begins with its own four-field
 * prefix, which is what the queue control matches on. split tolerates entries with fewer than five
 * fields. The password helpers keep the password out of stored queries and encode it when a
 * command is sent.
 */
#include "unitlink/QueueEntry.h"

namespace QueueEntry {

QString build(const QString& sFlag, const QString& sHostPortIDx, const QString& sFile, const QString& sRequest,
              qint32 lTimeOut)
{
    return prefix(sFlag, sHostPortIDx, sFile, sRequest) + kSeparator + QString::number(lTimeOut);
}

QString prefix(const QString& sFlag, const QString& sHostPortIDx, const QString& sFile, const QString& sRequest)
{
    return sFlag + kSeparator + sHostPortIDx + kSeparator + sFile + kSeparator + sRequest;
}

Fields split(const QString& entry)
{
    const QStringList parts = entry.split(kSeparator);
    Fields f;
    auto at = [&](int i) { return i < parts.size() ? parts.at(i) : QString(); };
    f.kind = at(0);
    f.key = at(1);
    f.file = at(2);
    f.query = at(3);
    f.timeOut = at(4).toInt();
    // The key is split at its first colon: "unit:80" gives host "unit" and port 80, and a key with
    // no colon gives the whole key as host and port 0.
    const qsizetype colon = f.key.indexOf(QLatin1Char(':'));
    f.host = colon < 0 ? f.key : f.key.left(colon);
    f.port = colon < 0 ? 0 : f.key.mid(colon + 1).toInt();
    return f;
}

QString stripPassword(const QString& sRequest)
{
    QStringList pieces = sRequest.split(QLatin1Char('&'));
    for (QString& piece : pieces) {
        // The match uses contains, not startsWith, and only the first matching piece is emptied.
        if (piece.contains(QLatin1String("pw_sp="))) {
            piece.clear();
            break;
        }
    }
    QString result = pieces.join(QLatin1Char('&'));
    // A password piece at either end leaves a stray "&". For example, "a=1&pw_sp=s" joins to
    // "a=1&", which becomes "a=1".
    if (result.startsWith(QLatin1Char('&')))
        result.remove(0, 1);
    if (result.endsWith(QLatin1Char('&')))
        result.chop(1);
    return result;
}

QString encodeFreeText(const QString& value)
{
    QString out;
    out.reserve(value.size());
    for (const QChar c : value) {
        // For example, "a&b=c#" becomes "a%26b%3Dc%23". A "%" already in the text is left as it
        // is.
        if (c == QLatin1Char('&'))
            out += QLatin1String("%26");
        else if (c == QLatin1Char('='))
            out += QLatin1String("%3D");
        else if (c == QLatin1Char('#'))
            out += QLatin1String("%23");
        else
            out += c;
    }
    return out;
}

QString commandQuery(const QString& password, const QString& storedQuery)
{
    // The password always comes first, ahead of the stored query.
    return QLatin1String("pw_sp=") + encodeFreeText(password) + QLatin1Char('&') + storedQuery;
}

} // namespace QueueEntry
