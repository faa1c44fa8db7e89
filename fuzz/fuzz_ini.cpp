// The settings INI reader and writer on any file: reads never fail, and a write that is taken
// reads back as written (trimmed, one pair of quotes removed) while every other line stays.
// Input: section, key and value (length-prefixed pieces), then the file.
#include "core/IniFile.h"
#include "fuzz/FuzzSupport.h"
#include "platform/AnsiCodec.h"

#include <QFile>

namespace {
QString cleaned(QString value)
{
    value = value.trimmed();
    if (value.size() >= 2 && (value.front() == u'"' || value.front() == u'\'') && value.back() == value.front())
        value = value.mid(1, value.size() - 2);
    return value;
}

// Text as the file would hold it; nothing when Windows-1252 cannot hold it byte for byte.
std::optional<QString> ansiText(const QByteArray& bytes)
{
    const QString text = fromAnsi(bytes);
    if (toAnsi(text) != bytes)
        return std::nullopt;
    return text;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const QString path = [] {
        fuzz::enterFolders();
        return fuzz::folders().path() + QStringLiteral("/fuzz.ini");
    }();
    QByteArray input(reinterpret_cast<const char*>(data), qsizetype(size));
    const auto section = ansiText(fuzz::takePiece(input));
    const auto key = ansiText(fuzz::takePiece(input));
    const auto value = ansiText(fuzz::takePiece(input));
    if (!section || !key || !value)
        return 0;
    {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(input) != input.size())
            return 0;
    }
    ReadINI(*section, *key, path);
    ReadINI(QStringLiteral("KELVOGUI"), *key, path);

    if (WriteINI(*section, *key, *value, path) == 0)
        return 0;
    FUZZ_CHECK(ReadINI(*section, *key, path) == cleaned(*value), "a written value reads back");
    // Writing the same again changes nothing more.
    QFile f(path);
    FUZZ_CHECK(f.open(QIODevice::ReadOnly), "file kept");
    const QByteArray once = f.readAll();
    f.close();
    FUZZ_CHECK(WriteINI(*section, *key, *value, path) != 0, "second write taken");
    FUZZ_CHECK(f.open(QIODevice::ReadOnly), "file kept");
    FUZZ_CHECK(f.readAll() == once, "a repeated write leaves the file as it was");
    return 0;
}
