// What keeping the topic table's columns fitted costs the user-interface
// thread: once at start for the whole list, and for each topic a pass
// refreshes (three cells, one event-loop round apiece, as the listener's
// synchronous calls come), against the same work with no fitting.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QTreeWidget>
#include <memory>

#include "app/ColumnFit.h"

namespace vigilo::test {
namespace {

QApplication& App() {
    static int argc = 1;
    static char name[] = "bench_column_fit";
    static char* argv[] = {name, nullptr};
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

// A table like the main window's, with or without its fitting (the title
// column giving way, as the window's does).
struct Table {
    explicit Table(bool fit) {
        view.setColumnCount(7);
        view.setRootIsDecorated(false);
        view.setUniformRowHeights(true);
        if (fit) new ColumnFit(view, {70, 200, 200, 70, 120, 80, 250}, 1, &view);
    }
    void Fill(int rows) {
        for (int i = 0; i < rows; ++i) {
            auto* item = new QTreeWidgetItem(&view);
            item->setText(0, QString::number(100000 + i));
            item->setText(1, QStringLiteral("Тема номер %1").arg(i));
            item->setText(2, QStringLiteral("Общий форум"));
            item->setText(3, QString::number(i % 500));
            item->setText(4, QStringLiteral("2024-03-14 09:26:53"));
            item->setText(5, QStringLiteral("0"));
            item->setText(6, QString());
        }
    }
    QTreeWidget view;
};

void BM_Start(benchmark::State& state) {
    App();
    const bool fit = state.range(1) != 0;
    for (auto _ : state) {
        Table table(fit);
        table.Fill(static_cast<int>(state.range(0)));
        QCoreApplication::processEvents();
    }
}
BENCHMARK(BM_Start)
    ->ArgsProduct({{1000, 10000}, {0, 1}})
    ->ArgNames({"topics", "fit"})
    ->Unit(benchmark::kMillisecond);

void BM_Pass(benchmark::State& state) {
    App();
    const int rows = static_cast<int>(state.range(0));
    Table table(state.range(1) != 0);
    table.Fill(rows);
    QCoreApplication::processEvents();
    int round = 0;
    for (auto _ : state) {
        ++round;
        for (int i = 0; i < rows; ++i) {
            QTreeWidgetItem* item = table.view.topLevelItem(i);
            item->setText(3, QString::number(i % 500 + round % 2));
            item->setText(4,
                          QStringLiteral("2024-03-14 09:27:%1").arg(round % 60, 2, 10, QChar('0')));
            item->setText(5, QString::number(round % 3));
            QCoreApplication::processEvents();
        }
    }
}
BENCHMARK(BM_Pass)
    ->ArgsProduct({{1000}, {0, 1}})
    ->ArgNames({"topics", "fit"})
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vigilo::test

BENCHMARK_MAIN();
