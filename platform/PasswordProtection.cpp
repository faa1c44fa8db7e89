#include "platform/PasswordProtection.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <sodium.h>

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

bool readKey(const QByteArray& path, unsigned char* key)
{
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    unsigned char buffer[crypto_secretbox_KEYBYTES + 1];
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    ::close(fd);
    const bool ok = n == ssize_t(crypto_secretbox_KEYBYTES);
    if (ok)
        memcpy(key, buffer, crypto_secretbox_KEYBYTES);
    sodium_memzero(buffer, sizeof buffer);
    return ok;
}

// The user's key, created on first use. An existing key is never replaced: every value protected
// with it would be lost.
bool loadKey(unsigned char* key, bool create)
{
    if (sodium_init() < 0)
        return false;
    const QByteArray path = QFile::encodeName(keyPath());
    if (readKey(path, key))
        return true;
    if (!create || QFile::exists(keyPath()))
        return false;

    const QString folder = configFolder();
    if (!QDir().mkpath(folder))
        return false;
    ::chmod(QFile::encodeName(folder).constData(), 0700);
    // Written under a temporary name and linked into place, so a second process never reads half a key.
    const QByteArray temp = path + ".tmp" + QByteArray::number(::getpid());
    const int fd = ::open(temp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    randombytes_buf(key, crypto_secretbox_KEYBYTES);
    const bool written = ::write(fd, key, crypto_secretbox_KEYBYTES) == ssize_t(crypto_secretbox_KEYBYTES)
                         && ::fsync(fd) == 0;
    ::close(fd);
    const bool linked = written && ::link(temp.constData(), path.constData()) == 0;
    ::unlink(temp.constData());
    if (linked)
        return true;
    sodium_memzero(key, crypto_secretbox_KEYBYTES);
    return readKey(path, key); // another process won the race
}

} // namespace

bool isProtectedForm(const QString& stored)
{
    return stored.startsWith(kMarker);
}

QString protectSecret(const QString& plain)
{
    if (plain.isEmpty())
        return QString();
    unsigned char key[crypto_secretbox_KEYBYTES];
    if (!loadKey(key, true))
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

std::optional<QString> unprotectSecret(const QString& stored)
{
    if (!isProtectedForm(stored))
        return std::nullopt;
    const auto decoded = QByteArray::fromBase64Encoding(stored.mid(kMarker.size()).toLatin1(),
                                                        QByteArray::AbortOnBase64DecodingErrors);
    if (decoded.decodingStatus != QByteArray::Base64DecodingStatus::Ok
        || decoded.decoded.size() < qsizetype(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES))
        return std::nullopt;
    unsigned char key[crypto_secretbox_KEYBYTES];
    if (!loadKey(key, false))
        return std::nullopt;
    const auto* nonce = reinterpret_cast<const unsigned char*>(decoded.decoded.constData());
    const auto* cipher = nonce + crypto_secretbox_NONCEBYTES;
    const qsizetype cipherSize = decoded.decoded.size() - qsizetype(crypto_secretbox_NONCEBYTES);
    QByteArray plain(cipherSize - qsizetype(crypto_secretbox_MACBYTES), Qt::Uninitialized);
    const bool ok = crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(plain.data()), cipher,
                                               static_cast<unsigned long long>(cipherSize), nonce, key) == 0;
    sodium_memzero(key, sizeof key);
    if (!ok)
        return std::nullopt;
    QString result = QString::fromUtf8(plain);
    sodium_memzero(plain.data(), plain.size());
    return result;
}
