// Messages: hidden windows that receive messages posted from any thread, and
// the main thread's message pump.
//
// A message posted to a window is queued and delivered on the main thread:
// by ProcessMessages (and the waits built on it), and, when a Qt application
// object exists, by its event loop as well.
#pragma once

#include <functional>

#include "System.h"

using HWND = uintptr_t;  // 0 is no window
using WPARAM = uintptr_t;
using LPARAM = intptr_t;
using LRESULT = intptr_t;

struct TMessage {
  Cardinal Msg = 0;
  WPARAM WParam = 0;
  LPARAM LParam = 0;
  LRESULT Result = 0;
};

inline constexpr Cardinal WM_NULL = 0x0000;
inline constexpr Cardinal WM_USER = 0x0400;

using TWndMethod = terrova::Delegate<void(TMessage& Message)>;

// A window without a screen presence whose messages go to method. Main thread
// only. Handles are never reused.
HWND AllocateHWnd(TWndMethod method);
// Destroys the window; messages still queued for it are dropped.
void DeallocateHWnd(HWND wnd);
// Queues a message for the window; false when the window does not exist.
bool PostMessage(HWND wnd, Cardinal msg, WPARAM wParam, LPARAM lParam);

namespace terrova {
// Delivers the queued messages, the threads' synchronize requests and the Qt
// events that are waiting, and returns. Does nothing off the main thread.
void ProcessMessages();
// Processes messages until done() answers true (true), or until timeoutMs have
// passed or the application is closing (false). done() is asked first.
bool ProcessMessagesUntil(const std::function<bool()>& done, Cardinal timeoutMs);
// The application is closing: waits for devices give up.
bool ApplicationTerminated();
void SetApplicationTerminated(bool value);
// Messages queued and not yet delivered, for all windows.
Integer PendingMessageCount();
}  // namespace terrova
