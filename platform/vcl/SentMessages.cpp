// The messages a control answers when sent to its handle: text, the edit
// controls' undo and line messages, and the list and combo box messages.
// Addresses in the parameters are blocks of the process's memory-handle
// table; any other address is answered 0 and nothing is read or written.
#include <optional>

#include "ClassesLists.h"
#include "Controls.h"
#include "MemHandles.h"
#include "Messages.h"
#include "StdCtrls.h"
#include "TextCodec.h"

namespace {

enum : Cardinal {
  WM_SETTEXT = 0x000C,
  WM_GETTEXT = 0x000D,
  WM_GETTEXTLENGTH = 0x000E,
  EM_GETLINECOUNT = 0x00BA,
  EM_LINEINDEX = 0x00BB,
  EM_LINELENGTH = 0x00C1,
  EM_CANUNDO = 0x00C6,
  EM_UNDO = 0x00C7,
  EM_LINEFROMCHAR = 0x00C9,
  EM_EXLINEFROMCHAR = 0x0436,
  LB_ADDSTRING = 0x0180,
  LB_DELETESTRING = 0x0182,
  LB_RESETCONTENT = 0x0184,
  LB_SETCURSEL = 0x0186,
  LB_GETCURSEL = 0x0188,
  LB_GETTEXT = 0x0189,
  LB_GETTEXTLEN = 0x018A,
  LB_GETCOUNT = 0x018B,
  CB_ADDSTRING = 0x0143,
  CB_DELETESTRING = 0x0144,
  CB_GETCOUNT = 0x0146,
  CB_GETCURSEL = 0x0147,
  CB_GETLBTEXT = 0x0148,
  CB_GETLBTEXTLEN = 0x0149,
  CB_RESETCONTENT = 0x014B,
  CB_SETCURSEL = 0x014E,
};
constexpr LRESULT kError = -1;  // LB_ERR, CB_ERR
constexpr Integer kLineBreak = 2;  // an edit control counts CR LF between lines

// The text at a block address, up to its NUL or the block's end (8-bit or
// UTF-16 characters); none when the address names no live block.
std::optional<AnsiString> TextAt(LPARAM address, bool wide) {
  if (address <= 0 || address > 0x7FFFFFFF) return std::nullopt;
  terrova::TMemHandles& h = terrova::MemHandles();
  const Integer size = wide ? 2 : 1;
  AnsiString s;
  WideString w;
  for (Int64 a = address; a + size - 1 <= 0x7FFFFFFF; a += size) {
    char16_t c = 0;
    try {
      h.Read(Integer(a), &c, size);
    } catch (const EInvalidPointer&) {
      if (a == address) return std::nullopt;
      break;  // the block ends the text
    }
    if (!c) break;
    if (wide) w += c;
    else s += char(c);
  }
  return wide ? AnsiString(terrova::Utf8FromWide(w)) : s;
}
// Writes up to room - 1 characters of s and a NUL at the address; the count
// written, or none when the bytes are not all in one live block.
std::optional<LRESULT> PutText(LPARAM address, const AnsiString& text, Int64 room, bool wide) {
  if (address <= 0 || address > 0x7FFFFFFF || room <= 0) return std::nullopt;
  std::string bytes;
  Int64 n = 0;
  if (wide) {
    WideString w = terrova::WideFromUtf8(text);
    n = std::min<Int64>(Int64(w.size()), room - 1);
    w.resize(size_t(n));
    w += u'\0';
    bytes.assign(reinterpret_cast<const char*>(w.data()), w.size() * 2);
  } else {
    n = std::min<Int64>(Int64(text.size()), room - 1);
    bytes = text.substr(0, size_t(n));
    bytes += '\0';
  }
  try {
    terrova::MemHandles().Write(Integer(address), bytes.data(), Integer(bytes.size()));
  } catch (const EInvalidPointer&) {
    return std::nullopt;
  }
  return LRESULT(n);
}
// The length of a text as the message counts it (in UTF-16 units when wide).
LRESULT LengthOf(const AnsiString& s, bool wide) {
  return LRESULT(wide ? terrova::WideFromUtf8(s).size() : s.size());
}

// The lines of an edit control, as it counts them.
TStrings* LinesOf(TCustomEdit* e) {
  auto* m = dynamic_cast<TCustomMemo*>(e);
  return m ? m->Lines() : nullptr;
}
Integer LineCount(TCustomEdit* e) {
  TStrings* l = LinesOf(e);
  return l ? std::max(1, l->Count()) : 1;
}
Integer LineLength(TCustomEdit* e, Integer line) {
  TStrings* l = LinesOf(e);
  if (!l) return line == 0 ? Integer(e->Text().size()) : 0;
  return line >= 0 && line < l->Count() ? Integer(l->Get(line).size()) : 0;
}
Integer CaretLine(TCustomEdit* e) {
  auto* m = dynamic_cast<TCustomMemo*>(e);
  return m ? m->CaretPos().Y : 0;
}
// The index of the first character of line; -1 past the last line.
LRESULT LineIndex(TCustomEdit* e, Integer line) {
  if (line < 0) line = CaretLine(e);
  if (line >= LineCount(e)) return kError;
  Int64 index = 0;
  for (Integer i = 0; i < line; ++i) index += LineLength(e, i) + kLineBreak;
  return LRESULT(index);
}
LRESULT LineFromChar(TCustomEdit* e, LPARAM index) {
  if (index < 0) return CaretLine(e);
  const Integer count = LineCount(e);
  Int64 start = 0;
  for (Integer i = 0; i < count; ++i) {
    const Int64 end = start + LineLength(e, i);
    if (index <= end) return i;
    start = end + kLineBreak;
  }
  return count - 1;
}

bool AnswerEdit(TCustomEdit* e, TMessage& m) {
  switch (m.Msg) {
    case EM_CANUNDO: m.Result = e->CanUndo() ? 1 : 0; return true;
    case EM_UNDO:
      m.Result = e->CanUndo() ? 1 : 0;
      if (m.Result) e->Undo();
      return true;
    case EM_GETLINECOUNT: m.Result = LineCount(e); return true;
    case EM_LINEINDEX: m.Result = LineIndex(e, Integer(intptr_t(m.WParam))); return true;
    case EM_LINELENGTH: {
      const LRESULT line = LineFromChar(e, intptr_t(m.WParam));
      m.Result = LineLength(e, Integer(line));
      return true;
    }
    case EM_LINEFROMCHAR: m.Result = LineFromChar(e, intptr_t(m.WParam)); return true;
    case EM_EXLINEFROMCHAR: m.Result = LineFromChar(e, m.LParam); return true;
    default: return false;
  }
}

// The list of a list or combo box: its items and its current index.
struct TListOps {
  TStrings* Items;
  Integer (*GetIndex)(TWinControl*);
  void (*SetIndex)(TWinControl*, Integer);
};
template <class T> TListOps OpsOf(T* c) {
  return {c->Items(), [](TWinControl* w) { return static_cast<T*>(w)->ItemIndex(); },
          [](TWinControl* w, Integer i) { static_cast<T*>(w)->SetItemIndex(i); }};
}
struct TListMessages {
  Cardinal Add, Delete, Reset, SetCur, GetCur, GetText, GetTextLen, GetCount;
};
constexpr TListMessages kListBox{LB_ADDSTRING, LB_DELETESTRING, LB_RESETCONTENT, LB_SETCURSEL,
                                 LB_GETCURSEL, LB_GETTEXT,      LB_GETTEXTLEN,   LB_GETCOUNT};
constexpr TListMessages kComboBox{CB_ADDSTRING, CB_DELETESTRING, CB_RESETCONTENT, CB_SETCURSEL,
                                  CB_GETCURSEL, CB_GETLBTEXT,    CB_GETLBTEXTLEN, CB_GETCOUNT};

bool AnswerList(TWinControl* c, const TListOps& ops, const TListMessages& k, TMessage& m, bool wide) {
  TStrings* items = ops.Items;
  const Integer index = Integer(intptr_t(m.WParam));
  const bool inside = index >= 0 && index < items->Count();
  if (m.Msg == k.GetCount) m.Result = items->Count();
  else if (m.Msg == k.GetCur) m.Result = ops.GetIndex(c);
  else if (m.Msg == k.SetCur) {
    ops.SetIndex(c, inside ? index : -1);
    m.Result = inside ? index : kError;
  } else if (m.Msg == k.Reset) {
    items->Clear();
    m.Result = 0;
  } else if (m.Msg == k.Delete) {
    if (inside) items->Delete(index);
    m.Result = inside ? items->Count() : kError;
  } else if (m.Msg == k.GetTextLen) m.Result = inside ? LengthOf(items->Get(index), wide) : kError;
  else if (m.Msg == k.GetText) {
    if (!inside) m.Result = kError;
    else m.Result = PutText(m.LParam, items->Get(index), LengthOf(items->Get(index), wide) + 1, wide).value_or(0);
  } else if (m.Msg == k.Add) {
    const std::optional<AnsiString> s = TextAt(m.LParam, wide);
    m.Result = s ? items->Add(*s) : 0;
  } else return false;
  return true;
}

bool AnswerSentMessage(HWND wnd, TMessage& m, bool wide) {
  TWinControl* c = FindControl(wnd);
  if (!c) return false;
  switch (m.Msg) {
    case WM_GETTEXTLENGTH: m.Result = LengthOf(c->Text(), wide); return true;
    case WM_GETTEXT: m.Result = PutText(m.LParam, c->Text(), Int64(m.WParam), wide).value_or(0); return true;
    case WM_SETTEXT: {
      const std::optional<AnsiString> s = TextAt(m.LParam, wide);
      if (s) c->SetText(*s);
      m.Result = s ? 1 : 0;
      return true;
    }
    default: break;
  }
  if (auto* e = dynamic_cast<TCustomEdit*>(c)) return AnswerEdit(e, m);
  if (auto* l = dynamic_cast<TCustomListBox*>(c)) return AnswerList(c, OpsOf(l), kListBox, m, wide);
  if (auto* b = dynamic_cast<TCustomComboBox*>(c)) return AnswerList(c, OpsOf(b), kComboBox, m, wide);
  return false;
}

}  // namespace

void InstallSentMessageAnswers() { SetSentMessageHandler(&AnswerSentMessage); }
