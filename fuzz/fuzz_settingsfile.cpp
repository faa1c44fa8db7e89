// The settings file of the settings window's export and import: any file reads without harm, a
// file short of lines says which line it misses first, and what was read, exported and read again
// is what was read.
#include "fuzz/FuzzSupport.h"
#include "settings/SettingsRules.h"

#include <QRegularExpression>

#include <algorithm>

using namespace SettingsRules;

namespace {
// A value that holds the key separator is read back differently by design: a key is removed
// wherever it stands in its line.
bool holdsSeparator(const SettingsFile& f)
{
    const QString sep = QString::fromLatin1(kKeySeparator);
    auto any = [&](const auto& texts) {
        return std::any_of(texts.begin(), texts.end(), [&](const QString& t) { return t.contains(sep); });
    };
    return any(f.values) || any(f.octets) || any(f.labels);
}

bool same(const SettingsFile& a, const SettingsFile& b)
{
    return a.values == b.values && a.staticIP == b.staticIP && a.octets == b.octets && a.labels == b.labels
           && a.sequences == b.sequences && a.alarmLabels == b.alarmLabels;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    SettingsFile first;
    QStringList problems;
    const bool complete = readSettingsFile(bytes, first, &problems);
    // The file's lines: a final line break ends the last line and starts no other.
    const qsizetype lineCount = bytes.count('\n') + (bytes.isEmpty() || bytes.endsWith('\n') ? 0 : 1);
    const QStringList missing = problems.filter(QRegularExpression(QStringLiteral("^line \\d+ .* missing$")));
    FUZZ_CHECK(complete == missing.isEmpty(), "a file is incomplete exactly when a line is missing");
    if (!complete)
        FUZZ_CHECK(missing.first().startsWith(QStringLiteral("line %1 ").arg(lineCount + 1)),
                   "an incomplete file names the line after its last as the first one missing");

    if (holdsSeparator(first))
        return 0;
    const QByteArray exported = buildSettingsFile(first);
    SettingsFile second;
    problems.clear();
    FUZZ_CHECK(readSettingsFile(exported, second, &problems), "an exported file is complete");
    FUZZ_CHECK(same(first, second), "export and import keep every value");
    FUZZ_CHECK(buildSettingsFile(second) == exported, "export is stable");
    return 0;
}
