// Debugger objects: breakpoints by source line, watches, and the text shown
// for a watch value (with the ",H" and ",F<digits>" format suffixes).
#pragma once

#include "ClassesComponents.h"
#include "Variants.h"

class TQuillScripter;
class TScriptRunner;
class TDebugObject;

// Sender (the collection), the updated item (nil for a change of the whole collection).
using TItemUpdateEvent = terrova::Delegate<void(TObject* Sender, TCollectionItem* Item)>;

// A collection that tells its listener after every update.
class TExtCollection : public TCollection {
  TR_CLASS(TExtCollection, TCollection)
  explicit TExtCollection(TClass itemClass) : TCollection(itemClass) {}

  TItemUpdateEvent OnItemUpdate;

 protected:
  void Update(TCollectionItem* item) override;
};

class TBreakPointItem : public TCollectionItem {
  TR_CLASS(TBreakPointItem, TCollectionItem)
  explicit TBreakPointItem(TCollection* collection) : TCollectionItem(collection) {}

  bool Enabled() const { return fEnabled; }
  void SetEnabled(bool value);
  Integer Line() const { return fLine; }  // 0-based source line
  void SetLine(Integer value);
  void Assign(TPersistent* source) override;

 private:
  bool fEnabled = false;
  Integer fLine = 0;
};

// At most one breakpoint per line.
class TBreakPointList : public TCollection {
  TR_CLASS(TBreakPointList, TCollection)
  TBreakPointList() : TCollection(TBreakPointItem::StaticClass()) {}

  TBreakPointItem* Item(Integer index) const { return static_cast<TBreakPointItem*>(Items(index)); }
  TBreakPointItem* Find(Integer line) const;  // nil when the line has none
  TBreakPointItem* Add(Integer line);         // the line's breakpoint, a new enabled one if none
  void Remove(Integer line);                  // nothing when the line has none
};

class TWatchItem : public TCollectionItem {
  TR_CLASS(TWatchItem, TCollectionItem)
  explicit TWatchItem(TCollection* collection) : TCollectionItem(collection) {}

  bool Enabled() const { return fEnabled; }
  void SetEnabled(bool value);  // stores and refreshes
  const AnsiString& Expression() const { return fExpression; }
  void SetExpression(const AnsiString& value);  // stores and refreshes
  const AnsiString& Value() const { return fValue; }
  void SetValue(const AnsiString& value) { fValue = value; }
  void Assign(TPersistent* source) override;
  // Recomputes Value from the expression through the owning debug object.
  void Refresh();

 private:
  bool fEnabled = false;
  AnsiString fExpression;
  AnsiString fValue;
};

class TWatchItems : public TExtCollection {
  TR_CLASS(TWatchItems, TExtCollection)
  explicit TWatchItems(TDebugObject* debugObject = nullptr)
      : TExtCollection(TWatchItem::StaticClass()), DebugObject(debugObject) {}

  TWatchItem* Item(Integer index) const { return static_cast<TWatchItem*>(Items(index)); }
  TWatchItem* Add() { return static_cast<TWatchItem*>(TCollection::Add()); }

  TDebugObject* DebugObject;
};

class TDebugObject : public TObject {
  TR_CLASS(TDebugObject, TObject)
  TDebugObject();
  ~TDebugObject() override;
  TDebugObject(const TDebugObject&) = delete;
  TDebugObject& operator=(const TDebugObject&) = delete;

  // Set by the statement hook on every statement; the scripter and the
  // debug object forget each other when one of them goes.
  TQuillScripter* Scripter = nullptr;
  TWatchItems* const Watches;          // owned
  TBreakPointList* const BreakPoints;  // owned
  Integer StopLine = -1;               // line and p-code item of the last stop
  Integer StopItem = -1;

  TBreakPointItem* AddBreakPoint(Integer line) { return BreakPoints->Add(line); }
  TBreakPointItem* FindBreakPoint(Integer line) const { return BreakPoints->Find(line); }
  void RemoveBreakPoint(Integer line) { BreakPoints->Remove(line); }
  Integer BreakPointCount() const { return BreakPoints->Count(); }
  // An enabled (disabled) breakpoint exists on the line.
  bool IsBreakPoint(Integer line) const;
  bool IsBreakPoint(TQuillScripter*, Integer line) const { return IsBreakPoint(line); }
  bool IsDisabledBreakPoint(Integer line) const;
  bool IsDisabledBreakPoint(TQuillScripter*, Integer line) const { return IsDisabledBreakPoint(line); }

  // The runner's evaluation when the scripter has a runner; else result stays.
  virtual void Evaluate(const AnsiString& expr, Variant& result);
  // The current line of the scripter's runner; -1 (not running) without one.
  virtual Integer GetCurrentLine();
  // The runner of Scripter, nil without one.
  virtual TScriptRunner* ScripterRunner();
};

// ---- watch text ----------------------------------------------------------------------
enum : Integer { wfNone = 0, wfHex = 1, wfFloat = 2 };
// Language kinds of GetLanguageNotation.
enum : Integer { lnDefault = 0, lnBasic = 2, lnPascal = 3 };

// Takes a trailing ",H", ",F" or ",F<digits>" off expr: the format kind and
// the digits (11 for ",F"); wfNone leaves expr as it is.
Integer ParseWatchFormat(AnsiString& expr, Integer& digits);
void GetLanguageNotation(Integer kind, AnsiString& hexPrefix, AnsiString& quote);
// The notation comes from the runner when given, else from the language kind.
void VariantToDisplayText(const Variant& value, Integer format, Integer digits, AnsiString& text,
                          TScriptRunner* runner, bool quoted, Integer languageKind);
