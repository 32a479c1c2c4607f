// Messages: hidden windows that receive messages posted from any thread, and
// the main thread's message pump; the tables of the message records and
// message numbers that scripts see.
//
// A message posted to a window is queued and delivered on the main thread:
// by ProcessMessages (and the waits built on it), and, when a Qt application
// object exists, by its event loop as well.
#pragma once

#include <functional>
#include <span>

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

// A message sent to a control of this program and answered at once, on the
// main thread, by the controls layer: 0 for a handle that names no control,
// for a message the control does not answer and off the main thread. The
// parameters are numbers; where a message carries an address it must be a
// block of the process's memory-handle table, else the answer is 0.
// SendMessage passes texts as 8-bit characters, SendMessageW as UTF-16.
LRESULT SendMessage(HWND wnd, Cardinal msg, WPARAM wParam, LPARAM lParam);
LRESULT SendMessageW(HWND wnd, Cardinal msg, WPARAM wParam, LPARAM lParam);
// The controls layer answers sent messages through handler (true: handled).
using TSentMessageHandler = bool (*)(HWND wnd, TMessage& message, bool wide);
void SetSentMessageHandler(TSentMessageHandler handler);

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

// ---- message records and message numbers as scripts see them ---------------
// A script's message record keeps the 32-bit program's layout, little-endian:
// the message number (bytes 0-3), the two parameters (4-7 and 8-11) and the
// result (12-15); four records end before the result, and TWMSystemError packs
// its fields into 14 bytes. Fields are typed views of those bytes: fields that
// share bytes are views of one storage, and bytes that no field covers are
// held all the same.
namespace terrova {
enum TMessageFieldType : Byte { mfCardinal, mfInteger, mfWord, mfSmallint, mfLongBool, mfWordBool, mfChar, mfByte };

struct TMessageField {
  const char* Name;
  TMessageFieldType Type;
  Byte Offset;
};

struct TMessageRecord {
  const char* Name;
  Byte Size;
  std::span<const TMessageField> Fields;  // in declaration order
};

struct TMessageConstant {
  const char* Name;
  Integer Value;
};

inline constexpr size_t kMessageRecordCount = 179;
inline constexpr size_t kMessageRecordMaxSize = 16;

// The records in the case-insensitive alphabetical order of their names.
std::span<const TMessageRecord> MessageRecords();
// The message numbers and notification codes, family by family.
std::span<const TMessageConstant> MessageConstants();

// "Cardinal", "Integer", "Word", "Smallint", "LongBool", "WordBool", "Char", "Byte".
const char* MessageFieldTypeName(TMessageFieldType type);
constexpr Byte MessageFieldSize(TMessageFieldType type) {
  switch (type) {
    case mfWord:
    case mfSmallint:
    case mfWordBool: return 2;
    case mfChar:
    case mfByte: return 1;
    default: return 4;
  }
}
// The field's bytes as a 32-bit integer: Word, Char and Byte zero-extended,
// Smallint and WordBool sign-extended, the 32-bit kinds as stored (a Cardinal
// of 2^31 or more reads negative).
Integer ReadMessageField(const void* record, const TMessageField& field);
// Stores the low bytes of value that fit the field at its offset; nothing else.
void WriteMessageField(void* record, const TMessageField& field, Integer value);
}  // namespace terrova
