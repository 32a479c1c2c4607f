/*
 * Keeps a process-wide list of named window classes and uses it to create, find, place, show,
 * close and notify the IDE's windows. Opening by name finds the record, takes or creates the
 * window, applies its saved layout and then hands it the object through EditObject. Tool windows
 * share one screen position, while other windows keep their own in the settings. Change broadcasts
 * go to the visible editor and tool windows and then to the current inspector. Records point to
 * windows without owning them, so a window's destructor clears its pointers here.
 */
#include "IDEForms.h"

#include "TypInfo.h"

#include "ClassesComponents.h"
#include "ProgramSettings.h"
#include "SysUtils.h"

TR_CLASS_IMPL(TCommonIDEForm) { c.prop("IDEFormType", &T::IDEFormType, &T::SetIDEFormType).Default(CFTNone); }

namespace {
std::unique_ptr<TIDEFormsClassesList>& Registry() {
  static std::unique_ptr<TIDEFormsClassesList> registry;
  return registry;
}

TPoint& ToolPos() {
  static TPoint pos{0, 0};
  return pos;
}

TIDEMSGRec& MsgRec() {
  static TIDEMSGRec rec;
  return rec;
}

struct TInspectorHook {
  TControl* inspector = nullptr;
  std::function<void()> reread;
};
TInspectorHook& Inspector() {
  static TInspectorHook hook;
  return hook;
}

// The IDE windows on the screen, in screen order (a copy: handlers may free forms).
std::vector<TCommonIDEForm*> ScreenIDEForms() {
  std::vector<TCommonIDEForm*> forms;
  for (Integer i = 0; Screen && i < Screen->CustomFormCount(); ++i)
    if (auto* f = dynamic_cast<TCommonIDEForm*>(Screen->CustomForms(i))) forms.push_back(f);
  return forms;
}

// Compares addresses only and never looks inside the form, so it can be asked about a pointer
// whose window may already be gone.
bool OnScreen(TCommonIDEForm* form) {
  for (TCommonIDEForm* f : ScreenIDEForms())
    if (f == form) return true;
  return false;
}

// The first screen window of exactly the class bound to Object.
TCommonIDEForm* BoundForm(TClass formClass, TObject* object) {
  for (TCommonIDEForm* f : ScreenIDEForms())
    if (f->ClassType() == formClass && f->EditedCollection == object) return f;
  return nullptr;
}

// Where a size is centred on the screen (halves on reals, half to even).
Integer Centred(Integer screen, Integer size) { return Integer(Round(Extended(screen) / 2 - Extended(size) / 2)); }
}  // namespace

// ---- the window base ------------------------------------------------------------------------------
TCommonIDEForm::~TCommonIDEForm() {
  // Without this a record would keep a dangling Instance, which GetIDEForm would hand out again.
  // The list can already be gone when a window outlives DoneIDEFormsRegistry.
  if (TIDEFormsClassesList* list = Registry().get())
    for (Integer i = 0; i < list->Count(); ++i)
      if (list->Items(i)->Instance == this) list->Items(i)->Instance = nullptr;
}

Integer TCommonIDEForm::EditObject(TObject*, TObject*, const AnsiString&, Integer) { return 0; }

void TCommonIDEForm::CloseForObject(TObject* Object) {
  if (!EditedObject || !Object || !dynamic_cast<TComponent*>(EditedObject) || Object == EditedObject) Close();
}

void TCommonIDEForm::SaveLayout(TSuperMemINI* Ini, TIDEFormClassRec* Rec) {
  if (!Ini || !Rec) return;
  // Tool windows store only their size here; their common position is written once, by
  // SaveIDELayout.
  if (!Rec->ToolWindow) {
    Ini->WriteBool(Rec->Name, "Visible", Visible());
    Ini->WriteInteger(Rec->Name, "PosX", Left());
    Ini->WriteInteger(Rec->Name, "PosY", Top());
  }
  Ini->WriteInteger(Rec->Name, "PosW", Width());
  Ini->WriteInteger(Rec->Name, "PosH", Height());
}

void TCommonIDEForm::LoadLayout(TSuperMemINI* Ini, TIDEFormClassRec* Rec) {
  // An ordinary window is placed from the settings once, and later openings leave it where the
  // user put it. A tool window is placed at every call, because the shared position may have moved
  // meanwhile.
  if (!Ini || !Rec || (!Rec->ToolWindow && Rec->LayoutLoaded)) return;
  if (Application->MainForm() != this) SetPosition(poDesigned);
  Integer x = Left(), y = Top();
  if (!Rec->ToolWindow) {
    Rec->WasVisible = Ini->ReadBool(Rec->Name, "Visible", false);
    x = Ini->ReadInteger(Rec->Name, "PosX", Left());
    y = Ini->ReadInteger(Rec->Name, "PosY", Top());
  }
  Integer w = Ini->ReadInteger(Rec->Name, "PosW", Width());
  Integer h = Ini->ReadInteger(Rec->Name, "PosH", Height());
  if (Rec->ToolWindow) {
    x = ToolPos().X;
    y = ToolPos().Y;
  }
  Integer sw = Screen->Width(), sh = Screen->Height();
  // A missing size falls back to the current one, but a stored size below 1 is unusable, so the
  // stored position is dropped with it.
  if (w < 1 || h < 1) {
    w = Width();
    h = Height();
    x = Centred(sw, Width());
    y = Centred(sh, Height());
  }
  // A window that would show less than 50 pixels at the right or 60 at the bottom is centred
  // instead. On a 1920 wide screen a stored x of 1880 exceeds 1870, so a window 800 wide goes to
  // 960 - 400 = 560.
  if (x > sw - 50) x = Centred(sw, w);
  if (y > sh - 60) y = Centred(sh, h);
  if (x < 0) x = Centred(sw, Width());
  if (y < 0) y = Centred(sh, Height());
  // Windows with a fixed border ignore the stored size and keep their own.
  bool sizeable = BorderStyle() == bsSizeable || BorderStyle() == bsSizeToolWin;
  SetBounds(x, y, sizeable ? w : Width(), sizeable ? h : Height());
  // Stores the corrected position, so the next tool window starts from a place that is on the
  // screen.
  if (Rec->ToolWindow) ToolPos() = TPoint{x, y};
  Rec->LayoutLoaded = true;
}

// ---- the registry ---------------------------------------------------------------------------------
TIDEFormClassRec* TIDEFormsClassesList::Add(std::unique_ptr<TIDEFormClassRec> rec) {
  // Each record is allocated separately, so the pointers handed out stay valid when the vector
  // grows.
  fItems.push_back(std::move(rec));
  return fItems.back().get();
}

TIDEFormClassRec* TIDEFormsClassesList::FindName(const AnsiString& name) const {
  for (const auto& r : fItems)
    if (SameText(r->Name, name)) return r.get();
  return nullptr;
}

void InitIDEFormsRegistry() {
  if (!Registry()) Registry() = std::make_unique<TIDEFormsClassesList>();
  GetIDESettingsIni();
}

void DoneIDEFormsRegistry() {
  Registry().reset();
  FreeIDESettingsIni();
}

TIDEFormsClassesList* IDEFormsRegistry() { return Registry().get(); }

void RegisterIDEForm(const AnsiString& Name, TClass FormClass, TIDEFormKinds Kinds) {
  InitIDEFormsRegistry();
  if (Name.empty() || !FormClass) return;
  TIDEFormsClassesList* list = Registry().get();
  // Only a repeat of both class and name is ignored. One class may have several names, each with
  // its own record and layout section.
  for (Integer i = 0; i < list->Count(); ++i)
    if (list->Items(i)->FormClass == FormClass && SameText(list->Items(i)->Name, Name)) return;
  RegisterClass(FormClass);
  auto rec = std::make_unique<TIDEFormClassRec>();
  rec->Name = Name;
  rec->FormClass = FormClass;
  rec->PerObject = Kinds.Contains(ikPerObject);
  rec->Fixed = Kinds.Contains(ikFixed);
  rec->ToolWindow = Kinds.Contains(ikToolWindow);
  list->Add(std::move(rec));
  // The registry never creates a fixed window, so it adopts one already on the screen. It goes to
  // the first record of that class.
  if (Kinds.Contains(ikFixed))
    if (TIDEFormClassRec* first = FindIDEFormClassRec(FormClass)) {
      for (TCommonIDEForm* f : ScreenIDEForms())
        if (f->ClassType() == FormClass) {
          first->Instance = f;
          break;
        }
    }
}

TCommonIDEForm* GetIDEForm(const AnsiString& Name, TObject* Object) {
  TIDEFormClassRec* rec = Registry() ? Registry()->FindName(Name) : nullptr;
  if (!rec) return nullptr;
  // Windows that are not per object are reused whatever Object is. For per-object windows Instance
  // is merely the one created last, so the search goes by EditedCollection instead.
  if ((!rec->PerObject || rec->Fixed) && rec->Instance) return rec->Instance;
  if (rec->PerObject && !rec->Fixed && Object)
    if (TCommonIDEForm* f = BoundForm(rec->FormClass, Object)) return f;
  // A fixed window that has not been adopted yields nil, not a new window.
  if (rec->Fixed) return nullptr;
  TComponent* created = Application->CreateForm(rec->FormClass);
  auto* form = dynamic_cast<TCommonIDEForm*>(created);
  if (!form) {
    delete created;
    return nullptr;
  }
  rec->Instance = form;
  return form;
}

Integer OpenIDEForm(const AnsiString& Name, TObject* Object, TObject* FilesLibrary, const AnsiString& ItemName,
                    Integer Param) {
  TIDEFormClassRec* rec = Registry() ? Registry()->FindName(Name) : nullptr;
  if (!rec) return -1;
  // Done before the lookup, so that a hidden window still bound to an object is freed and not
  // picked up again.
  FreeHiddenObjectEditors();
  TCommonIDEForm* form = rec->Fixed ? rec->Instance : GetIDEForm(Name, Object);
  if (!form) return -1;
  // A visible window is not moved; the main form is the exception, as it may already be showing
  // before its layout is read.
  if (!form->Visible() || Application->MainForm() == form) form->LoadLayout(GetIDESettingsIni(), rec);
  Integer result = form->EditObject(Object, FilesLibrary, ItemName, Param);
  // EditObject may have closed or even freed the window, so its presence is checked before it is
  // touched.
  if (OnScreen(form) && form->Visible()) form->SetFocus();
  return result;
}

TCommonIDEForm* FindIDEForm(const AnsiString& Name, TObject* Object) {
  TIDEFormClassRec* rec = Registry() ? Registry()->FindName(Name) : nullptr;
  if (!rec) return nullptr;
  // Unlike GetIDEForm this never creates a window, so nil is a normal answer.
  if (rec->Fixed || !rec->PerObject) return rec->Instance;
  return BoundForm(rec->FormClass, Object);
}

bool IsIDEFormVisible(const AnsiString& Name, TObject* Object) {
  TCommonIDEForm* f = FindIDEForm(Name, Object);
  return f && f->Visible();
}

TIDEFormClassRec* FindIDEFormClassRec(TClass FormClass) {
  TIDEFormsClassesList* list = Registry().get();
  for (Integer i = 0; list && i < list->Count(); ++i)
    if (list->Items(i)->FormClass == FormClass) return list->Items(i);
  return nullptr;
}

void CloseToolForms() {
  TIDEFormsClassesList* list = Registry().get();
  for (Integer i = 0; list && i < list->Count(); ++i) {
    TIDEFormClassRec* rec = list->Items(i);
    if (!rec->ToolWindow || !rec->Instance || !rec->Instance->Visible()) continue;
    // Read before closing. With several tool windows open, the last one in registration order
    // decides the shared position.
    ToolPos() = TPoint{rec->Instance->Left(), rec->Instance->Top()};
    rec->Instance->Close();
  }
}

void SaveIDELayout(const AnsiString& FileName) {
  InitIDEFormsRegistry();
  TSuperMemINI* ini = GetIDESettingsIni();
  ini->WriteInteger("General", "ToolsFormsX", ToolPos().X);
  ini->WriteInteger("General", "ToolsFormsY", ToolPos().Y);
  TIDEFormsClassesList* list = Registry().get();
  // Records without a window are skipped, so their earlier values in the settings stay.
  for (Integer i = 0; i < list->Count(); ++i)
    if (TCommonIDEForm* f = list->Items(i)->Instance) f->SaveLayout(ini, list->Items(i));
  ini->SaveToFile(FileName);
}

void LoadIDELayout(const AnsiString& FileName) {
  InitIDEFormsRegistry();
  TSuperMemINI* ini = GetIDESettingsIni();
  ini->LoadFromFile(FileName);
  ToolPos() = TPoint{ini->ReadInteger("General", "ToolsFormsX", 0), ini->ReadInteger("General", "ToolsFormsY", 0)};
  TIDEFormsClassesList* list = Registry().get();
  for (Integer i = 0; i < list->Count(); ++i) {
    TIDEFormClassRec* rec = list->Items(i);
    // Only notes which windows were open; ReopenIDEForms acts on it and so has to run afterwards.
    // Tool windows are left out because no visibility is saved for them.
    if (!rec->ToolWindow) rec->WasVisible = ini->ReadBool(rec->Name, "Visible", false);
  }
}

void ReopenIDEForms() {
  TIDEFormsClassesList* list = Registry().get();
  for (Integer i = 0; list && i < list->Count(); ++i) {
    TIDEFormClassRec* rec = list->Items(i);
    if (!rec->ToolWindow && (rec->WasVisible || rec->Fixed)) OpenIDEForm(rec->Name, nullptr, nullptr, "", -1);
  }
}

void FreeHiddenObjectEditors() {
  std::vector<TCommonIDEForm*> forms = ScreenIDEForms();
  // Hidden windows with no bound object are kept for reuse.
  for (auto it = forms.rbegin(); it != forms.rend(); ++it)
    if (!(*it)->Visible() && (*it)->EditedCollection) delete *it;
}

void CloseIDEEditors() {
  for (TCommonIDEForm* f : ScreenIDEForms()) {
    // Closing one editor may free others in the copied list, so each is looked up again before
    // use.
    if (!OnScreen(f) || !f->Visible()) continue;
    if (f->IDEFormType() == CFTEditor) f->Close();
    else if (f->IDEFormType() == CFTMultiEditor) f->ResetEditor();
  }
}

TIDEMSGRec MakeIDEMsgRec(TObject* Sender, TObject* Collection, Integer Code, Integer Index, const AnsiString& Text) {
  TIDEMSGRec rec;
  rec.Sender = Sender;
  rec.Collection = Collection;
  rec.Code = Code;
  rec.Text = Text;
  rec.Index = Index;
  return rec;
}

void BroadcastCollectionChange(TObject* Sender, TObject* Collection, Integer Code, Integer Index,
                               const AnsiString& Text) {
  // Marks the project as changed even when no window is listening.
  ProjectModified = true;
  MsgRec() = MakeIDEMsgRec(Sender, Collection, Code, Index, Text);
  for (TCommonIDEForm* f : ScreenIDEForms()) {
    if (!OnScreen(f) || !f->Visible()) continue;
    if (f->IDEFormType() == CFTEditor || f->IDEFormType() == CFTTool) f->CollectionChanged(MsgRec());
  }
  TInspectorHook& hook = Inspector();
  // The inspector that reported the change is not asked to read its values again, nor is one whose
  // window is hidden.
  if (hook.inspector && hook.inspector != Sender && hook.reread) {
    TCustomForm* owner = FindOwnerForm(hook.inspector);
    if (owner && owner->Visible()) hook.reread();
  }
}

TCustomForm* FindOwnerForm(TComponent* Control) {
  if (!Control) return nullptr;
  if (auto* f = dynamic_cast<TCustomForm*>(Control)) return f;
  // Climbs the Owner chain, not the visual parents, so a control without an owning form gives nil.
  for (TComponent* o = Control->Owner(); o; o = o->Owner())
    if (auto* f = dynamic_cast<TCustomForm*>(o)) return f;
  return nullptr;
}

TPoint ToolFormsPosition() { return ToolPos(); }
void SetToolFormsPosition(const TPoint& p) { ToolPos() = p; }

void SetCurrentInspector(TControl* Control, std::function<void()> Reread) {
  // The control is not owned and nothing here notices its destruction, so it must be replaced or
  // set to nil before it is freed; the next broadcast would otherwise use it.
  Inspector() = TInspectorHook{Control, std::move(Reread)};
}

TControl* CurrentInspector() { return Inspector().inspector; }
