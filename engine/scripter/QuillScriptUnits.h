// Script units and the classes made at run time for a unit's form or data
// module. A run-time module class is a metaclass of its own (no code is
// made): named as the form data names the form class, with the form or
// data-module base class below as its parent; its instances answer it as
// their class and find their scripter through it. Instances and the
// scripter hold it by a count; at 0 it goes back to a pool, so a class
// wrapper a script still holds never names freed memory.
#pragma once

#include "ClassesComponents.h"
#include "TypInfo.h"

class TQuillScripter;

struct TScriptModuleClass {
  TMetaClass Meta;  // the class itself (first, so the class names its record)
  AnsiString Name;
  TQuillScripter* Scripter = nullptr;
  Integer RefCount = 0;
  bool Live = false;
};

// A new class (count 1) for the form class name, on the data-module base or the form base.
TScriptModuleClass* NewScriptModuleClass(const AnsiString& Name, bool DataModule, TQuillScripter* Scripter);
void AddRefModuleClass(TScriptModuleClass* Class);
void ReleaseModuleClass(TScriptModuleClass* Class);
TScriptModuleClass* ScriptModuleClassOf(TClass Class);  // nil for every other class
Integer LiveModuleClassCount();

// The bases of the run-time classes; ClassType answers the instance's run-time class.
#define QUILL_MODULE_BASE(T, P)                                               \
 public:                                                                      \
  using inherited = P;                                                        \
  using ThisClass = T;                                                        \
  static constexpr const char* StaticClassName = #T;                          \
  static TClass StaticClass();                                                \
  TClass ClassType() const override;                                          \
  template <class Self>                                                       \
  static void DescribeClass(terrova::TClassBuilder<Self>& c);                 \
  explicit T(TComponent* AOwner) : P(AOwner) {}                              \
  T(TComponent* AOwner, TScriptModuleClass* Class);                           \
  ~T() override;                                                              \
  /* The scripter of the run-time class; nil in the base class. */            \
  virtual TQuillScripter* GetScripter() const;                                \
  TScriptModuleClass* ModuleClass() const { return fClass; }                  \
                                                                              \
 private:                                                                     \
  TScriptModuleClass* fClass = nullptr;                                       \
                                                                              \
 public:

class TScriptUnitDataModule : public TDataModule {
  QUILL_MODULE_BASE(TScriptUnitDataModule, TDataModule)
};

// The form base (TScriptUnitForm) comes from the controls layer's script
// library, which installs it in the form layer (QuillCompFiler.h).

namespace terrova {
// What a base's ClassType answers: the run-time class, else the base itself.
inline TClass RuntimeClassOr(TScriptModuleClass* Class, TClass Base) { return Class ? &Class->Meta : Base; }
// What a base's destructor does: the instance's events leave the runner of its
// class's scripter, then the class loses the instance's reference.
void ModuleInstanceGone(TComponent* Instance, TScriptModuleClass* Class);
// Registers a base's script constructor "Create" (AOwner), which makes an
// instance of the run-time class it is called on and has its scripter fill it.
void RegisterModuleConstructor(TClass Base);
}  // namespace terrova

// Registers the data-module base's script constructor.
void InitQuillScriptUnits();
void DoneQuillScriptUnits();
