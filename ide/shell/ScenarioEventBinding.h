// Linking a component's event to a scenario method in the scenario's text:
// the code designer's searches and insertions over an editor's text, the
// program structure check, method signatures and the binding's insertion.
#pragma once

#include "TypInfo.h"

class TComponent;

namespace terrova {
// What the code designer needs of an editor: its text (lines end with CR),
// a caret and selection (character offsets) and the modified mark.
class TScenarioCodeEditor {
 public:
  virtual ~TScenarioCodeEditor() = default;
  virtual AnsiString Text() const = 0;
  virtual Integer SelStart() const = 0;
  virtual Integer SelLength() const = 0;
  // Selects [start, start + length); the caret goes to its end.
  virtual void SetSelection(Integer start, Integer length) = 0;
  // Replaces the selection (or inserts at the caret); the caret goes after the text.
  virtual void ReplaceSelection(const AnsiString& text) = 0;
  virtual bool Modified() const = 0;
  virtual void SetModified(bool modified) = 0;
};

// An editor that is only a text buffer.
class TPlainScenarioCode : public TScenarioCodeEditor {
 public:
  explicit TPlainScenarioCode(AnsiString text = {}) : fText(std::move(text)) {}
  AnsiString Text() const override { return fText; }
  Integer SelStart() const override { return fSelStart; }
  Integer SelLength() const override { return fSelLength; }
  void SetSelection(Integer start, Integer length) override;
  void ReplaceSelection(const AnsiString& text) override;
  bool Modified() const override { return fModified; }
  void SetModified(bool modified) override { fModified = modified; }
  AnsiString SelText() const { return fText.substr(size_t(fSelStart), size_t(fSelLength)); }

 private:
  AnsiString fText;
  Integer fSelStart = 0, fSelLength = 0;
  bool fModified = false;
};

// The code designer's operations on an editor's text (a nil editor: nothing happens, searches fail).
class TScenarioCodeDesigner {
 public:
  explicit TScenarioCodeDesigner(TScenarioCodeEditor* editor) : fEditor(editor) {}
  TScenarioCodeEditor* Editor() const { return fEditor; }

  // Caret to the start, then a case-insensitive search forward (whole words
  // for the first); the match is selected. A failed search leaves the caret at the start.
  bool FindWordFromTop(const AnsiString& word);
  bool FindFromTop(const AnsiString& text);
  // Collapses the selection to its start and searches forward, case-insensitive.
  bool FindNext(const AnsiString& text);
  // The caret at the start of "End.", after "Interface", after "Implementation".
  bool FindProgramEnd();
  bool FindInterface();
  bool FindImplementation();
  void InsertText(const AnsiString& text);
  // An empty handler under the heading; the caret on the empty line between begin and end.
  void InsertHandler(const AnsiString& heading);
  void InsertProgramTemplate();
  // The caret to column 1 of its line.
  void CaretToLineStart();
  void CaretToLineEnd();
  // Inserts what is missing of PROGRAM header, INTERFACE and IMPLEMENTATION.
  void EnsureProgramStructure();

 private:
  bool Find(const AnsiString& text, Integer from, bool wholeWord);
  void CaretTo(Integer pos);
  TScenarioCodeEditor* fEditor;
};

// "Name(Param: Type; var Key: Word): Result;" from method type data: the
// kind word unless omitted, parameters of the same flags and type merged.
AnsiString BuildMethodSignature(const AnsiString& name, const TTypeData& data, bool omitKind, bool omitName);
// The signature (kind omitted) of a published event property of the class; empty for other properties.
AnsiString GetEventSignature(TClass cls, const AnsiString& propName);

// Links event E of component C to the scenario method C.Name + E in the
// designer's text: the EventCreate line before "End." and an empty event
// procedure after "Implementation". Nothing when the event has no signature.
// True when something was inserted.
bool InsertEventBinding(TScenarioCodeDesigner& designer, TComponent* component, const AnsiString& eventName);
// The editing steps: the program structure, then the linked method V when it
// is in the text, else the method C.Name + E when it is, else the binding.
// True when the binding was inserted.
bool EditEventBinding(TScenarioCodeDesigner& designer, TComponent* component, const AnsiString& eventName,
                      const AnsiString& linkedMethod);
}  // namespace terrova
