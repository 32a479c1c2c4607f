// The component filer: creates the form or data module of a script unit and
// fills it from its component stream (text or binary), while the event
// properties of the stream name script methods: each name gets a small
// number in place of a method's code, and the event linker later finds the
// name again (StoredMethodName, or the class's method table while the
// filer's replacement is installed). Helpers for form streams and modules
// go with it; forms themselves come from the controls layer (TQuillFormLayer).
#pragma once

#include <memory>
#include <vector>

#include "ClassesComponents.h"
#include "ClassesLists.h"
#include "ClassesStreams.h"
#include "QuillEventAdapter.h"
#include "TypInfo.h"

struct TScriptModuleClass;

// What forms need of the controls layer, filled in by its script library
// (InitQuillForms). Without it a script's modules are data modules only.
struct TQuillFormLayer {
  TClass FormClass = nullptr;      // a form stream of no form class makes one of these (TForm)
  TClass FormBase = nullptr;       // the classes a form stream may name (TCustomForm)
  TClass UnitFormClass = nullptr;  // the parent of a unit form's run-time class
  // An instance of a unit form's run-time class (nil: of the base itself).
  TComponent* (*NewUnitForm)(TComponent* Owner, TScriptModuleClass* Class) = nullptr;
  // The form of the screen with that name (ignoring case) that is not being designed.
  TComponent* (*FindForm)(const AnsiString& Name) = nullptr;
  // The application's handler took what an OnCreate raised (false: there is none).
  bool (*HandleException)(TComponent* Sender) = nullptr;
};
TQuillFormLayer& QuillFormLayer();
// Raises "Script forms need the controls layer" without a form layer.
void RequireFormLayer();

class TCompFiler : public TObject {
  TR_CLASS(TCompFiler, TObject)
  TCompFiler();
  ~TCompFiler() override;
  TCompFiler(const TCompFiler&) = delete;
  TCompFiler& operator=(const TCompFiler&) = delete;

  // A data module or form of ModuleClass (its base class when it is none)
  // read from Stream and named as the stream says; freed again when the read fails.
  TComponent* CreateModule(TStream* Stream, TClass ModuleClass, bool Designing);
  // Fills Root from the stream (a text stream is converted first); Name is
  // the root's name in the stream.
  void ReadComponent(TStream* Stream, TComponent* Root, AnsiString& Name);
  // The number of a method name; a new name gets NextMethodIndex.
  Integer MethodIndex(const AnsiString& Name);
  // The name a method read by this filer stands for (empty for any other method).
  AnsiString StoredMethodName(const TMethod& Method);
  TMethodNameLookup StoredMethodNames() { return MakeMethod<&TCompFiler::StoredMethodName>(this); }
  // Remembers the class's own method table; with method names, builds the
  // replacement (MethodTableStream) and, unless KeepClass, makes it the
  // class's table until RestoreMethodTable.
  void InstallMethodTable(TComponent* Component, bool KeepClass);
  void RestoreMethodTable(TComponent* Component);

  // The first form, then the first data module, of the application with that
  // name (ignoring case) that is not being designed.
  static TComponent* FindGlobalComponent(const AnsiString& Name);

  std::vector<TPublishedMethod> SavedMethodTable;
  std::unique_ptr<TMemoryStream> MethodTableStream;
  Integer NextMethodIndex = 1;
  std::unique_ptr<TStringList> MethodNames;  // name -> its number (in the object slot)
  AnsiString RootClassName;                  // the class name of the last stream read
  bool LookupGlobals = false;  // other modules' names resolve through FindGlobalComponent while reading
  TComponent* Ancestor = nullptr;

 private:
  void FindMethod(TReader* Reader, const AnsiString& Name, TMethod& Method, bool& Error);
  TClass fInstalledClass = nullptr;  // whose table is replaced
};

// ---- form streams (the stream position is kept) ----------------------------------------
// The next 9 bytes begin with "object" or "inherited".
bool IsTextFormStream(TStream* Stream);
// The class name of the root, binary (after an optional resource header) or text.
AnsiString GetFormClassName(TStream* Stream);
// The root's properties are only the designer's place and size (Left, Top, Width, Height,
// or HorizontalOffset and VerticalOffset), OldCreateOrder and events.
bool IsDataModuleStream(TStream* Stream);

// ---- instances --------------------------------------------------------------------------
// A class that is no data module (form) is replaced by the base class; no owner.
TComponent* CreateDataModuleInstance(TClass Class);
TComponent* CreateFormInstance(TClass Class);          // needs the form layer
void SetDesigning(TComponent* Component, bool Value);  // and its children
// Fires a data module's or form's OnCreate; an exception in it goes to the
// application's handler. A stored method name that was never linked is not called.
void CallOnCreate(TComponent* Component);
