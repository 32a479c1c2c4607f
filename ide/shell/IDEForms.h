// The IDE's window base and the registry through which every IDE window is
// reached by name, placed from the settings file and handed its object.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "Forms.h"
#include "SuperMemINI.h"
#include "VclClass.h"

TR_ENUM(TCommonIDEFormType, CFTEditor, CFTTool, CFTMultiEditor, CFTNone)
// How the registry treats a window: one per edited object, made by the main
// block (never by the registry), or a tool window (placed at the shared
// position, closed with the others when the Earth window changes its mode).
TR_ENUM(TIDEFormKind, ikPerObject, ikFixed, ikToolWindow)
TR_SET(TIDEFormKinds, TIDEFormKind)

// The collection-change message (one process-wide instance, filled before each broadcast).
struct TIDEMSGRec {
  TObject* Sender = nullptr;      // the edit frame that reports the change
  TObject* Collection = nullptr;  // the edited collection
  Integer Code = 0;
  AnsiString Text;
  Integer Index = -1;
};

class TCommonIDEForm;

struct TIDEFormClassRec {
  AnsiString Name;
  TClass FormClass = nullptr;
  TCommonIDEForm* Instance = nullptr;
  bool PerObject = false;
  bool ToolWindow = false;
  bool Fixed = false;
  bool LayoutLoaded = false;
  bool WasVisible = false;
};

class TCommonIDEForm : public TForm {
  TR_CLASS(TCommonIDEForm, TForm)
  explicit TCommonIDEForm(TComponent* AOwner) : TForm(AOwner) {}
  ~TCommonIDEForm() override;

  TObject* EditedObject = nullptr;
  TObject* EditedCollection = nullptr;  // set: the window is bound to that object
  TR_FIELD_PROPERTY(TCommonIDEFormType, IDEFormType)

  // Opens the window on an object; 0 when done. The base does nothing.
  virtual Integer EditObject(TObject* Object, TObject* FilesLibrary, const AnsiString& ItemName, Integer Param);
  // Closes the window unless it works on a component other than Object.
  virtual void CloseForObject(TObject* Object);
  virtual void CollectionChanged(const TIDEMSGRec& Msg) {}
  virtual void RefreshEditor() {}
  virtual void ResetEditor() {}
  virtual void SaveLayout(TSuperMemINI* Ini, TIDEFormClassRec* Rec);
  virtual void LoadLayout(TSuperMemINI* Ini, TIDEFormClassRec* Rec);

 private:
  TCommonIDEFormType fIDEFormType = CFTNone;
};

// The registry: records in registration order, owned by the list.
class TIDEFormsClassesList {
 public:
  Integer Count() const { return Integer(fItems.size()); }
  TIDEFormClassRec* Items(Integer i) const { return fItems[size_t(i)].get(); }
  TIDEFormClassRec* Add(std::unique_ptr<TIDEFormClassRec> rec);
  TIDEFormClassRec* FindName(const AnsiString& name) const;  // without regard to case

 private:
  std::vector<std::unique_ptr<TIDEFormClassRec>> fItems;
};

void InitIDEFormsRegistry();
void DoneIDEFormsRegistry();
TIDEFormsClassesList* IDEFormsRegistry();  // nil before InitIDEFormsRegistry

void RegisterIDEForm(const AnsiString& Name, TClass FormClass, TIDEFormKinds Kinds = {});
TCommonIDEForm* GetIDEForm(const AnsiString& Name, TObject* Object);
// -1 when no record has the name or no window could be had, else EditObject's result.
Integer OpenIDEForm(const AnsiString& Name, TObject* Object, TObject* FilesLibrary, const AnsiString& ItemName,
                    Integer Param);
TCommonIDEForm* FindIDEForm(const AnsiString& Name, TObject* Object);
bool IsIDEFormVisible(const AnsiString& Name, TObject* Object);
TIDEFormClassRec* FindIDEFormClassRec(TClass FormClass);
void CloseToolForms();
void SaveIDELayout(const AnsiString& FileName);
void LoadIDELayout(const AnsiString& FileName);
void ReopenIDEForms();
void FreeHiddenObjectEditors();
void CloseIDEEditors();
TIDEMSGRec MakeIDEMsgRec(TObject* Sender, TObject* Collection, Integer Code, Integer Index, const AnsiString& Text);
void BroadcastCollectionChange(TObject* Sender, TObject* Collection, Integer Code, Integer Index,
                               const AnsiString& Text);
TCustomForm* FindOwnerForm(TComponent* Control);

// The shared tool-window position.
TPoint ToolFormsPosition();
void SetToolFormsPosition(const TPoint& p);

// The property inspector that showed something last and how it re-reads its
// values (set by the inspector frame; nil when none).
void SetCurrentInspector(TControl* Inspector, std::function<void()> Reread);
TControl* CurrentInspector();
