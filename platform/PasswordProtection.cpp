#include "platform/PasswordProtection.h"

#include "platform/SystemErrors.h"
#include "platform/SystemLocks.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <sodium.h>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Not a Base64 character, so a protected value is never mistaken for a plain Base64 one.
const QString kMarker = QStringLiteral("$tsp1$");

QString configFolder()
{
    QString base = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (base.isEmpty())
        base = QDir::homePath() + QStringLiteral("/.config");
    return base + QStringLiteral("/tessaro");
}

QString keyPath()
{
    return configFolder() + QStringLiteral("/secret.key");
}

enum class KeyState { Usable, Missing, Unusable, Unreadable };

// Reads the key at `path`. A file that can be read but is not exactly one key long is Unusable;
// one that cannot be opened or read for another reason than its absence is Unreadable.
KeyState readKey(const QByteArray& path, unsigned char* key, QString* why = nullptr)
{
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        const int error = errno;
        if (why)
            *why = systemErrorText(error);
        return error == ENOENT || error == ENOTDIR ? KeyState::Missing : KeyState::Unreadable;
    }
    unsigned char buffer[crypto_secretbox_KEYBYTES + 1];
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    const int error = errno;
    ::close(fd);
    KeyState state = KeyState::Usable;
    if (n < 0) {
        state = KeyState::Unreadable;
        if (why)
            *why = systemErrorText(error);
    } else if (n != ssize_t(crypto_secretbox_KEYBYTES)) {
        state = KeyState::Unusable;
        if (why)
            *why = n == 0 ? QStringLiteral("the file is empty")
                          : QStringLiteral("the file does not hold a key of %1 bytes").arg(crypto_secretbox_KEYBYTES);
    } else {
        memcpy(key, buffer, crypto_secretbox_KEYBYTES);
    }
    sodium_memzero(buffer, sizeof buffer);
    return state;
}

// Makes a folder and any missing parents, private to the user; 0 or the system's error number.
int makeFolder(const QByteArray& path)
{
    if (::mkdir(path.constData(), 0700) == 0 || errno == EEXIST)
        return 0;
    if (errno != ENOENT)
        return errno;
    const qsizetype slash = path.lastIndexOf('/');
    if (slash <= 0)
        return ENOENT;
    if (const int error = makeFolder(path.left(slash)))
        return error;
    return ::mkdir(path.constData(), 0700) == 0 || errno == EEXIST ? 0 : errno;
}

// A new random key written under a temporary name beside the key file; empty on failure.
QByteArray writeNewKey(const QByteArray& path, unsigned char* key, QString* why)
{
    const QByteArray temp = path + ".tmp" + QByteArray::number(::getpid());
    ::unlink(temp.constData());
    const int fd = ::open(temp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        const int error = errno;
        *why = QStringLiteral("the key file %1 cannot be written: %2")
                   .arg(QFile::decodeName(path), systemErrorText(error));
        return QByteArray();
    }
    randombytes_buf(key, crypto_secretbox_KEYBYTES);
    bool written = ::write(fd, key, crypto_secretbox_KEYBYTES) == ssize_t(crypto_secretbox_KEYBYTES);
    written = written && ::fsync(fd) == 0;
    const int error = errno;
    written = ::close(fd) == 0 && written;
    if (!written) {
        *why = QStringLiteral("the key file %1 cannot be written: %2")
                   .arg(QFile::decodeName(path), systemErrorText(error));
        ::unlink(temp.constData());
        sodium_memzero(key, crypto_secretbox_KEYBYTES);
        return QByteArray();
    }
    return temp;
}

// Replaces a key file that holds no usable key: the file is linked under the first free ".bad"
// name and the new key renamed over it, so that a reader finds either file whole, never none.
bool replaceUnusableKey(const QByteArray& path, unsigned char* key, SecretKeyReport& report)
{
    QByteArray bad = path + ".bad";
    for (int n = 2; ::link(path.constData(), bad.constData()) != 0; ++n) {
        const int error = errno;
        if (error != EEXIST || n > 1000) {
            report.failure = QStringLiteral("the unusable key file %1 cannot be kept aside: %2")
                                 .arg(QFile::decodeName(path), systemErrorText(error));
            return false;
        }
        bad = path + ".bad" + QByteArray::number(n);
    }
    const QByteArray temp = writeNewKey(path, key, &report.failure);
    if (temp.isEmpty() || ::rename(temp.constData(), path.constData()) != 0) {
        if (!temp.isEmpty()) {
            const int error = errno;
            report.failure = QStringLiteral("the key file %1 cannot be replaced: %2")
                                 .arg(QFile::decodeName(path), systemErrorText(error));
            ::unlink(temp.constData());
            sodium_memzero(key, crypto_secretbox_KEYBYTES);
        }
        ::unlink(bad.constData()); // the unusable file is still in place
        return false;
    }
    report.keptAside = QStringLiteral("The key file %1 held no usable key; it was kept as %2 and a new key was made")
                           .arg(QFile::decodeName(path), QFile::decodeName(bad));
    return true;
}

// Why no key could be had, in the words every report of it uses.
QString noLibraryText()
{
    return QStringLiteral("the cryptography library cannot be started");
}

QString unreadableKeyText(const QString& reason)
{
    return QStringLiteral("the key file %1 cannot be read: %2").arg(keyPath(), reason);
}

// The user's key for reading; `why` says why there is none.
bool loadKey(unsigned char* key, QString& why)
{
    if (sodium_init() < 0) {
        why = noLibraryText();
        return false;
    }
    QString reason;
    switch (readKey(QFile::encodeName(keyPath()), key, &reason)) {
    case KeyState::Usable:
        return true;
    case KeyState::Unusable:
        why = QStringLiteral("the key file %1 holds no usable key: %2").arg(keyPath(), reason);
        break;
    case KeyState::Missing:
    case KeyState::Unreadable:
        why = unreadableKeyText(reason);
        break;
    }
    return false;
}

// The user's key for protecting, made on first use. A key that can be read is never replaced:
// every value protected with it would be lost. One that exists but is no key is kept aside.
bool loadOrMakeKey(unsigned char* key, SecretKeyReport& report)
{
    if (sodium_init() < 0) {
        report.failure = noLibraryText();
        return false;
    }
    const QByteArray path = QFile::encodeName(keyPath());
    QString why;
    KeyState state = readKey(path, key, &why);
    if (state == KeyState::Usable)
        return true;
    if (state == KeyState::Unreadable) {
        report.failure = unreadableKeyText(why);
        return false;
    }

    const QString folder = configFolder();
    if (state == KeyState::Missing) {
        if (const int error = makeFolder(QFile::encodeName(folder))) {
            report.failure = QStringLiteral("the key folder %1 cannot be made: %2").arg(folder, systemErrorText(error));
            return false;
        }
        ::chmod(QFile::encodeName(folder).constData(), 0700);
    }
    // So that two programs never both mend the key file: a lock file of its own beside it, which no
    // running instance holds, as it may hold the folder (when it is also its program folder).
    const MendLock lock(path + ".lock");
    state = readKey(path, key, &why); // another program may have mended it meanwhile
    switch (state) {
    case KeyState::Usable:
        return true;
    case KeyState::Unreadable:
        report.failure = unreadableKeyText(why);
        return false;
    case KeyState::Unusable:
        return replaceUnusableKey(path, key, report);
    case KeyState::Missing:
        break;
    }
    // Written under a temporary name and linked into place, so a second process never reads half a key.
    const QByteArray temp = writeNewKey(path, key, &report.failure);
    if (temp.isEmpty())
        return false;
    const bool linked = ::link(temp.constData(), path.constData()) == 0;
    const int error = errno;
    ::unlink(temp.constData());
    if (linked)
        return true;
    sodium_memzero(key, crypto_secretbox_KEYBYTES);
    if (readKey(path, key) == KeyState::Usable) // another process won the race
        return true;
    report.failure = QStringLiteral("the key file %1 cannot be written: %2").arg(keyPath(), systemErrorText(error));
    return false;
}

} // namespace

bool isProtectedForm(const QString& stored)
{
    return stored.startsWith(kMarker);
}

QString protectSecret(const QString& plain, SecretKeyReport* report)
{
    SecretKeyReport ignored;
    SecretKeyReport& out = report ? *report : ignored;
    out = SecretKeyReport{};
    if (plain.isEmpty())
        return QString();
    unsigned char key[crypto_secretbox_KEYBYTES];
    if (!loadOrMakeKey(key, out))
        return QString();
    QByteArray message = plain.toUtf8();
    QByteArray box(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + message.size(), Qt::Uninitialized);
    auto* nonce = reinterpret_cast<unsigned char*>(box.data());
    randombytes_buf(nonce, crypto_secretbox_NONCEBYTES);
    crypto_secretbox_easy(nonce + crypto_secretbox_NONCEBYTES,
                          reinterpret_cast<const unsigned char*>(message.constData()),
                          static_cast<unsigned long long>(message.size()), nonce, key);
    sodium_memzero(key, sizeof key);
    sodium_memzero(message.data(), message.size());
    return kMarker + QString::fromLatin1(box.toBase64());
}

std::optional<QString> unprotectSecret(const QString& stored, SecretKeyReport* report)
{
    if (report)
        *report = SecretKeyReport{};
    if (!isProtectedForm(stored))
        return std::nullopt;
    const auto decoded = QByteArray::fromBase64Encoding(stored.mid(kMarker.size()).toLatin1(),
                                                        QByteArray::AbortOnBase64DecodingErrors);
    if (decoded.decodingStatus != QByteArray::Base64DecodingStatus::Ok
        || decoded.decoded.size() < qsizetype(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES))
        return std::nullopt;
    unsigned char key[crypto_secretbox_KEYBYTES];
    QString why;
    if (!loadKey(key, why)) {
        if (report)
            report->failure = why;
        return std::nullopt;
    }
    const auto* nonce = reinterpret_cast<const unsigned char*>(decoded.decoded.constData());
    const auto* cipher = nonce + crypto_secretbox_NONCEBYTES;
    const qsizetype cipherSize = decoded.decoded.size() - qsizetype(crypto_secretbox_NONCEBYTES);
    QByteArray plain(cipherSize - qsizetype(crypto_secretbox_MACBYTES), Qt::Uninitialized);
    const bool ok = crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(plain.data()), cipher,
                                               static_cast<unsigned long long>(cipherSize), nonce, key)
                    == 0;
    sodium_memzero(key, sizeof key);
    if (!ok)
        return std::nullopt;
    QString result = QString::fromUtf8(plain);
    sodium_memzero(plain.data(), plain.size());
    return result;
}
