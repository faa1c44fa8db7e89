// The settings file of the settings window's export and import: any file reads without harm, and
// what was read, exported and read again is what was read.
#include "fuzz/FuzzSupport.h"
#include "settings/SettingsRules.h"

using namespace SettingsRules;

namespace {
bool same(const SettingsFile& a, const SettingsFile& b)
{
    return a.values == b.values && a.staticIP == b.staticIP && a.octets == b.octets && a.labels == b.labels &&
           a.sequences == b.sequences && a.alarmLabels == b.alarmLabels;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    SettingsFile first;
    QStringList problems;
    const bool complete = readSettingsFile(bytes, first, &problems);
    FUZZ_CHECK(complete || !problems.isEmpty(), "an incomplete file names its problem");

    const QByteArray exported = buildSettingsFile(first);
    SettingsFile second;
    problems.clear();
    FUZZ_CHECK(readSettingsFile(exported, second, &problems), "an exported file is complete");
    FUZZ_CHECK(same(first, second), "export and import keep every value");
    FUZZ_CHECK(buildSettingsFile(second) == exported, "export is stable");
    return 0;
}
