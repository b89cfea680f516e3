// The GUI thread's status ticks while a 16 MiB image goes to the always-ready simulator:
// the largest gap between two ticks.

#include "CPrinterSimulator.h"
#include "CTempDir.h"
#include "app/CUpdateDlg.h"
#include "platform/CPlatformPaths.h"

#include <QApplication>
#include <QPushButton>
#include <QTimerEvent>
#include <benchmark/benchmark.h>
#include <chrono>
#include <filesystem>

namespace {

using Clock = std::chrono::steady_clock;

// Sends a 16 MiB image through the update dialog and reports the longest time its status timer
// went without a tick. The benchmark prepares the simulator and path overrides, then opens one
// dialog that serves every iteration. Each send pumps the event loop on the calling thread, so the
// timer handler updates the gap fields without locking.
class CTickTimingDlg : public CUpdateDlg {
public:
    void Start(const std::string& image) {
        CreateFromTemplate();
        OnInitDialog();
        show();
        m_szImagePath = image;
    }
    // Sends the image and returns the largest gap between status ticks meanwhile.
    double SendAndMeasureLargestGapMs() {
        m_largestGap = Clock::duration::zero();
        // Counts the wait for the first tick from the start of the send.
        m_lastTick = Clock::now();
        OnUpdate();
        // The disabled button marks a send in progress, so OnUpdate must disable it before
        // returning or the loop ends at once.
        while (!m_btnUpdate->isEnabled()) {
            QApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        }
        return std::chrono::duration<double, std::milli>(m_largestGap).count();
    }

protected:
    void timerEvent(QTimerEvent* event) override {
        if (event->timerId() == m_nStatusTimer) {
            const auto now = Clock::now();
            // Ticks 100, 200 and 450 ms after the start leave 250 ms here.
            m_largestGap = std::max(m_largestGap, now - m_lastTick);
            m_lastTick = now;
        }
        CUpdateDlg::timerEvent(event);
    }

private:
    Clock::time_point m_lastTick;
    Clock::duration m_largestGap{};
};

void StatusTicksDuringSend(benchmark::State& state) {
    const CTempDir dir;
    setenv("WINIO_SIM_CAPTURE", dir.File("capture.bin").c_str(), 1);
    CPrinterSimulator printer;
    printer.Reset();
    CPlatformPaths::OverrideExecutablePath(dir.File("update"));
    CPlatformPaths::OverrideSystemDirectory(
        std::filesystem::path(WINIO_SIM_PATH).parent_path().string());
    const std::string image = dir.Write("image.mot", std::vector<uint8_t>(16u << 20, 0x5A));
    CTickTimingDlg dlg;
    dlg.Start(image);
    double largestGapMs = 0;
    for (auto _ : state) {
        // Keeps the worst gap of all iterations, so one slow send decides the counter.
        largestGapMs = std::max(largestGapMs, dlg.SendAndMeasureLargestGapMs());
    }
    state.counters["largest_tick_gap_ms"] = largestGapMs;
    state.counters["received_MiB"] = static_cast<double>(printer.ReceivedCount()) / (1 << 20);
}

} // namespace

BENCHMARK(StatusTicksDuringSend)->Iterations(3)->Unit(benchmark::kMillisecond);
