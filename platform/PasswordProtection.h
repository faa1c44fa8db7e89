#pragma once
// Per-user protection of stored passwords: libsodium secretbox with a random per-user key kept in
// $XDG_CONFIG_HOME/tessaro/ (mode 0600). The protected form carries a marker so that it is told
// apart from a plain Base64 value.
#include <QString>
#include <optional>

// What happened to the key while a value was protected, for the caller's logs.
struct SecretKeyReport {
    // Set when a key file that held no usable key (empty, wrong size) was moved aside and a new
    // key made: a sentence naming both files.
    QString keptAside;
    // Set when the value could not be protected: why no key could be read, made or written. From
    // unprotectSecret: why no key could be read (a value that a key read here does not open
    // leaves it empty).
    QString failure;
};

// The protected form; the empty text for an empty value, and also when no key can be read or
// made (the caller then keeps the value as it is; `report` says why). A key file that exists but
// holds no usable key is renamed to "secret.key.bad" (or the next free "secret.key.badN") and a
// new key is made; a key that can be read is never replaced. Two programs make or mend the key in
// turn, through the lock file "secret.key.lock" beside it (never removed).
QString protectSecret(const QString& plain, SecretKeyReport* report = nullptr);
// The plain text, or nothing when the value is not in the protected form or cannot be opened
// with this user's key (another user's key, a value written elsewhere), or when no key can be
// read (`report` then says why). Never makes a key.
std::optional<QString> unprotectSecret(const QString& stored, SecretKeyReport* report = nullptr);
bool isProtectedForm(const QString& stored);
