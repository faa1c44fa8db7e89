#pragma once
// Changes that the settings window leaves pending for the unit link. Each is bound to its unit and
// to the command that carries it, and is applied only by the answer to that command for that unit.
// This is the one record of both; the program-wide names g_IPUpdatePending and
// g_PendingAccessPassword read it.

#include <QString>

#include <optional>

namespace PendingChanges {

// The static-address command `query` was queued for the unit `unitKey`; its answer (empty or not)
// moves the unit to `newKey` (the new address and the old port, computed at submission).
void setAddressChange(const QString& unitKey, const QString& query, const QString& newKey);
// The administrator password command `query` was queued for `unitKey`; its answer (empty or not)
// makes `password` the unit's `accPW`. An empty password is never pending.
void setAccessPassword(const QString& unitKey, const QString& query, const QString& password);
// Forgets both (program state reset, workspace reload).
void clear();

bool addressChangePending();
bool accessPasswordPending();
// The password waiting for its command's answer; empty when none is pending.
QString pendingAccessPassword();

// Used by the command answer handler: when (unitKey, query) is the pending command, the change is
// handed out and forgotten; otherwise nothing. Unit keys compare without regard to case, queries
// exactly (password parameter already removed).
struct AddressChange {
    QString unitKey;
    QString query;
    QString newKey;
};
std::optional<AddressChange> takeAddressChange(const QString& unitKey, const QString& query);
std::optional<QString> takeAccessPassword(const QString& unitKey, const QString& query);

} // namespace PendingChanges

// Read-only views under the program-wide names: a static address submitted and not yet answered,
// and the administrator password waiting for its command's answer.
struct IPUpdatePendingView {
    operator bool() const { return PendingChanges::addressChangePending(); }
};
struct PendingAccessPasswordView {
    operator QString() const { return PendingChanges::pendingAccessPassword(); }
    bool isEmpty() const { return PendingChanges::pendingAccessPassword().isEmpty(); }
    friend bool operator==(const PendingAccessPasswordView& view, const QString& text) { return QString(view) == text; }
};
inline constexpr IPUpdatePendingView g_IPUpdatePending{};
inline constexpr PendingAccessPasswordView g_PendingAccessPassword{};
