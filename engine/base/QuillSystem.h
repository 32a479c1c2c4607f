// The engine's shared machinery: the class-parameter registry, verbs, the
// component-class registry, message broadcast and shared routines.
#pragma once

#include <memory>
#include <vector>

#include "ClassesComponents.h"
#include "ClassesLists.h"
#include "QuillNotifier.h"
#include "QuillRegistry.h"
#include "Variants.h"

// ---- class parameters ----------------------------------------------------------------

class TParamListData : public TObject {
  TR_CLASS(TParamListData, TObject)
  Variant Data;
};

class TObjectParamListItem : public TCollectionItem {
  TR_CLASS(TObjectParamListItem, TCollectionItem)
  explicit TObjectParamListItem(TCollection* Collection);
  ~TObjectParamListItem() override;
  TStringList* ParamList;  // sorted, names of TParamListData (owned)
  TClass ItemClass = nullptr;
  bool Enabled = true;
  Integer Group = -1;
};

// The registry: items in registration order.
class TObjectParamList : public TCollection {
  TR_CLASS(TObjectParamList, TCollection)
  TObjectParamList() : TCollection(TObjectParamListItem::StaticClass()) {}
  TObjectParamListItem* Items(Integer i) const { return static_cast<TObjectParamListItem*>(TCollection::Items(i)); }
  TObjectParamListItem* Add() { return static_cast<TObjectParamListItem*>(TCollection::Add()); }
};

using TNames = std::vector<AnsiString>;
using TValues = std::vector<Variant>;

TObjectParamList* ClassParams();  // created on first use
Integer CurrentGroup();           // -1 throughout this system
TObjectParamListItem* RegisterClassParams(TClass cls, const TNames& names, bool enabled, const TValues& values);
void SetClassParam(TObjectParamListItem* item, const AnsiString& name, const Variant& value);
Variant GetClassParam(TObjectParamListItem* item, const AnsiString& name);  // Unassigned when absent

enum : Integer { fmInherits = 0, fmDescends = 1, fmSameClass = 2 };  // FindClassItems modes
enum : Integer { cpIgnoreCase = 1, cpContains = 2 };                   // FindClassItems flags
// Mode 0: cls inherits from the item's class; 1: the item's class inherits
// from cls; 2: the same class. Every named value must match. With list every
// match is added and nil answered; otherwise the first match.
// Every named value of the item matches (flags as FindClassItems).
bool ClassItemMatches(TObjectParamListItem* item, const TNames& names, const TValues& values, Integer flags);
TObjectParamListItem* FindClassItems(TClass cls, const TNames& names, const TValues& values, Integer mode,
                                     Integer flags, std::vector<TObjectParamListItem*>* list = nullptr);
TObjectParamListItem* FindClassItem(TClass cls, const TNames& names, const TValues& values);
TObjectParamListItem* FindExactClassItem(TClass cls, const TNames& names, const TValues& values);
TClass FindRegisteredClass(TClass cls, const TNames& names, const TValues& values);
using TClassItemCallback = void (*)(void* context, TObjectParamListItem* item, Integer a, Integer b, bool& stop,
                                    void* userData);
// From the last item to the first, enabled items whose class inherits from cls.
void ForEachClassItem(TClass cls, TClassItemCallback callback, void* context, Integer a, Integer b, void* userData);

// ---- verbs --------------------------------------------------------------------------------

class TVerbObject : public TPersistent {
  TR_CLASS(TVerbObject, TPersistent)
};

using TVerbStateProc = bool (*)(TObjectParamListItem* verb);  // enabled?
using TVerbExecuteProc = void (*)(TObjectParamListItem* verb);
struct TVerbEntry {
  const char* Name;
  TVerbStateProc GetState;
  TVerbExecuteProc Execute;
};

TObjectParamListItem* RegisterVerb(const AnsiString& name, TVerbStateProc getState, TVerbExecuteProc execute);
void RegisterVerbs(const TVerbEntry* table, Integer high);
void BeginVerbUpdate();
void EndVerbUpdate();
void VerbsChanged();  // broadcasts 2045
TObjectParamListItem* FindVerb(const AnsiString& name, TVerbStateProc& getState, TVerbExecuteProc& execute);
void ExecuteVerb(const AnsiString& name);

// ---- messages -------------------------------------------------------------------------------

enum : Cardinal {
  qmCloseAll = 2030, qmOpenResForm = 2043, qmVerbsChanged = 2045, qmDocJoined = 2046, qmDocSavedAs = 2048,
  qmProjectChanged = 2049, qmDesktopEmpty = 2051, qmDocChanged = 2052, qmVerbUpdateEnd = 2053,
  qmVerbUpdateBegin = 2055, qmToggleInspector = 2057, qmGroupReleased = 2058, qmObjectChanged = 2059,
  qmScriptError = 2061, qmClassesRegistered = 2069,
};

// WParam and LParam carry numbers or object references, so they hold a pointer.
struct TEngineMessage {
  Cardinal Msg = 0;
  intptr_t WParam = 0;
  intptr_t LParam = 0;
  intptr_t Result = 0;
};

class TMessageReceiver {
 public:
  virtual ~TMessageReceiver() = default;
  virtual void Dispatch(TEngineMessage& message) = 0;
};

// Enters itself as a receiver while it lives; answers through Dispatch.
class TMessageAnswer : public TObject, public TMessageReceiver {
  TR_CLASS(TMessageAnswer, TObject)
  TMessageAnswer();
  ~TMessageAnswer() override;
  void Dispatch(TEngineMessage& message) override { DefaultHandler(message); }
  virtual void DefaultHandler(TEngineMessage&) {}
};

void AddMessageReceiver(TMessageReceiver* receiver);
void RemoveMessageReceiver(TMessageReceiver* receiver);
// Last receiver first; receivers may leave during the broadcast. With
// stopOnAnswer it stops at the first non-zero Result and answers false.
bool BroadcastMessage(Cardinal msg, intptr_t wParam, intptr_t lParam, bool stopOnAnswer);
void Broadcast(Cardinal msg);
void NotifyObjectChanged(TObject* obj);  // 2059

// ---- component classes --------------------------------------------------------------------

enum : Integer { cfNotForActiveX = 1, cfNoIcon = 4, cfPalette = 8 };

// A collection that listens to the engine's messages while it lives; its
// items carry the module and class group they were added under, and a
// released group (2058) takes its items away.
class TPackagedCollection : public TCollection, public TMessageReceiver {
  TR_CLASS(TPackagedCollection, TCollection)
  explicit TPackagedCollection(TClass ItemClass);
  ~TPackagedCollection() override;
  void Dispatch(TEngineMessage& message) override;

 protected:
  void Notify(TCollectionItem* Item, TCollectionNotification Action) override;
};

class TPackagedCollectionItem : public TCollectionItem {
  TR_CLASS(TPackagedCollectionItem, TCollectionItem)
  explicit TPackagedCollectionItem(TCollection* Collection) : TCollectionItem(Collection) {}
  Integer Module = 0;
  Integer Group = -1;
};

class TClassItem : public TPackagedCollectionItem {
  TR_CLASS(TClassItem, TPackagedCollectionItem)
  explicit TClassItem(TCollection* Collection) : TPackagedCollectionItem(Collection) {}
  TClass ItemClass = nullptr;
  Integer Flags = 0;
  AnsiString PageName;
};

// The collection of component classes.
class TClassItems : public TPackagedCollection {
  TR_CLASS(TClassItems, TPackagedCollection)
  TClassItems() : TPackagedCollection(TClassItem::StaticClass()) {}
  TClassItem* Items(Integer i) const { return static_cast<TClassItem*>(TCollection::Items(i)); }
  TClassItem* Find(TClass cls) const;
  TClassItem* Add(TClass cls);
};

TClassItems* ClassItems();  // created on first use
TClassItem* AddClassItem(TClass cls, Integer flag);
// The engine's handlers for the platform's component registration: each
// class goes to the platform's class registry and to the component classes.
void EngineRegisterComponents(const AnsiString& page, const std::vector<TClass>& classes);
void EngineRegisterNoIcon(const std::vector<TClass>& classes);
void EngineRegisterNonActiveX(const std::vector<TClass>& classes);

// ---- shared routines ---------------------------------------------------------------------

// A length byte and that many characters at p (never past end); raises
// EReadError when the length claims more bytes than are present.
void ReadShortStr(const char*& p, const char* end, AnsiString& s);
void AppendStr(AnsiString& s, const AnsiString& t);
AnsiString RemoveChars(const AnsiString& chars, const AnsiString& s, bool caseSensitive);
AnsiString RemoveCharSet(const std::vector<bool>& set, const AnsiString& s);  // set: 256 flags
void LoadStrings(TStrings* list, const char* const* items, Integer high);
using TForEachProc = void (*)(void* context, Pointer item, Integer index, bool& cont);
bool ForEachBackward(TList* list, TForEachProc proc, void* context);
Integer MaxOfInts(const Integer* values, Integer high);
void CallProc(void* arg, void (*proc)(void*));
AnsiString BackupFileName(const AnsiString& fileName);
AnsiString Spaces(Integer n);
TStringList* NewSortedStringList();
void FreeStringsObjects(TStrings* list);
void FreeStringsAndObjects(TStrings*& list);
void AppendList(TList* src, TList* dst);
void WriteShortStr(TStream* stream, const AnsiString& s);
void WriteInt32(TStream* stream, Integer v);
void WriteInt16(TStream* stream, SmallInt v);
AnsiString ComponentNamePath(TPersistent* component);
bool SkipResHeader(TStream* stream, bool peekOnly);
void* ModuleBaseOf(const void* address);
AnsiString ResourceTypeName(intptr_t resType, const AnsiString& name = AnsiString());
void CallRegistrationProc(void (*proc)());
void CallRegistrationProcIfEnabled(void (*proc)());
AnsiString FileNameNoExt(const AnsiString& path);
void ReplaceAt(AnsiString& s, Integer index, const AnsiString& oldText, const AnsiString& newText);
AnsiString Dequote(const AnsiString& s, char quote);
bool StrInList(const AnsiString& s, const char* const* items, Integer high);

// Listeners: TNotifierList (QuillNotifier.h).

void InitQuillSystem();
void DoneQuillSystem();
