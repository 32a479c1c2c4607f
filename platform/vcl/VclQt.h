// Inside the control layer: the helpers that join the controls to Qt widgets.
// Not for users of the layer.
#pragma once

#include <QColor>
#include <QCursor>
#include <QFont>
#include <QPainter>
#include <QRect>
#include <QString>
#include <QWidget>

#include "Controls.h"

class QKeyEvent;
class QMenuBar;
class QMenu;
class TMainMenu;
class TMenuItem;

namespace terrova::vcl {

// Text between the controls (bytes as stored) and Qt (shown as UTF-8 or Windows-1252).
QString QStr(const AnsiString& s);
AnsiString AStr(const QString& s);  // typed text is UTF-8
QColor QColorOf(TColor c);
TColor ColorOfQ(const QColor& c);
// Rectangles both ways (a TRect's right and bottom lie outside it).
TRect RectOfQ(const QRect& r);
QRect QRectOf(const TRect& r);
QFont QFontOf(TFont* f);
QCursor QCursorOf(TCursor c);
bool IsDefaultCursor(TCursor c);
// Custom cursors of the screen's list (positive indexes).
void SetCustomCursor(TCursor index, const QCursor& cursor);
bool FindCustomCursor(TCursor index, QCursor& out);
// The cursor of a handle that CreateCursorHandle made.
bool FindCursorHandle(HCURSOR h, QCursor& out);

Word VirtualKeyOf(int qtKey, Qt::KeyboardModifiers mods);
int QtKeyOf(Word vk);
TShiftState ShiftStateOf(Qt::KeyboardModifiers mods, Qt::MouseButtons buttons = Qt::NoButton);
Qt::KeyboardModifiers ModifiersOf(TShiftState shift);
// The character a key press gives (the platform's KeyPress), 0 for none.
char CharOfKeyEvent(const QKeyEvent* e);

// The control a widget belongs to (its own widget, a client or viewport part
// of it), nullptr for none.
TControl* ControlOf(const QObject* o);
// Joins a widget (or an inner part of one) to its control, or parts them.
void Attach(QWidget* w, TControl* c);
void Detach(QWidget* w);

// Fills a Qt menu bar or menu with a menu's items (their clicks call Click).
void BuildMenuBar(QMenuBar* bar, TMainMenu* menu);
void BuildMenu(QMenu* menu, TMenuItem* item);

// The platform's sunken client edge, two pixels wide, along the rectangle's inside.
void PaintSunkenEdge(QPainter& p, const QRect& r);

// A widget that shows its control's canvas picture.
class TCanvasWidget : public QWidget {
 public:
  explicit TCanvasWidget(QWidget* parent);

 protected:
  void paintEvent(QPaintEvent* e) override;
};

// Set while the layer itself sends an event or places a widget, so that the
// event filter lets it pass.
struct TInternalGuard {
  TInternalGuard();
  ~TInternalGuard();
  static bool Active();
};

}  // namespace terrova::vcl
