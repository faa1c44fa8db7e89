/*
 * Reduces keys to their case-folded form and keeps a sorted list of positions for each folded key.
 * Callers pass the folded key to both addPosition and removePosition, so both use the same hash
 * entry.
 */
#include "core/KeyFolding.h"

#include <algorithm>

QString foldKey(const QString& key)
{
    QString out;
    out.reserve(key.size());
    const qsizetype n = key.size();
    for (qsizetype i = 0; i < n; ++i) {
        char32_t c = key[i].unicode();
        // A surrogate pair is joined into one code point first, so a character beyond U+FFFF folds
        // as a whole.
        if (QChar::isHighSurrogate(c) && i + 1 < n && key[i + 1].isLowSurrogate()) {
            c = QChar::surrogateToUcs4(key[i], key[i + 1]);
            ++i;
        }
        c = QChar::toCaseFolded(c);
        if (QChar::requiresSurrogates(c)) {
            out.append(QChar(QChar::highSurrogate(c)));
            out.append(QChar(QChar::lowSurrogate(c)));
        } else {
            out.append(QChar(char16_t(c)));
        }
    }
    return out;
}

void addPosition(Positions& byKey, const QString& folded, int pos)
{
    QList<int>& list = byKey[folded];
    // lower_bound keeps the list ascending; a repeated position goes in before its equal.
    list.insert(std::lower_bound(list.begin(), list.end(), pos), pos);
}

void removePosition(Positions& byKey, const QString& folded, int pos)
{
    const auto it = byKey.find(folded);
    if (it == byKey.end())
        return;
    it->removeOne(pos);
    // An emptied entry is erased, so every key left has at least one position.
    if (it->isEmpty())
        byKey.erase(it);
}
