#pragma once
// Per-user protection of stored passwords: libsodium secretbox with a random per-user key kept in
// $XDG_CONFIG_HOME/tessaro/ (mode 0600). The protected form carries a marker so that it is told
// apart from a plain Base64 value.
#include <QString>
#include <optional>

// The protected form; the empty text for an empty value, and also when no key can be made or
// read (the caller then keeps the value as it is).
QString protectSecret(const QString& plain);
// The plain text, or nothing when the value is not in the protected form or cannot be opened
// with this user's key (another user's key, a value written elsewhere).
std::optional<QString> unprotectSecret(const QString& stored);
bool isProtectedForm(const QString& stored);
