// Redraw cost of the display controls. Run offscreen: QT_QPA_PLATFORM=offscreen bench_controls
#include "controls/AlarmStates.h"
#include "controls/Channel.h"
#include "controls/LED.h"
#include "controls/RelayBox.h"

#include <QApplication>
#include <benchmark/benchmark.h>

namespace {

// The meter is square, with a side of 120, 200 or 400 pixels as set by Arg, so the timings show
// how redraw cost grows with size.
void BM_ChannelRedraw(benchmark::State& state)
{
    Channel meter;
    meter.resize(int(state.range(0)), int(state.range(0)));
    meter.show();
    // One render before the loop keeps the work of the first paint out of the timings.
    meter.renderNow();
    std::uint8_t value = 0;
    for (auto _ : state) {
        // The uint8_t wraps from 255 to 0, so each iteration writes a value different from the one
        // before, and no frame redraws an unchanged meter.
        meter.setMeterValue(++value);
        meter.renderNow();
    }
}
BENCHMARK(BM_ChannelRedraw)->Arg(120)->Arg(200)->Arg(400)->Unit(benchmark::kMicrosecond);

void BM_RecordUpdateOnSteadyMeter(benchmark::State& state)
{
    // What every poll of an unchanged unit costs a meter: equal writes only.
    Channel meter;
    meter.resize(200, 200);
    meter.show();
    meter.renderNow();
    // Every iteration writes the same caption, enablement, value, limits and alarm. After the
    // first pass nothing differs, so this times the setters given equal values plus one render.
    for (auto _ : state) {
        meter.setMeterCaption(QStringLiteral("Channel"));
        meter.setEnabled(true);
        meter.setMeterValue(0);
        meter.setMeterLower(25);
        meter.setMeterUpper(230);
        meter.setActiveAlarm(0);
        meter.renderNow();
    }
}
BENCHMARK(BM_RecordUpdateOnSteadyMeter)->Unit(benchmark::kMicrosecond);

void BM_PanelsRedraw(benchmark::State& state)
{
    LED led;
    led.resize(200, 40);
    AlarmStates alarms;
    alarms.resize(150, 260);
    RelayBox relays;
    relays.resize(400, 160);
    led.show();
    alarms.show();
    relays.show();
    bool on = false;
    for (auto _ : state) {
        // Flipping the flag each iteration gives all three panels a changed enabled state to draw
        // on every pass.
        on = !on;
        led.setEnabled(on);
        alarms.setEnabled(on);
        relays.setEnabled(on);
        led.renderNow();
        alarms.renderNow();
        relays.renderNow();
    }
}
BENCHMARK(BM_PanelsRedraw)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    // A platform already named in the environment is kept; otherwise offscreen is used. This must
    // happen before QApplication is built, because the platform is chosen then.
    qputenv("QT_QPA_PLATFORM",
            qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
