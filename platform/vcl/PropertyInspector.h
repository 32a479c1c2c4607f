// PropertyInspector: a property grid over the published-property type
// information. Each shown property is edited by a property editor, chosen
// from a registry by the property's type, the inspected object's class and
// the property's name, else by the property's kind; class properties and
// sets open into sub-properties, editors may offer value lists and a dialog
// button. Editing writes the objects' published properties; a value the
// property refuses is reported and changes nothing.
#pragma once

#include <memory>
#include <vector>

#include "Color32Names.h"
#include "Controls.h"

class TELPropertyInspector;
class TELPropEditor;
class TEdit;
class TComboBox;

// What an editor tells the grid (bit n of the mask is element n).
TR_ENUM(TELPropAttr, praValueList, praSubProperties, praDialog, praMultiSelect, praSortList, praReadOnly,
        praVolatileSubProperties, praUnused7, praUnused8, praUnused9, praComponentRef)
TR_SET(TELPropAttributes, TELPropAttr)
// Which properties the grid shows: writable ones, read-only ones, events.
TR_ENUM(TELPropKind, pkProperties, pkEvents, pkReadOnly)
TR_SET(TELPropKinds, TELPropKind)
TR_ENUM(TELPropsArrange, paByName, paByCategory)
TR_ENUM(TELSelectionStyle, selFlat, sel3D)

using TELFilterPropEvent =
    terrova::Delegate<void(TObject* Sender, TObject* AInstance, PPropInfo APropInfo, bool& AIncludeProp)>;
using TELGetEditorClassEvent =
    terrova::Delegate<void(TObject* Sender, TObject* AInstance, PPropInfo APropInfo, TClass& AEditorClass)>;
TR_METHOD_TYPE(TELFilterPropEvent, "Sender", "AInstance", "APropInfo", "AIncludeProp")
TR_METHOD_TYPE(TELGetEditorClassEvent, "Sender", "AInstance", "APropInfo", "AEditorClass")

// ---- property editors ----------------------------------------------------------------
// The base editor: the inspected objects and one property of theirs. The grid
// makes editors through their metaclass (default constructor), then Attach.
class TELPropEditor : public TObject {
  TR_CLASS(TELPropEditor, TObject)
  TELPropEditor() = default;
  ~TELPropEditor() override;

  void Attach(TELPropertyInspector* AInspector, std::vector<TObject*> AObjects, PPropInfo AProp);
  TELPropertyInspector* Inspector() const { return fInspector; }
  PPropInfo PropInfo() const { return fProp; }
  PTypeInfo PropTypeInfo() const { return fProp ? fProp->PropType : nullptr; }
  Integer PropCount() const { return Integer(fObjects.size()); }
  TObject* GetInstance(Integer i) const { return fObjects[size_t(i)]; }
  const std::vector<TObject*>& Instances() const { return fObjects; }

  // The pack's operations, in its order.
  virtual AnsiString GetValue();
  virtual void SetValue(const AnsiString& Value);
  virtual TELPropAttributes GetAttrs();
  virtual void GetValues(std::vector<AnsiString>& Values) {}
  virtual void GetSubProps(std::vector<std::unique_ptr<TELPropEditor>>& Editors) {}
  virtual AnsiString GetName();
  virtual bool AllEqual();
  virtual void Edit() {}
  // Draws the value into r of the grid's canvas (text in the colour given).
  virtual void PaintValue(TCanvas* Canvas, const TRect& R, TColor TextColor);
  // Whether the value differs from the property's stored default.
  virtual bool IsDefaultValue();
  // Tells the grid that the value changed: it reads its values again.
  void Modified();

 protected:
  Int64 GetOrdValue(Integer i = 0) const;
  void SetOrdValue(Int64 Value);
  long double GetFloatValue(Integer i = 0) const;
  void SetFloatValue(long double Value);
  AnsiString GetStrValue(Integer i = 0) const;
  void SetStrValue(const AnsiString& Value);
  TObject* GetObjectValue(Integer i = 0) const;
  void SetObjectValue(TObject* Value);
  TMethod GetMethodValue(Integer i = 0) const;
  void SetMethodValue(const TMethod& Value);

 private:
  TELPropertyInspector* fInspector = nullptr;
  std::vector<TObject*> fObjects;
  PPropInfo fProp = nullptr;
};

// Integer, Int64 and the other integer types: decimal text, checked against the type's range.
class TELIntegerPropEditor : public TELPropEditor {
  TR_CLASS(TELIntegerPropEditor, TELPropEditor)
  AnsiString GetValue() override;
  void SetValue(const AnsiString& Value) override;
};

// Char: the character, or # and its code for a control character.
class TELCharPropEditor : public TELPropEditor {
  TR_CLASS(TELCharPropEditor, TELPropEditor)
  AnsiString GetValue() override;
  void SetValue(const AnsiString& Value) override;
};

class TELEnumPropEditor : public TELPropEditor {
  TR_CLASS(TELEnumPropEditor, TELPropEditor)
  AnsiString GetValue() override;
  void SetValue(const AnsiString& Value) override;
  TELPropAttributes GetAttrs() override;
  void GetValues(std::vector<AnsiString>& Values) override;
};

// A set: its text, and one True/False sub-property per element.
class TELSetPropEditor : public TELPropEditor {
  TR_CLASS(TELSetPropEditor, TELPropEditor)
  AnsiString GetValue() override;
  void SetValue(const AnsiString& Value) override;
  TELPropAttributes GetAttrs() override;
  void GetSubProps(std::vector<std::unique_ptr<TELPropEditor>>& Editors) override;
  Int64 SetMask() const { return GetOrdValue(); }
  void SetMaskValue(Int64 Mask) { SetOrdValue(Mask); }
};

// One element of a set.
class TELSetElementPropEditor : public TELPropEditor {
  TR_CLASS(TELSetElementPropEditor, TELPropEditor)
  void AttachElement(TELSetPropEditor* Parent, Integer Element);
  AnsiString GetValue() override;
  void SetValue(const AnsiString& Value) override;
  TELPropAttributes GetAttrs() override;
  void GetValues(std::vector<AnsiString>& Values) override;
  AnsiString GetName() override;
  bool AllEqual() override;
  bool IsDefaultValue() override;

 private:
  TELSetPropEditor* fParent = nullptr;
  Integer fElement = 0;
};

class TELStringPropEditor : public TELPropEditor {
  TR_CLASS(TELStringPropEditor, TELPropEditor)
  AnsiString GetValue() override;
  void SetValue(const AnsiString& Value) override;
};

// Single, Double, Extended, Currency: shortest text that reads back, "." decimals.
class TELFloatPropEditor : public TELPropEditor {
  TR_CLASS(TELFloatPropEditor, TELPropEditor)
  AnsiString GetValue() override;
  void SetValue(const AnsiString& Value) override;
};

// TColor: its name or "$" and eight digits, the named colours, a swatch and the colour dialog.
class TELColorPropEditor : public TELPropEditor {
  TR_CLASS(TELColorPropEditor, TELPropEditor)
  AnsiString GetValue() override;
  void SetValue(const AnsiString& Value) override;
  TELPropAttributes GetAttrs() override;
  void GetValues(std::vector<AnsiString>& Values) override;
  void Edit() override;
  void PaintValue(TCanvas* Canvas, const TRect& R, TColor TextColor) override;
};

// TColor32 ($AARRGGBB): its name or "$" and eight digits, the named 32-bit colours, a swatch.
class TELColor32PropEditor : public TELPropEditor {
  TR_CLASS(TELColor32PropEditor, TELPropEditor)
  AnsiString GetValue() override;
  void SetValue(const AnsiString& Value) override;
  TELPropAttributes GetAttrs() override;
  void GetValues(std::vector<AnsiString>& Values) override;
  void PaintValue(TCanvas* Canvas, const TRect& R, TColor TextColor) override;
};

// An object property: "(TClassName)", its published properties as sub-properties.
class TELClassPropEditor : public TELPropEditor {
  TR_CLASS(TELClassPropEditor, TELPropEditor)
  AnsiString GetValue() override;
  TELPropAttributes GetAttrs() override;
  void GetSubProps(std::vector<std::unique_ptr<TELPropEditor>>& Editors) override;
};

// A reference to a component: its name, the components of the inspected
// component's owner that fit as a value list.
class TELComponentPropEditor : public TELClassPropEditor {
  TR_CLASS(TELComponentPropEditor, TELClassPropEditor)
  AnsiString GetValue() override;
  void SetValue(const AnsiString& Value) override;
  TELPropAttributes GetAttrs() override;
  void GetValues(std::vector<AnsiString>& Values) override;

 protected:
  TComponent* Root() const;  // the owner whose components are offered
};

// An event: the name of the published method it calls on the inspected
// component's owner; the owner's methods of the event's signature as a value list.
class TELMethodPropEditor : public TELPropEditor {
  TR_CLASS(TELMethodPropEditor, TELPropEditor)
  AnsiString GetValue() override;
  void SetValue(const AnsiString& Value) override;
  TELPropAttributes GetAttrs() override;
  void GetValues(std::vector<AnsiString>& Values) override;
};

// ---- the registry ---------------------------------------------------------------------
// Registers an editor for properties of a type (class types: also their
// descendants), of objects of a class (nil: any) and of a name (empty: any).
void RegisterPropertyEditor(PTypeInfo PropertyType, TClass ComponentClass, const AnsiString& PropertyName,
                            TClass EditorClass);
// The registered editor that fits best, else nil.
TClass FindRegisteredPropertyEditor(PPropInfo Prop, TObject* Instance);
// The registered editor, else the built-in one of the property's kind (nil: not editable).
TClass GetPropertyEditorClass(PPropInfo Prop, TObject* Instance);
// Drops every registration (tests).
void ClearPropertyEditors();

// A property's category (shown when the grid arranges by category); the
// category a name was registered in, else "Miscellaneous".
void RegisterPropertyInCategory(const AnsiString& Category, const AnsiString& PropertyName);
AnsiString PropertyCategory(PPropInfo Prop);

// ---- the grid -----------------------------------------------------------------------
// One line of the grid: a category or a property (with its editor).
struct TELInspectorItem {
  AnsiString Caption;
  std::unique_ptr<TELPropEditor> Editor;  // nil for a category
  TELInspectorItem* Parent = nullptr;
  std::vector<std::unique_ptr<TELInspectorItem>> Children;
  Integer Level = 0;
  bool Expanded = false;
  bool ChildrenMade = false;
  bool IsCategory() const { return !Editor; }
  TELPropAttributes Attrs() const;  // the editor's; none for a category or when they cannot be had
  bool Expandable() const;
  AnsiString Path() const;  // property names from the top, dot-separated (categories left out)
};

class TELPropertyInspector : public TCustomControl {
  TR_CLASS(TELPropertyInspector, TCustomControl)
  explicit TELPropertyInspector(TComponent* AOwner);
  ~TELPropertyInspector() override;

  // ---- what is inspected
  void Add(TObject* Obj);
  void Remove(TObject* Obj);
  void Clear();
  void AssignObjects(const std::vector<TObject*>& Objs);
  Integer ObjectCount() const { return Integer(fObjects.size()); }
  TObject* Objects(Integer i) const { return fObjects[size_t(i)]; }
  // Makes the lines again from the objects' properties.
  void UpdateItems();
  // Reads the values shown again (sub-properties of changed objects are made again).
  void UpdateValues();

  // ---- the lines
  Integer RowCount() const { return Integer(fRows.size()); }
  TELInspectorItem* Row(Integer i) const { return fRows[size_t(i)]; }
  Integer RowOf(const TELInspectorItem* Item) const;
  // By path ("Font.Style.fsBold"); parents are opened on the way. Nil when none.
  TELInspectorItem* FindItem(const AnsiString& Path);
  void Expand(TELInspectorItem* Item);
  void Collapse(TELInspectorItem* Item);
  TELInspectorItem* Selected() const { return fSelected; }
  void SetSelected(TELInspectorItem* Item);
  // The value text, the value list (sorted when the editor says so).
  AnsiString ItemValue(TELInspectorItem* Item);
  std::vector<AnsiString> ItemValues(TELInspectorItem* Item);
  // Sets the value from text: false, with the reason shown, when the
  // property refuses it (the property is then unchanged).
  bool SetItemValue(TELInspectorItem* Item, const AnsiString& Value);
  // The dialog button.
  void EditItem(TELInspectorItem* Item);
  // The value list's next entry (a double click on the value).
  void CycleItemValue(TELInspectorItem* Item);
  // After an editor changed a value.
  void Modified();

  // ---- settings
  TELPropKinds PropKinds() const { return fPropKinds; }
  void SetPropKinds(TELPropKinds v);
  TELPropsArrange PropsArrange() const { return fPropsArrange; }
  void SetPropsArrange(TELPropsArrange v);
  TR_FIELD_PROPERTY_THEN(bool, ExpandedCategories, UpdateItems())
  TR_FIELD_PROPERTY_THEN(Integer, Splitter, Invalidate())
  TR_FIELD_PROPERTY_THEN(bool, GridVisible, Invalidate())
  TR_FIELD_PROPERTY_THEN(bool, GutterVisible, Invalidate())
  TR_FIELD_PROPERTY_THEN(bool, HighlightNonDefault, Invalidate())
  TR_FIELD_PROPERTY_THEN(TELSelectionStyle, SelectionStyle, Invalidate())
  TR_FIELD_PROPERTY_THEN(TColor, FontColor, Invalidate())  // property names
  TR_FIELD_PROPERTY_THEN(TColor, ValuesColor, Invalidate())
  TR_FIELD_PROPERTY_THEN(TColor, CompRefColor, Invalidate())
  TR_FIELD_PROPERTY_THEN(TColor, CompRefChildColor, Invalidate())
  TR_FIELD_PROPERTY_THEN(TColor, CategoryBackgroundColor, Invalidate())
  TR_FIELD_PROPERTY_THEN(TColor, GridColor, Invalidate())
  TR_FIELD_PROPERTY_THEN(TColor, GutterColor, Invalidate())
  TR_FIELD_PROPERTY_THEN(TColor, GutterLineColor, Invalidate())
  TR_FIELD_PROPERTY_THEN(TColor, FlatSelectionBackgroundColor, Invalidate())
  TR_FIELD_PROPERTY_THEN(TColor, FlatSelectionColor, Invalidate())
  Integer RowHeight() const { return fRowHeight; }

  TELFilterPropEvent OnFilterProp;
  TELGetEditorClassEvent OnGetEditorClass;
  TNotifyEvent OnModified;

  // ---- what the editors ask
  // The editors of the objects' properties that the grid shows (kinds, filter, registry).
  void CreateEditors(const std::vector<TObject*>& Objs, std::vector<std::unique_ptr<TELPropEditor>>& Editors);
  // Whether the grid would show the property (kinds and OnFilterProp).
  bool ShowsProperty(TObject* Instance, PPropInfo Prop);

  // ---- the control
  void Paint() override;
  void MouseDown(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) override;
  void DblClick() override;
  bool DoMouseWheel(TShiftState Shift, Integer WheelDelta, TPoint MousePos) override;
  void KeyDown(Word& Key, TShiftState Shift) override;
  void Resize() override;
  void Notification(TComponent* AComponent, TOperation Operation) override;
  Integer TopRow() const { return fTopRow; }
  TRect ItemRect(Integer Row);
  TRect ButtonRect(Integer Row);  // the dialog or drop-down button of the selected line

 private:
  void MakeChildren(TELInspectorItem* Item);
  void AddPropertyItems(TELInspectorItem* Parent, std::vector<std::unique_ptr<TELInspectorItem>>& Into,
                        std::vector<std::unique_ptr<TELPropEditor>> Editors, Integer Level);
  void Flatten();
  void RefreshChildren(TELInspectorItem* Item);
  void PlaceInplaceEditor();
  void HideInplaceEditor();
  void InplaceKeyDown(TObject* Sender, Word& Key, TShiftState Shift);
  void InplaceSelect(TObject* Sender);
  void InplaceExit(TObject* Sender);
  void InplaceChange(TObject* Sender);
  void ApplyInplaceText();
  void ScrollToRow(Integer Row);
  Integer VisibleRowCount();
  template <class F> bool Guarded(F f);

  void Watch(TObject* Obj);
  void Unwatch(TObject* Obj);
  void UnwatchAll();

  std::vector<TObject*> fObjects;
  // The inspected components, told when they go; other objects are never
  // touched when they leave (they may be gone already).
  std::vector<TComponent*> fWatched;
  std::vector<std::unique_ptr<TELInspectorItem>> fItems;
  std::vector<TELInspectorItem*> fRows;
  TELInspectorItem* fSelected = nullptr;
  TELPropKinds fPropKinds{pkProperties};
  TELPropsArrange fPropsArrange = paByName;
  bool fExpandedCategories = true;
  Integer fSplitter = 120;
  bool fGridVisible = true;
  bool fGutterVisible = true;
  bool fHighlightNonDefault = true;
  TELSelectionStyle fSelectionStyle = sel3D;
  TColor fFontColor = clWindowText;
  TColor fValuesColor = clNavy;
  TColor fCompRefColor = clMaroon;
  TColor fCompRefChildColor = clGreen;
  TColor fCategoryBackgroundColor = clBtnFace;
  TColor fGridColor = clBtnFace;
  TColor fGutterColor = clBtnFace;
  TColor fGutterLineColor = clBtnShadow;
  TColor fFlatSelectionBackgroundColor = clHighlight;
  TColor fFlatSelectionColor = clHighlightText;
  Integer fRowHeight = 16;
  Integer fTopRow = 0;
  TEdit* fEdit = nullptr;
  TComboBox* fCombo = nullptr;
  TELInspectorItem* fEditing = nullptr;  // the line the in-place editor belongs to
  bool fApplying = false;
  bool fEditChanged = false;
};
