// Helpers of the control tests: start-up, synthetic input, fixtures, pictures.
#pragma once

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWheelEvent>
#include <QWidget>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "Controls.h"
#include "TestWaits.h"
#include "VclInit.h"

namespace vcltest {

// Base fixture of the control tests. InitVcl runs before the first test of a suite, and Drain
// after each test keeps events left waiting from reaching the next one.
class VclTest : public ::testing::Test {
 public:
  static void SetUpTestSuite() { InitVcl(); }

 protected:
  void TearDown() override { Drain(); }
  // Runs what is waiting, deferred deletions too.
  static void Drain() {
    QCoreApplication::processEvents();
    // processEvents called outside a running event loop leaves DeferredDelete events in the queue,
    // so they are sent by name.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
};

// For a windowed control this is the client widget, so the positions passed to the mouse helpers
// are client coordinates.
inline QWidget* WidgetOf(TControl* c) {
  QWidget* w = c->Widget();
  if (auto* wc = Cast<TWinControl>(c)) w = wc->ClientWidget();
  return w;
}

inline void SendMouse(TControl* c, QEvent::Type type, QPoint pos, Qt::MouseButton button, Qt::MouseButtons buttons,
                      Qt::KeyboardModifiers mods = Qt::NoModifier) {
  QWidget* w = WidgetOf(c);
  ASSERT_NE(w, nullptr);
  QMouseEvent e(type, QPointF(pos), QPointF(w->mapToGlobal(pos)), button, buttons, mods);
  // sendEvent delivers at once, so a test can check the result as soon as the helper returns.
  QCoreApplication::sendEvent(w, &e);
}

// A click: press and release of the button at pos.
inline void Click(TControl* c, QPoint pos, Qt::MouseButton b = Qt::LeftButton, Qt::KeyboardModifiers mods = Qt::NoModifier) {
  SendMouse(c, QEvent::MouseButtonPress, pos, b, b, mods);
  // Qt reports the buttons held after the event, hence none on release.
  SendMouse(c, QEvent::MouseButtonRelease, pos, b, Qt::NoButton, mods);
}

// Goes straight to w, whichever widget has the focus.
inline void SendKey(QWidget* w, QEvent::Type type, int key, Qt::KeyboardModifiers mods, const QString& text = {}) {
  QKeyEvent e(type, key, mods, text);
  QCoreApplication::sendEvent(w, &e);
}

inline void PressKey(QWidget* w, int key, Qt::KeyboardModifiers mods = Qt::NoModifier, const QString& text = {}) {
  SendKey(w, QEvent::KeyPress, key, mods, text);
  SendKey(w, QEvent::KeyRelease, key, mods, text);
}

inline void Wheel(TControl* c, QPoint pos, int delta, Qt::KeyboardModifiers mods = Qt::NoModifier) {
  QWidget* w = WidgetOf(c);
  // The delta is passed as the vertical angle, in Qt's eighths of a degree; the pixel delta stays
  // empty.
  QWheelEvent e(QPointF(pos), QPointF(w->mapToGlobal(pos)), QPoint(), QPoint(0, delta), Qt::NoButton, mods,
                Qt::NoScrollPhase, false);
  QCoreApplication::sendEvent(w, &e);
}

// Runs the event loop until done() holds or the time is up; answers done().
inline bool RunUntil(const std::function<bool()>& done, int ms = terrova::test::kHangMs) {
  QElapsedTimer t;
  t.start();
  // done() is asked before any event runs, so a condition that already holds returns at once.
  while (!done() && t.elapsed() < ms) {
    QEventLoop loop;
    loop.processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
  }
  return done();
}

inline AnsiString ReadFixture(const std::string& name) {
  // Binary mode keeps line breaks and bytes as stored. A file that cannot be opened gives an empty
  // string.
  std::ifstream in(std::filesystem::path(TERROVA_TEST_DATA) / "vcl" / name, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

inline std::string OutputPath(const std::string& name) {
  auto dir = std::filesystem::path(TERROVA_TEST_OUTPUT) / "vcl";
  std::filesystem::create_directories(dir);
  return (dir / name).string();
}

// The colour of a picture's pixel as $00BBGGRR.
inline TColor PixelAt(const QImage& img, int x, int y) {
  QRgb p = img.pixel(x, y);
  // QRgb holds red above blue and TColor the reverse: pure red, 0xFFFF0000, becomes 0x0000FF.
  return TColor(qRed(p) | (qGreen(p) << 8) | (qBlue(p) << 16));
}

inline TRect RectOf(TControl* c) { return c->BoundsRect(); }

}  // namespace vcltest
