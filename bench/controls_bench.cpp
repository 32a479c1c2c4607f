// 10,000 controls created, laid out and freed: a form of 100 aligned panels,
// each with 99 children (anchored buttons, labels, edits); then the form is
// sized twice (every anchor and alignment runs again) and freed. Without
// widgets (the form never shown), and with them; beside it the same number of
// plain Qt widgets made, placed and deleted.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <cstdlib>
#include <memory>

#include "ExtCtrls.h"
#include "Forms.h"
#include "StdCtrls.h"
#include "VclInit.h"

namespace {
void Start() {
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  InitVcl();
}

void DrainDeletes() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

constexpr int kPanels = 100;
constexpr int kPerPanel = 99;

TForm* Build(bool widgets) {
  auto* f = new TForm(nullptr);
  f->SetBorderStyle(bsNone);
  f->SetClientWidth(800);
  f->SetClientHeight(600);
  if (widgets) f->HandleNeeded();
  f->DisableAlign();
  for (int p = 0; p < kPanels; ++p) {
    auto* panel = new TPanel(f);
    panel->SetParent(f);
    panel->SetBounds(0, p * 30, 800, 30);
    panel->SetAlign(alTop);
    panel->DisableAlign();
    for (int i = 0; i < kPerPanel; ++i) {
      TControl* c;
      switch (i % 3) {
        case 0: {
          auto* b = new TButton(f);
          b->SetAnchors({akTop, akRight});
          c = b;
          break;
        }
        case 1: {
          auto* l = new TLabel(f);
          l->SetAutoSize(false);
          c = l;
          break;
        }
        default: {
          auto* e = new TEdit(f);
          e->SetAnchors({akLeft, akTop, akRight});
          c = e;
          break;
        }
      }
      c->SetParent(panel);
      c->SetBounds(i * 8, 4, 60, 21);
    }
    panel->EnableAlign();
  }
  f->EnableAlign();
  return f;
}

void Run(benchmark::State& state, bool widgets) {
  Start();
  for (auto _ : state) {
    TForm* f = Build(widgets);
    f->SetClientWidth(1000);
    f->SetClientHeight(700);
    benchmark::DoNotOptimize(f->Controls(kPanels - 1)->Top());
    f->Free();
    DrainDeletes();
  }
  state.SetItemsProcessed(state.iterations() * kPanels * (kPerPanel + 1));
}

void BM_Controls10k(benchmark::State& state) { Run(state, false); }
void BM_Controls10kWithWidgets(benchmark::State& state) { Run(state, true); }

// The same widgets (buttons, plain widgets, line edits) made with Qt alone,
// placed by hand and deleted.
void BM_QtWidgets10k(benchmark::State& state) {
  Start();
  for (auto _ : state) {
    auto top = std::make_unique<QWidget>();
    top->resize(800, 600);
    for (int p = 0; p < kPanels; ++p) {
      auto* panel = new QWidget(top.get());
      panel->setGeometry(0, p * 30, 800, 30);
      for (int i = 0; i < kPerPanel; ++i) {
        QWidget* c = i % 3 == 0   ? static_cast<QWidget*>(new QPushButton(panel))
                     : i % 3 == 1 ? new QWidget(panel)
                                  : static_cast<QWidget*>(new QLineEdit(panel));
        c->setGeometry(i * 8, 4, 60, 21);
      }
    }
    top->resize(1000, 700);
    for (QWidget* panel : top->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) panel->resize(1000, 30);
    top.reset();
  }
  state.SetItemsProcessed(state.iterations() * kPanels * (kPerPanel + 1));
}

BENCHMARK(BM_Controls10k)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Controls10kWithWidgets)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QtWidgets10k)->Unit(benchmark::kMillisecond);
}  // namespace
