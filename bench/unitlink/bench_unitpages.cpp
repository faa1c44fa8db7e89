// Parsing speed of the five unit pages. The variable-data page is parsed on every poll of every
// unit, so it carries the goal: at least 200,000 pages a second.
#include "unitlink/UnitPages.h"

#include "core/LocationData.h"

#include <QStringList>

#include <benchmark/benchmark.h>

namespace {

// The page is a header line followed by the data lines, each ending in CRLF. For example,
// {"1","0"} gives "Unit page\r\n1\r\n0\r\n".
QString page(const QStringList& dataLines)
{
    return QStringLiteral("Unit page\r\n") + dataLines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n");
}

// The page has 6 + 8 + 2 + 2 + 6 + 6 + 1 = 31 data lines.
QString varDataPage()
{
    QStringList lines;
    // i % 2 gives the relay states 0,1,0,1,0,1.
    for (int i = 0; i < 6; ++i)
        lines << QString::number(i % 2); // relay states
    // i % 3 == 0 holds for i = 0, 3 and 6, which gives 1,0,0,1,0,0,1,0.
    for (int i = 0; i < 8; ++i)
        lines << QString::number(i % 3 == 0 ? 1 : 0);       // alarm, LED and input states
    lines << QStringLiteral("187") << QStringLiteral("42"); // levels
    lines << QStringLiteral("1") << QStringLiteral("1");    // channel enables
    for (int i = 0; i < 6; ++i)
        lines << QStringLiteral("0"); // relay locks
    for (int i = 0; i < 6; ++i)
        lines << QStringLiteral("1"); // alarm monitoring
    lines << QStringLiteral("261");   // alarm bits
    return page(lines);
}

// Lines are numbered from 1. For example, stem "Label " with 2 lines gives "Label 1" and "Label
// 2".
QString textPage(int dataLines, const QString& stem)
{
    QStringList lines;
    for (int i = 1; i <= dataLines; ++i)
        lines << stem + QString::number(i);
    return page(lines);
}

QString setDataPage()
{
    QStringList lines;
    // The first sixteen values are 5, 10, … 80; five more lines follow them.
    for (int i = 1; i <= 16; ++i)
        lines << QString::number(i * 5);
    lines << QStringLiteral("0") << QStringLiteral("192") << QStringLiteral("168") << QStringLiteral("1")
          << QStringLiteral("20");
    return page(lines);
}

void BM_VarData(benchmark::State& state)
{
    const QString raw = varDataPage();
    // One record is reused, so every iteration parses into the record the previous one filled.
    LocationData rec;
    for (auto _ : state) {
        const bool ok = UnitPages::parseVarData(raw, rec, {});
        // DoNotOptimize keeps the result in use, so the parse call cannot be dropped as dead code.
        benchmark::DoNotOptimize(ok);
    }
    // Setting the items processed makes the benchmark report pages per second, the figure compared
    // with the 200,000 goal.
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_VarData);

void BM_LblData(benchmark::State& state)
{
    const QString raw = textPage(17, QStringLiteral("Label "));
    LocationData rec;
    for (auto _ : state)
        benchmark::DoNotOptimize(UnitPages::parseLblData(raw, rec, {}));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LblData);

void BM_SetData(benchmark::State& state)
{
    const QString raw = setDataPage();
    LocationData rec;
    for (auto _ : state)
        benchmark::DoNotOptimize(UnitPages::parseSetData(raw, rec, {}));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SetData);

void BM_AlarmData(benchmark::State& state)
{
    // Each line is the stem followed by its number, for example "A@B@C@D@E@1".
    const QString raw = textPage(18, QStringLiteral("A@B@C@D@E@"));
    LocationData rec;
    for (auto _ : state)
        benchmark::DoNotOptimize(UnitPages::parseAlarmData(raw, rec, {}));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_AlarmData);

void BM_Login(benchmark::State& state)
{
    // The page is a "Login" header followed by three data lines.
    const QString raw = QStringLiteral("Login\r\n3\r\n1\r\n12\r\n");
    LocationData rec;
    qint16 level = 0;
    for (auto _ : state) {
        // The parse result is not kept; the level is passed out through the reference and held by
        // DoNotOptimize.
        UnitPages::parseLogin(raw, rec, level, {});
        benchmark::DoNotOptimize(level);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Login);

} // namespace

// BENCHMARK_MAIN supplies a main that initialises the library and runs every benchmark registered
// above.
BENCHMARK_MAIN();
