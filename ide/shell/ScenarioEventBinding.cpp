/*
 * Edits scenario source text so that a component's event gets a handler procedure and a line that
 * registers it. EditEventBinding is the entry: it completes the program skeleton, looks for an
 * existing handler and otherwise lets InsertEventBinding write both pieces. The designer's methods
 * share the editor's selection as their only position: a search selects its match, the caret
 * methods collapse it, and an insertion replaces it and leaves the caret behind the new text. The
 * order of calls therefore decides where text lands.
 */
#include "ScenarioEventBinding.h"

#include <algorithm>

#include "ClassesComponents.h"

namespace terrova {
namespace {
bool IsWordChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}
char Lower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }
}  // namespace

// Start is clamped first and the length then to what remains: in a text of 10 characters, start 8
// and length 5 select the last 2. ReplaceSelection relies on this range.
void TPlainScenarioCode::SetSelection(Integer start, Integer length) {
  Integer size = Integer(fText.size());
  fSelStart = std::clamp(start, 0, size);
  fSelLength = std::clamp(length, 0, size - fSelStart);
}

void TPlainScenarioCode::ReplaceSelection(const AnsiString& text) {
  fText.replace(size_t(fSelStart), size_t(fSelLength), text);
  fSelStart += Integer(text.size());
  fSelLength = 0;
  fModified = true;
}

// ---- the designer -------------------------------------------------------------------------------
bool TScenarioCodeDesigner::Find(const AnsiString& text, Integer from, bool wholeWord) {
  // The comparison ignores the case of ASCII letters. A miss leaves the selection as it was.
  if (!fEditor || text.empty()) return false;
  AnsiString all = fEditor->Text();
  size_t n = text.size();
  for (size_t at = size_t(std::max(0, from)); at + n <= all.size(); ++at) {
    size_t k = 0;
    while (k < n && Lower(all[at + k]) == Lower(text[k])) ++k;
    // With wholeWord, an edge is checked only where the searched text itself has a word character.
    // "End." is thus not found inside "Backend.", while anything may follow its dot.
    if (k < n) continue;
    // A whole word: no word character joins the match on either side.
    if (wholeWord && ((at > 0 && IsWordChar(all[at - 1]) && IsWordChar(text.front())) ||
                      (at + n < all.size() && IsWordChar(all[at + n]) && IsWordChar(text.back()))))
      continue;
    fEditor->SetSelection(Integer(at), Integer(n));
    return true;
  }
  return false;
}

void TScenarioCodeDesigner::CaretTo(Integer pos) {
  if (fEditor) fEditor->SetSelection(pos, 0);
}

// The caret goes to the start before the search, so after a miss it stays at 0. Later insertions
// then go to the top of the text.
bool TScenarioCodeDesigner::FindWordFromTop(const AnsiString& word) {
  CaretTo(0);
  return Find(word, 0, true);
}

bool TScenarioCodeDesigner::FindFromTop(const AnsiString& text) {
  CaretTo(0);
  return Find(text, 0, false);
}

// Searches from the start of the selection, not from its end. A caller that wants the text after a
// match moves the caret past it first, as EnsureProgramStructure does.
bool TScenarioCodeDesigner::FindNext(const AnsiString& text) {
  if (!fEditor) return false;
  Integer from = fEditor->SelStart();
  CaretTo(from);
  return Find(text, from, false);
}

// Leaves the caret before "End.", whereas the two section searches below leave it behind their
// keyword, ready for inserting the section's content.
bool TScenarioCodeDesigner::FindProgramEnd() {
  if (!FindWordFromTop("End.")) return false;
  CaretTo(fEditor->SelStart());
  return true;
}

bool TScenarioCodeDesigner::FindInterface() {
  if (!FindWordFromTop("Interface")) return false;
  CaretTo(fEditor->SelStart() + fEditor->SelLength());
  return true;
}

bool TScenarioCodeDesigner::FindImplementation() {
  if (!FindWordFromTop("Implementation")) return false;
  CaretTo(fEditor->SelStart() + fEditor->SelLength());
  return true;
}

void TScenarioCodeDesigner::InsertText(const AnsiString& text) {
  if (fEditor) fEditor->ReplaceSelection(text);
}

void TScenarioCodeDesigner::CaretToLineStart() {
  if (!fEditor) return;
  AnsiString all = fEditor->Text();
  size_t at = size_t(fEditor->SelStart() + fEditor->SelLength());
  while (at > 0 && all[at - 1] != '\r' && all[at - 1] != '\n') --at;
  CaretTo(Integer(at));
}

void TScenarioCodeDesigner::CaretToLineEnd() {
  if (!fEditor) return;
  AnsiString all = fEditor->Text();
  size_t at = size_t(fEditor->SelStart() + fEditor->SelLength());
  while (at < all.size() && all[at] != '\r' && all[at] != '\n') ++at;
  CaretTo(Integer(at));
}

// The caret is counted back from the end of the inserted text, so any change to the closing lines
// must be matched in that offset.
void TScenarioCodeDesigner::InsertHandler(const AnsiString& heading) {
  if (!fEditor) return;
  InsertText("\r" + heading + "\r" + "begin" + "\r" + "\r" + "end;" + "\r");
  // Back over "end;\r" and the empty line's CR: the caret at the empty line's start.
  CaretTo(fEditor->SelStart() - Integer(AnsiString("end;\r").size()) - 1);
}

void TScenarioCodeDesigner::InsertProgramTemplate() {
  if (!fEditor) return;
  InsertText(
      "\rPROGRAM Untitled;\r\r INTERFACE\r\r IMPLEMENTATION\r\rBEGIN //************* Main Program start\r\r\rEND.  "
      "//************* Main Program End\r");
  CaretToLineStart();
  // The bare template does not count as a change by the user.
  fEditor->SetModified(false);
}

void TScenarioCodeDesigner::EnsureProgramStructure() {
  if (!fEditor) return;
  if (fEditor->Text().empty()) InsertProgramTemplate();
  // The position just behind the program header. It stays valid until it is used below, because
  // only a search runs in between.
  Integer headerEnd;
  if (FindWordFromTop("PROGRAM")) {
    CaretTo(fEditor->SelStart() + fEditor->SelLength());
    if (FindNext(";")) {
      headerEnd = fEditor->SelStart() + fEditor->SelLength();
    } else {
      InsertText(" ;\r");
      headerEnd = fEditor->SelStart() - 1;  // before the CR
    }
  } else {
    CaretTo(0);
    InsertText("PROGRAM Untitled ; \r");
    // The inserted line has 19 characters and a CR, so the caret is at 20 and the header ends at
    // 19.
    headerEnd = fEditor->SelStart() - 1;
  }
  // A missing INTERFACE goes right after the program header, a missing
  // IMPLEMENTATION right after INTERFACE: the skeleton's order.
  if (!FindInterface()) {
    CaretTo(headerEnd);
    InsertText("\rINTERFACE \r");
  }
  if (!FindImplementation()) {
    // The failed search has put the caret at the start of the text, so INTERFACE is looked up
    // again. Going to the line's end keeps whatever follows the keyword on its line.
    FindInterface();
    CaretToLineEnd();
    InsertText("\rIMPLEMENTATION \r");
  }
}

// ---- signatures -------------------------------------------------------------------------------
AnsiString BuildMethodSignature(const AnsiString& name, const TTypeData& data, bool omitKind, bool omitName) {
  bool function = data.MethodKind == mkFunction || data.MethodKind == mkClassFunction;
  AnsiString s;
  if (!omitKind) s += function ? "Function " : "Procedure ";
  if (!omitName) s += name;
  if (!data.Params.empty()) {
    s += "(";
    const TParamInfo* previous = nullptr;
    for (const TParamInfo& p : data.Params) {
      // Neighbours with equal flags and the same type share one entry. Sender: TObject, X: Integer
      // and Y: Integer give "(Sender: TObject; X, Y: Integer)". The last ": " always belongs to
      // the entry before, so the new name is inserted there.
      if (previous && previous->Flags == p.Flags && SameText(previous->TypeName, p.TypeName)) {
        // Merged into the entry before: "a, b: Integer".
        size_t colon = s.rfind(": ");
        s.insert(colon, ", " + p.Name);
      } else {
        if (previous) s += "; ";
        if (p.Has(pfVar)) s += "var ";
        else if (p.Has(pfConst)) s += "const ";
        else if (p.Has(pfOut)) s += "out ";
        s += p.Name + ": " + (p.Has(pfArray) ? "Array of " : "") + p.TypeName;
      }
      previous = &p;
    }
    s += ")";
  }
  if (function) s += ": " + data.ResultType;
  return s + ";";
}

// Gives an empty string for a null class, an unknown property or one that is not a method.
// InsertEventBinding takes that as the sign to change nothing.
AnsiString GetEventSignature(TClass cls, const AnsiString& propName) {
  PPropInfo p = cls ? GetPropInfo(cls, propName) : nullptr;
  if (!p || !p->PropType || p->PropType->Kind != tkMethod) return "";
  return BuildMethodSignature(propName, p->PropType->Data, true, false);
}

// ---- the binding ------------------------------------------------------------------------------
bool InsertEventBinding(TScenarioCodeDesigner& designer, TComponent* component, const AnsiString& eventName) {
  if (!designer.Editor() || !component) return false;
  AnsiString signature = GetEventSignature(component->ClassType(), eventName);
  if (signature.empty()) return false;
  // For Button1 and OnClick(Sender: TObject) the method is Button1OnClick. The signature already
  // starts with the event name, so putting the component name before it gives "Procedure
  // Button1OnClick(Sender: TObject);".
  const AnsiString& name = component->Name();
  AnsiString method = name + eventName;
  AnsiString line = "ScenarioEngine.EventCreate(" + name + ",'" + eventName + "','" + method + "');";
  // Just before the main program's "End." (the text's start when there is none).
  designer.FindProgramEnd();
  designer.CaretToLineStart();
  designer.InsertText(line + "\r");
  // The handler goes directly below IMPLEMENTATION, so the newest one comes first. The CR that
  // opens InsertHandler's text ends the comment line.
  designer.FindImplementation();
  designer.InsertText("\r//---- Event Procedure for " + name + "." + eventName + " ----");
  designer.InsertHandler("Procedure " + name + signature);
  designer.Editor()->SetModified(true);
  return true;
}

// Returns true only when a new binding was written. When a handler's name is found, the result is
// false and the match stays selected, so the editor shows it. The skeleton may have been completed
// even then. A linked method that is not in the text falls through to the default name.
bool EditEventBinding(TScenarioCodeDesigner& designer, TComponent* component, const AnsiString& eventName,
                      const AnsiString& linkedMethod) {
  if (!designer.Editor() || !component) return false;
  designer.EnsureProgramStructure();
  if (!linkedMethod.empty() && designer.FindFromTop(linkedMethod)) return false;
  if (designer.FindFromTop(component->Name() + eventName)) return false;
  return InsertEventBinding(designer, component, eventName);
}
}  // namespace terrova
