// The five pages a unit serves, read into a unit record. Input: page selector, firmware major and
// minor, then the page text.
#include "core/LocationData.h"
#include "core/VbRuntime.h"
#include "fuzz/FuzzSupport.h"
#include "unitlink/UnitPages.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 3)
        return 0;
    using namespace UnitPages;
    LocationData rec;
    rec.FirmwareMajor = data[1];
    rec.FirmwareMinor = data[2];
    // Pages arrive as UTF-8 decoded text from Corvane.
    const QString raw = QString::fromUtf8(reinterpret_cast<const char*>(data + 3), qsizetype(size - 3));
    int failures = 0;
    const FieldFailure onFailure = [&](int statement, const VbError&) {
        FUZZ_CHECK(statement >= kLoginStatementBase && statement < kAlarmStatementBase + 100, "statement number");
        ++failures;
    };
    const QList<QStringView> lines = splitLines(raw);
    FUZZ_CHECK(lines.size() == raw.count(QStringLiteral("\r\n")) + 1, "line count is separators plus one");

    switch (data[0] % 5) {
    case 0: {
        qint16 level = 7;
        parseLogin(raw, rec, level, onFailure);
        loginStatusText(level);
        break;
    }
    case 1: {
        const bool stored = parseVarData(raw, rec, onFailure);
        FUZZ_CHECK(stored || failures == 0, "a refused page reports no field");
        break;
    }
    case 2:
        parseLblData(raw, rec, onFailure);
        break;
    case 3:
        parseSetData(raw, rec, onFailure);
        break;
    case 4:
        parseAlarmData(raw, rec, onFailure);
        break;
    }
    return 0;
}
