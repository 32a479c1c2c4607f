// Auto-sized labels: a label whose size nothing sees yet is measured when its
// size is read, and then reads and behaves as one measured at every change.
#include <functional>
#include <random>

#include "Forms.h"
#include "StdCtrls.h"
#include "VclDraw.h"
#include "VclTestUtil.h"

using namespace vcltest;

namespace {

// Puts the same changes through two auto-sized labels, one left waiting until its size is read and
// one measured at every change, and expects both to end alike. Each Fixture holds one such label
// on a hidden form, with a Sizes that counts the label's events once a step has hooked them. The
// first test runs pairs and random sequences of the named steps on fresh fixtures and compares
// only at the end, because comparing reads the size and so measures. The second watches the font
// of the shared measuring canvas to tell when measuring happens.
struct Sizes {
  int Resizes = 0, Asks = 0;
  void Resized(TObject*) { ++Resizes; }
  // Holds the width back to 50.
  void CanResize(TObject*, Integer& w, Integer&, bool&) {
    ++Asks;
    // A width of 190 comes back as 50, while one of 40 stays 40.
    w = std::min<Integer>(w, 50);
  }
};

// A hidden form without a widget, holding one label.
struct Fixture {
  TForm* Form = new TForm(nullptr);
  TLabel* Label = nullptr;
  Sizes Seen;
  explicit Fixture(bool waits) {
    Label = new TLabel(Form);
    Label->SetParent(Form);
    Label->SetLeft(10);
    Label->SetTop(8);
    // Constraints without limits change no size, but make every change measured at once.
    if (!waits) Label->Constraints();
  }
  // The form has no owner, so it must be freed here; the label it owns goes with it. Seen is
  // destroyed only after this body, so hooked handlers still have their target while the form is
  // freed.
  ~Fixture() { Form->Free(); }
};

using Step = std::function<void(Fixture&)>;

struct NamedStep {
  const char* Name;
  Step Run;
};

// Random runs pick steps by index, so adding or reordering entries changes which runs the fixed
// seed gives.
const std::vector<NamedStep>& Steps() {
  static const std::vector<NamedStep> steps = {
      {"caption", [](Fixture& x) { x.Label->SetCaption("Terrova Player"); }},
      {"empty caption", [](Fixture& x) { x.Label->SetCaption(""); }},
      {"accel caption", [](Fixture& x) { x.Label->SetCaption("&"); }},
      {"two lines", [](Fixture& x) { x.Label->SetCaption("one\ntwo\tthree && four"); }},
      {"size 12", [](Fixture& x) { x.Label->Font()->SetSize(12); }},
      {"size 20", [](Fixture& x) { x.Label->Font()->SetSize(20); }},
      {"bold", [](Fixture& x) { x.Label->Font()->SetStyle(FontStyleBit(fsBold)); }},
      {"plain", [](Fixture& x) { x.Label->Font()->SetStyle(0); }},
      {"courier", [](Fixture& x) { x.Label->Font()->SetName("Courier New"); }},
      {"parent font", [](Fixture& x) { x.Form->Font()->SetSize(14); }},
      {"follow parent", [](Fixture& x) { x.Label->SetParentFont(true); }},
      {"auto-size off", [](Fixture& x) { x.Label->SetAutoSize(false); }},
      {"auto-size on", [](Fixture& x) { x.Label->SetAutoSize(true); }},
      {"right", [](Fixture& x) { x.Label->SetAlignment(taRightJustify); }},
      {"centre", [](Fixture& x) { x.Label->SetAlignment(taCenter); }},
      {"word wrap", [](Fixture& x) { x.Label->SetWordWrap(true); }},
      {"no wrap", [](Fixture& x) { x.Label->SetWordWrap(false); }},
      {"no accel", [](Fixture& x) { x.Label->SetShowAccelChar(false); }},
      {"bounds", [](Fixture& x) { x.Label->SetBounds(5, 6, 190, 20); }},
      {"width", [](Fixture& x) { x.Label->SetWidth(40); }},
      {"left", [](Fixture& x) { x.Label->SetLeft(30); }},
      {"read", [](Fixture& x) { (void)x.Label->Width(); }},
      {"on resize", [](Fixture& x) { x.Label->OnResize = MakeMethod<&Sizes::Resized>(&x.Seen); }},
      {"on can resize", [](Fixture& x) { x.Label->OnCanResize = MakeMethod<&Sizes::CanResize>(&x.Seen); }},
      {"max width", [](Fixture& x) { x.Label->Constraints()->SetMaxWidth(60); }},
      {"align top", [](Fixture& x) { x.Label->SetAlign(alTop); }},
      {"align none", [](Fixture& x) { x.Label->SetAlign(alNone); }},
      {"anchors", [](Fixture& x) { x.Label->SetAnchors(TAnchors{akRight, akBottom}); }},
      {"form size", [](Fixture& x) { x.Form->SetClientWidth(x.Form->ClientWidth() + 40); }},
      {"hidden", [](Fixture& x) { x.Label->SetVisible(false); }},
      {"widget", [](Fixture& x) { x.Form->HandleNeeded(); }},
  };
  return steps;
}

void ExpectAlike(Fixture& waiting, Fixture& measured, const std::string& trace) {
  SCOPED_TRACE(trace);
  // The widget first: reading the size would measure it.
  if (QWidget* w = waiting.Label->Widget()) {
    // A failed assertion leaves only this function; the caller stops through HasFailure.
    ASSERT_NE(measured.Label->Widget(), nullptr);
    EXPECT_EQ(w->geometry(), measured.Label->Widget()->geometry());
  }
  EXPECT_EQ(waiting.Label->BoundsRect(), measured.Label->BoundsRect());
  // Both counts stay 0 unless the run hooked the handlers, and they cover only what happened after
  // that.
  EXPECT_EQ(waiting.Seen.Resizes, measured.Seen.Resizes);
  EXPECT_EQ(waiting.Seen.Asks, measured.Seen.Asks);
}

}  // namespace

class Labels : public VclTest {};

TEST_F(Labels, WaitingSizeReadsAsMeasuredAfterEveryOrderOfChanges) {
  const auto& steps = Steps();
  // The fixed seed gives the same runs every time, so a failure can be repeated.
  std::mt19937 random(7);
  // Every pair of steps, then random runs of more.
  std::vector<std::vector<size_t>> runs;
  // Pairs are ordered and include a step followed by itself: 31 steps give 961 runs.
  for (size_t a = 0; a < steps.size(); ++a)
    for (size_t b = 0; b < steps.size(); ++b) runs.push_back({a, b});
  for (int n = 0; n < 150; ++n) {
    // The remainder is 0 to 6, so a run has 2 to 8 steps, and the same step may come up more than
    // once.
    std::vector<size_t> run(2 + random() % 7);
    for (size_t& s : run) s = random() % steps.size();
    runs.push_back(run);
  }
  for (const auto& run : runs) {
    Fixture waiting(true), measured(false);
    std::string trace;
    for (size_t s : run) {
      trace += std::string(trace.empty() ? "" : ", ") + steps[s].Name;
      steps[s].Run(waiting);
      steps[s].Run(measured);
    }
    ExpectAlike(waiting, measured, trace);
    if (HasFailure()) break;
  }
}

TEST_F(Labels, MeasuringWaitsUntilTheSizeIsRead) {
  Fixture waiting(true), measured(false);
  // Measuring a label leaves its font size on this canvas. The 9 is a marker unlike the label's
  // 12, so reading it back shows whether anything was measured.
  TFont* measuring = terrova::vcl::MeasureCanvas()->Font();
  measuring->SetSize(9);
  auto change = [](Fixture& x, const char* caption) {
    x.Label->Font()->SetSize(12);
    x.Label->Font()->SetStyle(FontStyleBit(fsBold));
    x.Label->SetCaption(caption);
  };
  change(waiting, "Terrova Player");
  EXPECT_EQ(measuring->Size(), 9);  // nothing measured yet
  // Changed only after the check above, since this label is measured at once and would overwrite
  // the marker.
  change(measured, "Terrova Player");
  EXPECT_EQ(measuring->Size(), 12);
  measuring->SetSize(9);
  // Reading the bounds is what measures the waiting label, which the size of 12 below confirms.
  EXPECT_EQ(waiting.Label->BoundsRect(), measured.Label->BoundsRect());
  EXPECT_EQ(measuring->Size(), 12);
  EXPECT_EQ(waiting.Label->Left(), 10);
  EXPECT_GT(waiting.Label->Height(), 12);
  // A later change waits again.
  measuring->SetSize(9);
  waiting.Label->SetCaption("T");
  EXPECT_EQ(measuring->Size(), 9);
  EXPECT_LT(waiting.Label->Width(), measured.Label->Width());
  EXPECT_EQ(measuring->Size(), 12);
}
