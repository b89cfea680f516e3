// The bottom bar's costs on the GUI thread: a progress step that moves the edge (a full
// paint through the off-screen picture), one that does not (the status tick's common case),
// and the settings writes after a load for a list of N recent files.

#include "CTempDir.h"
#include "controls/CTextProgressCtrl.h"
#include "platform/CProfile.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFont>
#include <QWidget>
#include <benchmark/benchmark.h>

namespace {

// Counts the paints, to show that a step that moves the edge really paints.
class CPaintCount : public QObject {
public:
    int count = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        count += event->type() == QEvent::Paint;
        return QObject::eventFilter(watched, event);
    }
};

struct CShownProgress {
    CShownProgress() {
        QFont font(QStringLiteral("Arial"));
        font.setPixelSize(12);
        parent.setFont(font);
        parent.resize(200, 22);
        ctrl.Create(QRect(0, 0, 200, 22), &parent, 1001);
        ctrl.SetPrefix("Progress:");
        parent.show();
        QCoreApplication::processEvents();
        ctrl.installEventFilter(&paints);
    }

    CPaintCount paints;
    QWidget parent;
    CTextProgressCtrl ctrl;
};

void SetPosThatMovesTheEdge(benchmark::State& state) {
    CShownProgress bar;
    int pos = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(bar.ctrl.SetPos(pos));
        pos = (pos + 1) % 101;
    }
    state.counters["paints"] =
        benchmark::Counter(bar.paints.count, benchmark::Counter::kAvgIterations);
}
BENCHMARK(SetPosThatMovesTheEdge);

void SetPosThatKeepsTheEdge(benchmark::State& state) {
    CShownProgress bar;
    bar.ctrl.SetPos(42);
    for (auto _ : state) {
        benchmark::DoNotOptimize(bar.ctrl.SetPos(42));
    }
    state.counters["paints"] =
        benchmark::Counter(bar.paints.count, benchmark::Counter::kAvgIterations);
}
BENCHMARK(SetPosThatKeepsTheEdge);

// What a save after a load writes: every key up to "Max. Count" in one save, then the
// initial directory. Two lists take turns, so that every save changes the file, as loading
// another file does; a save that changes nothing writes nothing.
void RecentFilesSave(benchmark::State& state) {
    const CTempDir dir;
    const std::string ini = dir.File("update.ini");
    CProfile::Entries entries[2];
    for (int key = 1; key <= state.range(0); ++key) {
        for (int turn = 0; turn < 2; ++turn) {
            entries[turn].emplace_back(std::to_string(key),
                                       dir.File("firmware " + std::to_string(key + turn) + ".mot"));
        }
    }
    int turn = 0;
    for (auto _ : state) {
        CProfile::WriteStrings("Recent files", entries[turn ^= 1], ini);
        CProfile::WriteString("Initial Directory", "Initial Directory", dir.Path().string(), ini);
    }
}
BENCHMARK(RecentFilesSave)->Arg(4)->Arg(255)->Unit(benchmark::kMillisecond);

// The same entries one save each, for comparison.
void RecentFilesSavedOneByOne(benchmark::State& state) {
    const CTempDir dir;
    const std::string ini = dir.File("update.ini");
    int turn = 0;
    for (auto _ : state) {
        turn ^= 1;
        for (int key = 1; key <= state.range(0); ++key) {
            CProfile::WriteString("Recent files", std::to_string(key),
                                  dir.File("firmware " + std::to_string(key + turn) + ".mot"), ini);
        }
    }
}
BENCHMARK(RecentFilesSavedOneByOne)->Arg(4)->Arg(255)->Unit(benchmark::kMillisecond);

} // namespace
