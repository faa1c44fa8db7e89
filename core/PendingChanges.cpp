/*
 * Keeps at most one pending static-address change and one pending administrator password, each
 * tied to a unit key and to its queued command in stored form. A set call replaces any earlier
 * pending change. A take call hands the change out and forgets it only when the answer's unit
 * (case ignored) and query match exactly, so an answer to another command or unit leaves it
 * waiting. clear drops both.
 */
#include "core/PendingChanges.h"

namespace PendingChanges {

namespace {

std::optional<AddressChange> g_addressChange;
struct PasswordChange {
    QString unitKey;
    QString query;
    QString password;
};
std::optional<PasswordChange> g_passwordChange;

// The query as the queue keeps it (a backspace is stored percent-encoded).
QString storedForm(const QString& query)
{
    QString stored = query;
    // Character 8 becomes "%08" so that the kept query compares equal, character for character, to
    // the query the answer handler passes to the take functions.
    stored.replace(QChar(8), QStringLiteral("%08"));
    return stored;
}

bool sameUnit(const QString& a, const QString& b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

} // namespace

void setAddressChange(const QString& unitKey, const QString& query, const QString& newKey)
{
    // An unanswered earlier change is overwritten, so only the most recently queued address
    // command can still apply one.
    g_addressChange = AddressChange{unitKey, storedForm(query), newKey};
}

void setAccessPassword(const QString& unitKey, const QString& query, const QString& password)
{
    // An empty password clears the pending one instead of being stored, so an empty
    // pendingAccessPassword result means none is pending.
    if (password.isEmpty())
        g_passwordChange.reset();
    else
        g_passwordChange = PasswordChange{unitKey, storedForm(query), password};
}

void clear()
{
    g_addressChange.reset();
    g_passwordChange.reset();
}

bool addressChangePending()
{
    return g_addressChange.has_value();
}

bool accessPasswordPending()
{
    return g_passwordChange.has_value();
}

QString pendingAccessPassword()
{
    return g_passwordChange ? g_passwordChange->password : QString();
}

std::optional<AddressChange> takeAddressChange(const QString& unitKey, const QString& query)
{
    if (!g_addressChange || !sameUnit(g_addressChange->unitKey, unitKey) || g_addressChange->query != query)
        return std::nullopt;
    std::optional<AddressChange> taken;
    // swap moves the pending value out and leaves g_addressChange empty in one step.
    taken.swap(g_addressChange);
    return taken;
}

std::optional<QString> takeAccessPassword(const QString& unitKey, const QString& query)
{
    if (!g_passwordChange || !sameUnit(g_passwordChange->unitKey, unitKey) || g_passwordChange->query != query)
        return std::nullopt;
    const QString password = g_passwordChange->password;
    g_passwordChange.reset();
    return password;
}

} // namespace PendingChanges
