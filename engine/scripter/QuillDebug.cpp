/*
 * Keeps the breakpoints and watches of a script debugger and turns watched values into text. A
 * change to a watch runs Refresh, which splits the format suffix off the expression, asks the
 * owning debug object for the current line, has it evaluate the rest through the scripter's runner
 * and formats the resulting Variant. The debug object owns both lists and reaches the runner
 * through its Scripter pointer; without a scripter, its own Evaluate does nothing and its current
 * line is -1. Item setters end in Changed, which tells the collection about the update.
 */
#include "QuillDebug.h"

#include <cctype>

#include "QuillRunner.h"
#include "ScopeGuard.h"
#include "QuillScripter.h"

TR_CLASS_IMPL(TExtCollection) {}
TR_CLASS_IMPL(TBreakPointItem) {
  c.prop("Enabled", &T::Enabled, &T::SetEnabled).Default(false);
  c.prop("Line", &T::Line, &T::SetLine).Default(0);
}
TR_CLASS_IMPL(TBreakPointList) {}
TR_CLASS_IMPL(TWatchItem) {
  c.prop("Enabled", &T::Enabled, &T::SetEnabled).Default(false);
  c.prop("Expression", &T::Expression, &T::SetExpression);
}
TR_CLASS_IMPL(TWatchItems) {}
TR_CLASS_IMPL(TDebugObject) {}

void TExtCollection::Update(TCollectionItem* item) {
  TCollection::Update(item);
  if (OnItemUpdate) OnItemUpdate(this, item);
}

// ---- breakpoints -----------------------------------------------------------------------------
void TBreakPointItem::SetEnabled(bool value) {
  fEnabled = value;
  Changed(false);
}

void TBreakPointItem::SetLine(Integer value) {
  fLine = value;
  Changed(false);
}

void TBreakPointItem::Assign(TPersistent* source) {
  auto* src = Cast<TBreakPointItem>(source);
  if (!src) {
    TCollectionItem::Assign(source);
    return;
  }
  fEnabled = src->fEnabled;
  fLine = src->fLine;
  Changed(false);
}

TBreakPointItem* TBreakPointList::Find(Integer line) const {
  for (Integer i = 0; i < Count(); ++i)
    if (Item(i)->Line() == line) return Item(i);
  return nullptr;
}

TBreakPointItem* TBreakPointList::Add(Integer line) {
  // An existing breakpoint is returned as it stands, so a disabled one stays disabled.
  if (TBreakPointItem* found = Find(line)) return found;
  BeginUpdate();
  terrova::TScopeGuard end([this] { EndUpdate(); });
  auto* item = static_cast<TBreakPointItem*>(TCollection::Add());
  item->SetLine(line);
  item->SetEnabled(true);
  return item;
}

void TBreakPointList::Remove(Integer line) {
  if (TBreakPointItem* found = Find(line)) found->Free();
}

// ---- watches ---------------------------------------------------------------------------------
void TWatchItem::SetEnabled(bool value) {
  fEnabled = value;
  Refresh();
}

void TWatchItem::SetExpression(const AnsiString& value) {
  fExpression = value;
  Refresh();
}

void TWatchItem::Assign(TPersistent* source) {
  auto* src = Cast<TWatchItem>(source);
  if (!src) {
    TCollectionItem::Assign(source);
    return;
  }
  const bool enabled = src->fEnabled;
  const AnsiString expression = src->fExpression;  // the source may be this item
  // Disabling first keeps SetExpression from evaluating, so an enabled source costs one
  // evaluation, made by the last SetEnabled when both fields are in place.
  SetEnabled(false);
  SetExpression(expression);
  SetEnabled(enabled);
  Changed(false);
}

void TWatchItem::Refresh() {
  auto* owner = Cast<TWatchItems>(Collection());
  if (!fEnabled || !owner) {
    fValue = "<disabled>";
  } else {
    TDebugObject* debug = owner->DebugObject;
    try {
      // A copy, because ParseWatchFormat cuts the suffix off; fExpression keeps the text as
      // entered.
      AnsiString expr = fExpression;
      Integer digits = 0;
      const Integer format = ParseWatchFormat(expr, digits);
      // Tested before evaluation, so an idle script gives this text and not an error or an empty
      // result.
      if (!debug || debug->GetCurrentLine() < 0) {
        fValue = "Script is not running";
      } else {
        Variant result;
        debug->Evaluate(expr, result);
        VariantToDisplayText(result, format, digits, fValue, debug->ScripterRunner(), true, lnPascal);
      }
    } catch (Exception& e) {
      // A failed evaluation shows its message as the value and does not leave Refresh, so a bad
      // expression does not interrupt the setter that called it.
      fValue = e.Message;
    }
  }
  Changed(false);
}

// ---- the debug object ------------------------------------------------------------------------
TDebugObject::TDebugObject() : Watches(new TWatchItems(this)), BreakPoints(new TBreakPointList) {}

TDebugObject::~TDebugObject() {
  // The scripter may already point to another debug object, and that pointer must then be left
  // alone.
  if (Scripter && Scripter->DebugObject == this) Scripter->DebugObject = nullptr;
  delete Watches;
  delete BreakPoints;
}

bool TDebugObject::IsBreakPoint(Integer line) const {
  TBreakPointItem* item = BreakPoints->Find(line);
  return item && item->Enabled();
}

bool TDebugObject::IsDisabledBreakPoint(Integer line) const {
  TBreakPointItem* item = BreakPoints->Find(line);
  return item && !item->Enabled();
}

TScriptRunner* TDebugObject::ScripterRunner() { return Scripter ? GetScripterRunner(Scripter) : nullptr; }

void TDebugObject::Evaluate(const AnsiString& expr, Variant& result) {
  if (TScriptRunner* runner = ScripterRunner()) runner->Evaluate(expr, result);
}

Integer TDebugObject::GetCurrentLine() {
  TScriptRunner* runner = ScripterRunner();
  return runner ? runner->GetCurrentLine() : -1;
}

// ---- watch text ------------------------------------------------------------------------------
Integer ParseWatchFormat(AnsiString& expr, Integer& digits) {
  digits = 0;
  // Searches from the right, so commas in argument lists survive: in Max(a,b),H the last comma
  // starts the suffix. In Max(a,b) alone the text after the comma is b), which matches no format,
  // and the expression stays whole.
  const size_t comma = expr.rfind(',');
  if (comma == AnsiString::npos) return wfNone;
  const size_t n = expr.size() - comma;  // the comma included
  if (n < 2) return wfNone;
  const char c = char(std::toupper(static_cast<unsigned char>(expr[comma + 1])));
  Integer kind = wfNone;
  if (c == 'H' && n == 2) {
    kind = wfHex;
  } else if (c == 'F' && n == 2) {
    digits = 11;
    kind = wfFloat;
  } else if (c == 'F') {
    // For x,F4 the comma is at 1 and n is 3, so the text from index 3 gives digits = 4 and expr
    // becomes x. In x,Foo the rest is no number, so the kind stays wfNone and nothing is cut.
    Integer d = 0;
    if (TryStrToInt(expr.substr(comma + 2), d)) {
      digits = d;
      kind = wfFloat;
    }
  }
  if (kind != wfNone) expr.erase(comma);
  return kind;
}

void GetLanguageNotation(Integer kind, AnsiString& hexPrefix, AnsiString& quote) {
  switch (kind) {
    case lnBasic:
      hexPrefix = "&H";
      quote = "\"";
      break;
    case lnPascal:
      hexPrefix = "$";
      quote = "'";
      break;
    default:
      hexPrefix = "0x";
      quote = "\"";
  }
}

void VariantToDisplayText(const Variant& value, Integer format, Integer digits, AnsiString& text,
                          TScriptRunner* runner, bool quoted, Integer languageKind) {
  AnsiString prefix, quote;
  if (runner) {
    // The runner's notation is the hexadecimal prefix followed by the quote character.
    const AnsiString notation = runner->GetNotation();
    if (!notation.empty()) {
      // The last character is the quote: $' gives the prefix $ and the quote '. An empty notation
      // leaves both empty.
      prefix = notation.substr(0, notation.size() - 1);
      quote = notation.substr(notation.size() - 1);
    }
  } else {
    GetLanguageNotation(languageKind, prefix, quote);
  }
  const TVarType type = value.VType();
  switch (type) {
    case varEmpty:
      text = "Unassigned";
      return;
    case varNull:
      text = "Null";
      return;
    case varSmallint:
    case varInteger: {
      const Integer v = value.AsInteger();
      // With wfHex and the prefix $, 255 becomes $FF; the width of 0 asks for no padding.
      text = format == wfHex ? prefix + IntToHex(v, 0) : IntToStr(v);
      return;
    }
    case varSingle:
    case varDouble:
      // The caller's digits count only with wfFloat; other formats use 11, the same number that a
      // bare ,F gives.
      text = FloatToStrF(Extended(value.AsDouble()), ffGeneral, format == wfFloat ? digits : 11, 0);
      return;
    case varCurrency:
      text = FloatToStrF(value.AsCurrency().ToExtended(), ffCurrency, 10, 10);
      return;
    case varDate:
      text = DateTimeToStr(value.AsDateTime());
      return;
    case varOleStr:
    case varString:
      text = quoted ? quote + value.AsString() + quote : value.AsString();
      return;
    case varBoolean:
      text = value.AsBoolean() ? "True" : "False";
      return;
    case varUnknown:
      text = prefix + IntToHex(UInt64(reinterpret_cast<uintptr_t>(value.RawUnknown())), 0);
      return;
    case varByte:
      text = IntToStr(Integer(value.AsInteger()));
      return;
    case varByRef | varVariant:
      // A reference without a target ends as Unknown. Otherwise the call recurses, so the text
      // shows the value referred to.
      if (!value.RawRef()) break;
      VariantToDisplayText(*static_cast<const Variant*>(value.RawRef()), format, digits, text, nullptr, quoted,
                           languageKind);
      return;
    default:
      break;
  }
  text = "Unknown";
}
