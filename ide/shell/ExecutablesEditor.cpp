/*
 * Runs the wizard that turns the current project into a program for MS Windows: the bytes of a
 * player program with the saved project appended. Picking a tree node goes through
 * TreeView11Change to SelectTarget, which reloads the fields and sets up the pages for that kind.
 * A build stores the fields, marks the project's target, joins player and project in memory and
 * writes the result, whose path is kept in LastBuildFile for the run, delete, copy and move
 * actions. The base class holds the window and these steps, while the Terrova class supplies the
 * project, the player's name and the header data. The services at the end replace files through a
 * temporary one and start programs detached from this process.
 */
#include "ExecutablesEditor.h"

#include <fcntl.h>
#include <linux/close_range.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QFileDialog>
#include <atomic>
#include <filesystem>

#include "ActnList.h"
#include "ComCtrls.h"
#include "ComCtrlsPages.h"
#include "Dialogs.h"
#include "ExtCtrls.h"
#include "Graphics.h"
#include "ProgramSettings.h"
#include "ReplaceFaults.h"
#include "RessourceStore.h"
#include "RtlConsts.h"
#include "SGISProjectFile.h"
#include "SQJFullScreenStore.h"
#include "ScenarioTrust.h"
#include "ScopeGuard.h"
#include "Spin.h"
#include "StdCtrls.h"
#include "SysUtilsOS.h"

// Thrown when a built file cannot be started; the text comes from RunnerErrorText or from the
// system's error.
TR_CLASS_IMPL(ExRunnerError) {}
TR_CLASS_IMPL(TBaseExecutablesEditor) {}
TR_CLASS_IMPL(TTerrovaExecutablesEditor) {}

namespace {

// What sets one kind of output apart from the others. The rows of kKinds are looked up by the kind
// number itself.
struct TKindRec {
  const char* Caption;  // of the tree node
  Integer Flag;         // in KindFlags
  const char* Extension;
  // Put into the name field when the kind is picked, and again by Build if the field was left
  // empty.
  const char* DefaultName;
  Integer Picture;  // packed item of the store
};
// The row order must match the ek constants, and also the looks table in SelectTarget, which is
// indexed the same way. Each flag is a bit of its own, so a set of kinds is their sum: 1 + 4
// offers Executable and Presentation.
const TKindRec kKinds[4] = {
    {"Executable", 1, ".exe", "NoName", 0},
    {"ScreenSaver", 2, ".scr", "NoName", 1},
    {"Presentation", 4, ".exe", "Presentation", 2},
    {"ORVO", 8, ".exe", "ORVO", 0},
};
// The tree's order of the kinds under the root.
const Integer kTreeOrder[4] = {ekExecutable, ekOrvo, ekScreenSaver, ekPresentation};

// Guards the four-element tables and KindNodes against a kind number outside 0 to 3.
bool IsKind(Integer kind) { return kind >= 0 && kind < 4; }

// One chooser shared by all wizards, created on first use. While it is empty, ChooseFolder falls
// back to the Qt dialog.
terrova::ide::TFolderChooser& Chooser() {
  static terrova::ide::TFolderChooser chooser;
  return chooser;
}

// Returns false and leaves chosen untouched when nobody is there to answer, when the application
// object is not a QApplication (a widget dialog needs one), or when the dialog is cancelled, which
// Qt reports as an empty path.
bool QtFolderDialog(const AnsiString& start, AnsiString& chosen) {
  if (!DialogService().HasPerson() || !qobject_cast<QApplication*>(QCoreApplication::instance())) return false;
  QString dir = QFileDialog::getExistingDirectory(nullptr, QString(), QString::fromStdString(start));
  if (dir.isEmpty()) return false;
  chosen = dir.toStdString();
  return true;
}

// A wizard picture: a screen on a desk in the kind's colours, as a Windows bitmap.
AnsiString WizardPicture(TColor back, TColor screen, const AnsiString& text) {
  TBitmap bmp;
  bmp.SetPixelFormat(pf24bit);
  bmp.SetSize(150, 170);
  TCanvas* c = bmp.Canvas();
  c->Brush()->SetColor(back);
  c->FillRect(Rect(0, 0, 150, 170));
  c->Pen()->SetColor(clBlack);
  c->Brush()->SetColor(clSilver);
  c->Rectangle(20, 30, 130, 110);
  c->Brush()->SetColor(screen);
  // Drawn 8 pixels inside the left, top and right edges of the silver case, which leaves a frame
  // around the screen.
  c->Rectangle(28, 38, 122, 100);
  c->Brush()->SetColor(clSilver);
  c->Rectangle(60, 110, 90, 122);
  c->Rectangle(40, 122, 110, 130);
  // A clear brush lets the screen colour show behind the letters instead of a filled text box.
  c->Brush()->SetStyle(bsClear);
  c->Font()->SetColor(clWhite);
  // Centred on x = 75, half of the 150 pixel width: a text 40 pixels wide starts at 55.
  c->TextOut(75 - c->TextWidth(text) / 2, 62, text);
  TMemoryStream s;
  bmp.SaveToStream(&s);
  return AnsiString(static_cast<const char*>(s.Memory()), size_t(s.GetSize()));
}

// Appends the picture to the store, so the order of the calls decides the index by which it is
// found later.
void AddPicture(TRessourceStore* store, const char* name, const AnsiString& bytes) {
  TPackedItem* item = store->Items()->Add();
  item->SetName(name);
  // SelectTarget feeds the item's raw stream straight into a bitmap, so the bytes have to be
  // stored as they are.
  item->SetStoreMode(smStore);
  TMemoryStream s;
  s.WriteBuffer(bytes.data(), LongInt(bytes.size()));
  item->LoadFromStream(&s);
}

TProjectFileHeader& Header() { return ProjectFileHeader; }

// The kind's project setter.
void SetProjectTarget(TGISProject* project, Integer kind) {
  switch (kind) {
    case ekExecutable: project->SetTargetPlayer(); break;
    case ekScreenSaver: project->SetTargetScreenSaver(); break;
    case ekPresentation: project->SetTargetPresentation(); break;
    case ekOrvo: project->SetTargetOrvo(); break;
    default: break;
  }
}

// Joins the folder with the bare file name: "/out/Demo.exe" and "/copies" give "/copies/Demo.exe".
AnsiString InFolder(const AnsiString& folder, const AnsiString& name) {
  return IncludeTrailingPathDelimiter(folder) + ExtractFileName(name);
}

// The copy of a program file in a folder (the same file: nothing to do).
void CopyProgramFile(const AnsiString& from, const AnsiString& to) {
  // The error code form does not throw when the target does not exist yet; it answers false and
  // the copy goes on.
  std::error_code ec;
  if (std::filesystem::equivalent(from.c_str(), to.c_str(), ec)) return;
  terrova::ide::WriteProgramFile(to, terrova::ReadFileBytes(from));
}

// Tries a rename first, which needs no copying, and falls back to copy and delete only when the
// two paths lie on different file systems (EXDEV).
void MoveProgramFile(const AnsiString& from, const AnsiString& to) {
  std::error_code ec;
  if (std::filesystem::equivalent(from.c_str(), to.c_str(), ec)) return;
  if (::rename(from.c_str(), to.c_str()) == 0) return;
  if (errno != EXDEV) throw EFCreateError(Format(RtlConsts::SFCreateError, to, terrova::OSErrorText(errno)));
  CopyProgramFile(from, to);  // another file system: a copy, then the original goes
  // Reached only after the copy succeeded, since CopyProgramFile throws on failure and so leaves
  // the original in place. If the original cannot be removed, both files remain and the caller
  // gets the error.
  if (::unlink(from.c_str()) != 0)
    throw EFCreateError(Format(RtlConsts::SFCreateError, to, terrova::OSErrorText(errno)));
}

}  // namespace

// ---- the wizard window --------------------------------------------------------------------------
TBaseExecutablesEditor::TBaseExecutablesEditor(TComponent* AOwner) : TCommonIDEForm(AOwner) {
  SetName("BaseExecutablesEditor");
  SetCaption("Executable Wizard");
  SetHelpContext(20204);
  SetBorderStyle(bsToolWindow);
  SetClientWidth(640);
  SetClientHeight(372);

  auto label = [this](TWinControl* parent, const char* caption, Integer x, Integer y) {
    auto* l = new TLabel(this);
    l->SetParent(parent);
    l->SetBounds(x, y, 120, 16);
    l->SetCaption(caption);
    return l;
  };
  auto edit = [this](TWinControl* parent, const char* name, Integer x, Integer y, Integer w) {
    auto* e = new TEdit(this);
    e->SetName(name);
    e->SetParent(parent);
    e->SetBounds(x, y, w, 21);
    e->SetText("");
    return e;
  };
  auto box = [this](TWinControl* parent, const char* name, const char* caption, Integer x, Integer y, Integer w) {
    auto* b = new TCheckBox(this);
    b->SetName(name);
    b->SetParent(parent);
    b->SetBounds(x, y, w, 17);
    b->SetCaption(caption);
    return b;
  };

  StatusBar1 = new TStatusBar(this);
  StatusBar1->SetName("StatusBar1");
  StatusBar1->SetParent(this);
  StatusBar1->SetAlign(alBottom);
  // SetStatus writes the simple text, which shows only in this mode.
  StatusBar1->SetSimplePanel(true);

  TreeView11 = new TTreeView(this);
  TreeView11->SetName("TreeView11");
  TreeView11->SetParent(this);
  TreeView11->SetBounds(8, 8, 160, 130);
  TreeView11->SetReadOnly(true);
  TreeView11->SetHideSelection(false);
  // Selecting a node is what picks the target kind, also when PrepareWizard selects it from code.
  TreeView11->OnChange = MakeMethod<&TBaseExecutablesEditor::TreeView11Change>(this);

  Image1 = new TImage(this);
  Image1->SetName("Image1");
  Image1->SetParent(this);
  Image1->SetBounds(13, 146, 150, 170);
  Image1->SetCenter(true);

  PageControl1 = new TPageControl(this);
  PageControl1->SetName("PageControl1");
  PageControl1->SetParent(this);
  PageControl1->SetBounds(176, 8, 456, 264);
  auto page = [this](const char* name, const char* caption) {
    auto* p = new TTabSheet(this);
    p->SetName(name);
    p->SetCaption(caption);
    p->SetPageControl(PageControl1);
    return p;
  };
  TabGeneral = page("TabGeneral", "General");
  TabDescription = page("TabDescription", "Description");
  TabFullScreen = page("TabFullScreen", "Full Screen Options");

  cdirectory = edit(TabGeneral, "cdirectory", 8, 12, 396);
  FolderButton = new TButton(this);
  FolderButton->SetName("FolderButton");
  FolderButton->SetParent(TabGeneral);
  FolderButton->SetBounds(408, 11, 28, 23);
  FolderButton->SetCaption("...");
  FolderButton->OnClick = MakeMethod<&TBaseExecutablesEditor::FolderButtonClick>(this);
  cOutFileText = label(TabGeneral, "Execulable file name:", 8, 46);
  cOutFileText->SetName("cOutFileText");
  cOutFileText->SetWidth(160);
  ExeNameEdit = edit(TabGeneral, "ExeNameEdit", 170, 43, 266);
  label(TabGeneral, "Main window Title :", 8, 76);
  TitleEdit = edit(TabGeneral, "TitleEdit", 170, 73, 266);
  // StoreProjectInfo cuts the title and the author at the same 100 characters, so the limits have
  // to change together.
  TitleEdit->SetMaxLength(100);
  label(TabGeneral, "Author :", 8, 106);
  AuthorEdit = edit(TabGeneral, "AuthorEdit", 170, 103, 266);
  AuthorEdit->SetMaxLength(100);
  label(TabGeneral, "Version :", 8, 136);
  VersionEdit = new TSpinEdit(this);
  VersionEdit->SetName("VersionEdit");
  VersionEdit->SetParent(TabGeneral);
  VersionEdit->SetBounds(170, 133, 90, 21);
  VersionEdit->SetMaxValue(INT32_MAX);
  BuildWithLabel = label(TabGeneral, "Build with Version:", 8, 166);
  BuildWithVersion = label(TabGeneral, "", 170, 166);
  BuildWithVersion->SetName("BuildWithVersion");
  SaveToSystemBox =
      box(TabGeneral, "SaveToSystemBox", "Save ScreenSaver to Windows ScreenSavers Directory", 8, 196, 420);

  DescriptionMemo = new TMemo(this);
  DescriptionMemo->SetName("DescriptionMemo");
  DescriptionMemo->SetParent(TabDescription);
  DescriptionMemo->SetAlign(alClient);
  DescriptionMemo->SetHint("Max 255 Letters");
  DescriptionMemo->SetShowHint(true);
  // The same 255 is used by StoreProjectInfo, and it is the longest text a short string with a
  // one-byte length can hold.
  DescriptionMemo->SetMaxLength(255);
  DescriptionMemo->SetScrollBars(ssVertical);

  HideTaskBarBox = box(TabFullScreen, "HideTaskBarBox", "HideTaskBar", 8, 12, 200);
  StayOnTopBox = box(TabFullScreen, "StayOnTopBox", "StayOnTop", 8, 36, 200);
  for (TCheckBox* b : {HideTaskBarBox, StayOnTopBox})
    b->OnClick = MakeMethod<&TBaseExecutablesEditor::FullScreenBoxClick>(this);
  // There are no settings to show yet, so this hides both boxes and leaves their click handler
  // without a store to write to.
  ShowFullScreenStore(nullptr);

  ActionList1 = new TActionList(this);
  ActionList1->SetName("ActionList1");
  // Makes an action and the button that shows it. The button follows the action's caption and
  // enabled state, so UpdateFileActions only has to touch the actions.
  auto action = [this](const char* name, const char* caption, TNotifyEvent run, Integer x, Integer y) {
    auto* a = new TAction(this);
    a->SetName(name);
    a->SetCaption(caption);
    a->SetActionList(ActionList1);
    a->OnExecute = run;
    auto* b = new TButton(this);
    b->SetParent(this);
    b->SetBounds(x, y, 148, 25);
    b->SetAction(a);
    return a;
  };
  ActionBuild =
      action("ActionBuild", "Build new file", MakeMethod<&TBaseExecutablesEditor::ActionBuildExecute>(this), 176, 280);
  ActionRun =
      action("ActionRun", "Run last Build file", MakeMethod<&TBaseExecutablesEditor::ActionRunExecute>(this), 330, 280);
  ActionExit = action("ActionExit", "Exit", MakeMethod<&TBaseExecutablesEditor::ActionExitExecute>(this), 484, 280);
  ActionDelete = action("ActionDelete", "Delete last Build file",
                        MakeMethod<&TBaseExecutablesEditor::ActionDeleteExecute>(this), 176, 310);
  ActionCopy = action("ActionCopy", "Copy last Build file",
                      MakeMethod<&TBaseExecutablesEditor::ActionCopyExecute>(this), 330, 310);
  ActionMove = action("ActionMove", "Move last Build file",
                      MakeMethod<&TBaseExecutablesEditor::ActionMoveExecute>(this), 484, 310);

  RessourceStore1 = new TRessourceStore(this);
  RessourceStore1->SetName("RessourceStore1");
  // The three pictures must be added in this order: the Picture numbers in kKinds are positions in
  // the store (0 Program, 1 Saver, 2 Show), and the item names play no part in finding them.
  AddPicture(RessourceStore1, "Image4.bmp", WizardPicture(TColor(0x804000), TColor(0xC08000), "Program"));
  AddPicture(RessourceStore1, "Image5.bmp", WizardPicture(TColor(0x404040), TColor(0x000000), "Saver"));
  AddPicture(RessourceStore1, "Image3.bmp", WizardPicture(TColor(0x206020), TColor(0x40A040), "Show"));
  // Nothing has been built yet, so the run, delete, copy and move actions start disabled.
  UpdateFileActions();
}

TBaseExecutablesEditor::~TBaseExecutablesEditor() = default;

// The low byte of Param chooses the kind shown first: 2 asks for kind 2, while -1 becomes 255,
// which is no kind and leaves the executable selected. The result is the inherited one, taken
// before the wizard opens.
Integer TBaseExecutablesEditor::EditObject(TObject* Object, TObject* FilesLibrary, const AnsiString& ItemName,
                                           Integer Param) {
  Integer result = TCommonIDEForm::EditObject(Object, FilesLibrary, ItemName, Param);
  ShowWizard(Byte(Param));
  return result;
}

// Returns when the modal window is closed. A derived class must set PlayerFileName, KindFlags and
// FullScreenStore before calling this, because filling the tree already selects a target and uses
// them.
void TBaseExecutablesEditor::ShowWizard(Byte Kind) {
  PrepareWizard(Kind);
  ShowModal();
}

// Rebuilds the tree for the kinds allowed by KindFlags and selects the starting one. BaseDir, set
// here, is where Build looks for the player and the folder it falls back to.
void TBaseExecutablesEditor::PrepareWizard(Byte Kind) {
  BaseDir = IncludeTrailingPathDelimiter(terrova::SettingsProgramDir());
  TTreeNodes* nodes = TreeView11->Items();
  // Dropped before the nodes are cleared, so the selection does not rest on a node that is about
  // to go. The change handler ignores a null node.
  TreeView11->SetSelected(nullptr);
  nodes->Clear();
  RootNode = nodes->Add(nullptr, "For MS Windows");
  // A kind that is not offered gets a null entry, which also overwrites the pointer to its node
  // from the previous run.
  for (Integer kind : kTreeOrder)
    KindNodes[kind] = (KindFlags & kKinds[kind].Flag) ? nodes->AddChild(RootNode, kKinds[kind].Caption) : nullptr;
  RootNode->SetExpanded(true);
  // The executable is selected first so that a target is set up even if Kind is not valid. A valid
  // kind that is not offered then moves the selection to the root, which changes no target.
  TreeView11->SetSelected(NodeOfKind(ekExecutable));
  if (IsKind(Kind)) TreeView11->SetSelected(NodeOfKind(Kind));
}

// Falls back to the root for an invalid kind or one without a node, so the result can be selected
// without a check once the tree is filled.
TTreeNode* TBaseExecutablesEditor::NodeOfKind(Integer Kind) const {
  return IsKind(Kind) && KindNodes[Kind] ? KindNodes[Kind] : RootNode;
}

// The root matches no entry, so clicking it keeps the current target. The test of Node matters
// because kinds that are not offered have null entries, which a null node would otherwise match.
void TBaseExecutablesEditor::TreeView11Change(TObject*, TTreeNode* Node) {
  for (Integer kind = 0; kind < 4; ++kind)
    if (Node && Node == KindNodes[kind]) SelectTarget(kind);
}

// The base class has no project data to load; it only hides the full-screen boxes. SelectTarget
// shows them again for a presentation.
void TBaseExecutablesEditor::LoadProjectInfo() { ShowFullScreenStore(nullptr); }

// Sets up the wizard for one kind. The fields are loaded first and adjusted to the kind
// afterwards, so the later steps can override what LoadProjectInfo put there.
void TBaseExecutablesEditor::SelectTarget(Integer Kind) {
  if (!IsKind(Kind)) return;
  TargetKind = Kind;
  LoadProjectInfo();
  // The last built file belonged to the previous choice; forgetting it disables its actions in
  // UpdateFileActions below.
  LastBuildFile.clear();
  SetStatus("");
  UpdateFileActions();

  TPackedItem* picture = RessourceStore1->Items()->Items(kKinds[Kind].Picture);
  Image1->Picture()->Bitmap()->LoadFromStream(picture->GetRawStream());

  struct TLook {
    bool Page, Box;
    const char* Label;
    const char* Status;
  };
  // Indexed by kind like kKinds: whether the full-screen page and the box for the screen saver
  // folder are visible, then the label and the status text.
  static const TLook looks[4] = {
      {false, false, "Execulable file name:", "Ready to Build Ms Windows Executable"},
      {false, true, "ScreenSaver file name:", "Ready to Build Ms Windows ScreenSaver"},
      {true, false, "Presentation file name:", "Ready to Create Ms Windows Presentation"},
      {false, false, "ORVO Execulable file name:", "Ready to Build Ms Windows ORVO"},
  };
  const TLook& look = looks[Kind];
  TabFullScreen->SetTabVisible(look.Page);
  SaveToSystemBox->SetVisible(look.Box);
  cOutFileText->SetCaption(look.Label);
  ExeNameEdit->SetText(kKinds[Kind].DefaultName);
  // Has to follow LoadProjectInfo, which would replace this title with the one from the header.
  if (Kind == ekOrvo) TitleEdit->SetText("ORVO");
  if (Kind == ekPresentation && FullScreenStore) ShowFullScreenStore(FullScreenStore);
  SetStatus(look.Status);
}

// Shows the settings in the boxes and connects the boxes to them; null hides and disconnects them.
void TBaseExecutablesEditor::ShowFullScreenStore(TQJFullScreenStore* Store) {
  fShown = nullptr;  // the boxes' clicks write back only once both show the settings
  HideTaskBarBox->SetVisible(Store != nullptr);
  StayOnTopBox->SetVisible(Store != nullptr);
  if (!Store) return;
  // Setting a box can fire its click handler, which writes both boxes. With StayOnTop true in the
  // store and its box still unticked, a connected store would get false here before the next line
  // reads it.
  HideTaskBarBox->SetChecked(Store->HideTaskBar());
  StayOnTopBox->SetChecked(Store->StayOnTop());
  fShown = Store;
}

void TBaseExecutablesEditor::FullScreenBoxClick(TObject*) {
  if (!fShown) return;
  fShown->SetHideTaskBar(HideTaskBarBox->Checked());
  fShown->SetStayOnTop(StayOnTopBox->Checked());
}

void TBaseExecutablesEditor::SetStatus(const AnsiString& text) { StatusBar1->SetSimpleText(text); }

// ---- the build ----------------------------------------------------------------------------------
void TBaseExecutablesEditor::BuildNewFile() {
  // Must come before Build, because the project saved into the new file takes its title, author,
  // description and version from what is stored here.
  StoreProjectInfo();
  // Build has already reported a missing player, so the status and the last built file stay as
  // they were.
  if (!Build(TargetKind)) return;
  SetStatus("Build File: " + LastBuildFile);
  UpdateFileActions();
}

// The kind is tested along with the box because the box is merely hidden for other kinds and may
// still be ticked. Presentation "Show" in "/out" gives "/out/Show.exe"; a screen saver goes to the
// savers folder only with the tick.
AnsiString TBaseExecutablesEditor::OutputFileName(Integer Kind) {
  if (Kind == ekScreenSaver && SaveToSystemBox->Checked())
    return IncludeTrailingPathDelimiter(terrova::ide::ScreenSaversFolder()) + ExeNameEdit->Text() + ".scr";
  return IncludeTrailingPathDelimiter(cdirectory->Text()) + ExeNameEdit->Text() + kKinds[Kind].Extension;
}

// Puts the whole new program together in memory before writing, so a failure while loading or
// appending leaves the output file untouched. Returns false for an invalid kind or a missing
// player; file errors are thrown.
bool TBaseExecutablesEditor::Build(Integer Kind) {
  if (!IsKind(Kind)) return false;
  const AnsiString player = BaseDir + PlayerFileName;
  // A folder that does not exist is replaced by the program's own, and the field shows the change.
  if (!DirectoryExists(cdirectory->Text())) cdirectory->SetText(BaseDir);
  if (ExeNameEdit->Text().empty()) ExeNameEdit->SetText(kKinds[Kind].DefaultName);
  if (!FileExists(player)) {
    MessageDlg("File " + player + " Not Found", mtError, TMsgDlgButtons{mbOK}, 0);
    return false;
  }
  // Marks the project before it is saved, so the appended copy is saved with the chosen target.
  SetTarget(Kind);
  TMemoryStream image;
  image.LoadFromFile(player);
  // The project must begin right behind the player's last byte: after a player of 1000 bytes it
  // starts at offset 1000. Writing from any earlier position would overwrite the player.
  image.Seek(0, soEnd);
  AppendProject(&image);
  const AnsiString output = OutputFileName(Kind);
  // The savers folder may not exist yet, whereas the folder in the field was checked above.
  if (Kind == ekScreenSaver && SaveToSystemBox->Checked()) ForceDirectories(ExtractFileDir(output));
  terrova::ide::WriteProgramFile(output,
                                 std::string_view(static_cast<const char*>(image.Memory()), size_t(image.GetSize())));
  // Set only after the write succeeded; if it throws, the previous built file stays the last one.
  LastBuildFile = output;
  return true;
}

// ---- the last built file ------------------------------------------------------------------------
bool TBaseExecutablesEditor::LastBuildFileExists() const { return !LastBuildFile.empty() && FileExists(LastBuildFile); }

// Asks the disk each time, so a file deleted or moved outside the wizard disables its actions at
// the next call.
void TBaseExecutablesEditor::UpdateFileActions() {
  bool there = LastBuildFileExists();
  for (TAction* a : {ActionRun, ActionDelete, ActionCopy, ActionMove}) a->SetEnabled(there);
}

// If the file has gone since the actions were enabled, this only brings their state up to date, as
// the other file actions do too.
void TBaseExecutablesEditor::RunLastBuildFile() {
  if (!LastBuildFileExists()) return UpdateFileActions();
  // The built file is a program of its own: it is the program the file is opened with.
  const AnsiString file = ExpandFileName(LastBuildFile);
  // A file without execute permission is reported like one that no program is associated with.
  if (::access(file.c_str(), X_OK) != 0) throw ExRunnerError(terrova::ide::RunnerErrorText(31));
  std::vector<AnsiString> args;
  AnsiString ext = UpperCase(ExtractFileExt(file));
  // An .exe, .bat or .com starts without arguments, in any letter case. Another extension gets the
  // file's own path as its argument, so "/out/Saver.scr" runs with "/out/Saver.scr".
  if (ext != ".EXE" && ext != ".BAT" && ext != ".COM") args.push_back(file);
  fLastRunProcess = terrova::ide::StartDetached(file, args, ExtractFileDir(file));
}

void TBaseExecutablesEditor::DeleteLastBuildFile() {
  if (!LastBuildFileExists()) return UpdateFileActions();
  if (!DeleteFile(LastBuildFile))
    throw EInOutError(Format("Cannot delete file \"%s\". %s", LastBuildFile, terrova::OSErrorText(errno)));
  SetStatus("");
  // LastBuildFile keeps its path, but the file is no longer found, so the four actions are
  // disabled.
  UpdateFileActions();
}

void TBaseExecutablesEditor::MoveLastBuildFile() {
  if (!LastBuildFileExists()) return UpdateFileActions();
  AnsiString folder;
  bool chosen = ChooseFolder(ExtractFileDir(LastBuildFile), folder);
  if (chosen) {
    AnsiString to = InFolder(folder, LastBuildFile);
    // Throws on failure, before LastBuildFile is changed, so the wizard still points at the old
    // place.
    MoveProgramFile(LastBuildFile, to);
    LastBuildFile = to;
    SetStatus("Build File: " + to);
  }
  BringToFront();
}

// LastBuildFile stays with the original; the copy is not followed by the later actions.
void TBaseExecutablesEditor::CopyLastBuildFile() {
  if (!LastBuildFileExists()) return UpdateFileActions();
  AnsiString folder;
  if (ChooseFolder(ExtractFileDir(LastBuildFile), folder))
    CopyProgramFile(LastBuildFile, InFolder(folder, LastBuildFile));
  BringToFront();
}

void TBaseExecutablesEditor::ChooseOutputFolder() {
  AnsiString folder;
  if (ChooseFolder(cdirectory->Text(), folder)) cdirectory->SetText(folder);
  BringToFront();
}

// An installed chooser takes the place of the Qt dialog. On false the callers leave their folder
// as it was.
bool TBaseExecutablesEditor::ChooseFolder(const AnsiString& start, AnsiString& chosen) {
  return Chooser() ? Chooser()(start, chosen) : QtFolderDialog(start, chosen);
}

void TBaseExecutablesEditor::ActionExitExecute(TObject*) { SetModalResult(mrCancel); }
void TBaseExecutablesEditor::ActionBuildExecute(TObject*) { BuildNewFile(); }
void TBaseExecutablesEditor::ActionRunExecute(TObject*) { RunLastBuildFile(); }
void TBaseExecutablesEditor::ActionDeleteExecute(TObject*) { DeleteLastBuildFile(); }
void TBaseExecutablesEditor::ActionCopyExecute(TObject*) { CopyLastBuildFile(); }
void TBaseExecutablesEditor::ActionMoveExecute(TObject*) { MoveLastBuildFile(); }
void TBaseExecutablesEditor::FolderButtonClick(TObject*) { ChooseOutputFolder(); }

// ---- the Terrova wizard -------------------------------------------------------------------------
TTerrovaExecutablesEditor::TTerrovaExecutablesEditor(TComponent* AOwner) : TBaseExecutablesEditor(AOwner) {
  SetName("TerrovaExecutablesEditor");
}

// Everything is set before the inherited call, which fills the tree from KindFlags and loads the
// fields through SelectTarget. Without a current project the store is null and the full-screen
// boxes stay hidden.
void TTerrovaExecutablesEditor::ShowWizard(Byte Kind) {
  PlayerFileName = terrova::ide::PlayerProgramName;
  TGISProject* project = CurrentGISProject();
  FullScreenStore = project ? project->FullScreenStore() : nullptr;
  // All four kinds: 1 + 2 + 4 + 8.
  KindFlags = 15;
  TBaseExecutablesEditor::ShowWizard(Kind);
}

// Writes at the stream's current position, which Build has moved to the end. Without a current
// project nothing is appended.
void TTerrovaExecutablesEditor::AppendProject(TStream* Stream) {
  if (TGISProject* project = CurrentGISProject(); project && Stream) project->SaveToStream(Stream);
}

void TTerrovaExecutablesEditor::SetTarget(Integer Kind) {
  if (TGISProject* project = CurrentGISProject()) SetProjectTarget(project, Kind);
}

// Writes the fields to the shared header and to the project, with the same shortened texts, so the
// two agree.
void TTerrovaExecutablesEditor::StoreProjectInfo() {
  TProjectFileHeader& h = Header();
  const AnsiString title = TitleEdit->Text().substr(0, 100);
  const AnsiString author = AuthorEdit->Text().substr(0, 100);
  const AnsiString description = DescriptionMemo->Text().substr(0, 255);
  terrova::SetShortString(h.ProjectTitle, sizeof h.ProjectTitle, title);
  terrova::SetShortString(h.Author, sizeof h.Author, author);
  terrova::SetShortString(h.Description, sizeof h.Description, description);
  h.ProjectVersion = VersionEdit->Value();
  // A save writes the header from the project's description: it carries the edits too.
  if (TGISProject* project = CurrentGISProject()) {
    TGProject* d = project->Project();
    d->SetaTitle(title);
    d->SetAuthor(author);
    d->SetDescription(description);
    d->SetVersion(h.ProjectVersion);
  }
}

// Runs each time a kind is selected, so text typed since the last build is replaced by the
// header's values and the folder by the one in the program settings.
void TTerrovaExecutablesEditor::LoadProjectInfo() {
  TBaseExecutablesEditor::LoadProjectInfo();
  // Resets the full-screen settings at each selection; for a presentation, SelectTarget then shows
  // what is left after the reset.
  if (FullScreenStore) FullScreenStore->Clear();
  const TProjectFileHeader& h = Header();
  TitleEdit->SetText(terrova::GetShortString(h.ProjectTitle, sizeof h.ProjectTitle));
  AuthorEdit->SetText(terrova::GetShortString(h.Author, sizeof h.Author));
  VersionEdit->SetValue(h.ProjectVersion);
  DescriptionMemo->SetText(terrova::GetShortString(h.Description, sizeof h.Description));
  BuildWithVersion->SetCaption(terrova::GetShortString(h.BuildWithVersion, sizeof h.BuildWithVersion));
  cdirectory->SetText(GetProgramSettings()->DirForExecutables);
}

// ---- the file and process services --------------------------------------------------------------
namespace terrova::ide {

// Returns the previous chooser so the caller can put it back later. An empty one brings back the
// Qt dialog.
TFolderChooser SetFolderChooser(TFolderChooser chooser) {
  TFolderChooser before = std::move(Chooser());
  Chooser() = std::move(chooser);
  return before;
}

AnsiString ScreenSaversFolder() { return IncludeTrailingPathDelimiter(terrova::UserDataFolder()) + "ScreenSavers/"; }

// Writes a temporary file beside the target and renames it over the target at the end. Until then
// the old file stays whole, and on an error the temporary file is removed and EFCreateError is
// thrown.
void WriteProgramFile(const AnsiString& fileName, std::string_view bytes) {
  auto fail = [&](int err) { throw EFCreateError(Format(RtlConsts::SFCreateError, fileName, OSErrorText(err))); };
  AnsiString target = fileName;
  struct stat st;
  // Follows a symbolic link to its file, because the rename would otherwise replace the link
  // itself. If the link leads nowhere, realpath returns null and the link's own path is used.
  if (::lstat(target.c_str(), &st) == 0 && S_ISLNK(st.st_mode))
    if (char* real = ::realpath(target.c_str(), nullptr)) {
      target = real;
      std::free(real);
    }
  // Refused here, before a temporary file is created, as a file cannot be renamed over a
  // directory.
  if (::stat(target.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) fail(EISDIR);
  static std::atomic<unsigned> counter{0};
  AnsiString temp;
  int fd = -1;
  // Another name is tried only when the last one was taken (EEXIST), up to 64 times. Any other
  // error ends the loop and is reported.
  for (int attempt = 0; attempt < 64 && fd < 0; ++attempt) {
    unsigned n = unsigned(::getpid()) * 2654435761u ^ (counter.fetch_add(1) * 40503u) ^ unsigned(::time(nullptr));
    AnsiString suffix(6, 'a');
    // Spells n in base 36, lowest digit first, padded with 'a': 37 gives "bbaaaa".
    for (char& ch : suffix) {
      ch = "abcdefghijklmnopqrstuvwxyz0123456789"[n % 36];
      n /= 36;
    }
    temp = target + ".tmp-" + suffix;
    // O_EXCL makes the open fail if the name exists, so no other file is ever written over. The
    // file is in the target's folder because a rename works only within one file system.
    fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0700);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) fail(errno);
  // Cleans up when a step below throws. The error number is passed to fail before this runs, so
  // close and unlink cannot change it.
  TScopeGuard discard([&] {
    ::close(fd);
    ::unlink(temp.c_str());
  });
  if (!WriteReplacement(fd, bytes.data(), bytes.size())) fail(errno);
  // Sets the final permissions regardless of the umask, including the execute bit that
  // RunLastBuildFile asks for. The sync comes before the rename so the new name does not appear
  // ahead of its data on disk.
  if (::fchmod(fd, 0755) != 0 || ::fsync(fd) != 0) fail(errno);
  // From here the descriptor is closed by hand; leaving the guard active would close it twice.
  discard.Dismiss();
  // The rename is skipped if close fails, since that can report a late write error. The error is
  // kept before unlink can overwrite errno.
  int err = ::close(fd) == 0 && ::rename(temp.c_str(), target.c_str()) == 0 ? 0 : errno;
  if (err) {
    ::unlink(temp.c_str());
    fail(err);
  }
}

// Texts for the start errors by number; an unlisted code gives an empty text.
AnsiString RunnerErrorText(Integer code) {
  switch (code) {
    case 0: return "The system is out of memory or resources";
    case 2: return "The specified file was not found";
    case 3: return "The specified path was not found";
    case 11: return "The .EXE file is invalid (non-Win32 .EXE or error in .EXE image)";
    case 31: return "There is no association for the specified file type";
    default: return "";
  }
}

// Starts the program through two forks and returns its process id, or throws ExRunnerError if it
// could not be started. The folder becomes its working directory.
pid_t StartDetached(const AnsiString& program, const std::vector<AnsiString>& args, const AnsiString& folder) {
  // Holds pointers into program and args, which outlive the call, and ends with the null that
  // execv needs. It is built before the fork so the child need not allocate memory.
  std::vector<char*> argv{const_cast<char*>(program.c_str())};
  for (const AnsiString& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  int pipeFds[2];
  // Close-on-exec is what signals success: when execv works, the new program's copy of the write
  // end closes and the reader sees the end of the pipe.
  if (::pipe2(pipeFds, O_CLOEXEC) != 0) throw ExRunnerError(OSErrorText(errno));
  // A child in a session of its own starts the program and ends at once, so
  // the program is nobody's child here. Through the pipe come tagged words:
  // the program's id (0), or the errno of the child's fork (1) or of the start (2).
  pid_t child = ::fork();
  if (child < 0) {
    int err = errno;
    ::close(pipeFds[0]);
    ::close(pipeFds[1]);
    throw ExRunnerError(OSErrorText(err));
  }
  if (child == 0) {
    ::close(pipeFds[0]);
    ::setsid();
    pid_t grandchild = ::fork();
    if (grandchild == 0) {
      int devnull = ::open("/dev/null", O_RDONLY);
      // The program reads an empty input instead of sharing this process's. Descriptors from 3 up
      // are then marked to close at exec rather than closed now, because the pipe is still needed
      // to report a failure.
      if (devnull >= 0) ::dup2(devnull, 0);
      ::close_range(3, ~0u, CLOSE_RANGE_CLOEXEC);
      int err = ::chdir(folder.c_str()) == 0 ? 0 : errno;
      if (!err) {
        ::execv(program.c_str(), argv.data());
        // execv returns only when it fails.
        err = errno;
      }
      int32_t msg[2] = {2, err};
      [[maybe_unused]] ssize_t n = ::write(pipeFds[1], msg, sizeof msg);
      ::_exit(127);
    }
    // The grandchild may report its failure before or after this message. Both are 8 bytes, short
    // enough for the pipe to keep each one whole.
    int32_t msg[2] = {grandchild < 0 ? 1 : 0, grandchild < 0 ? errno : grandchild};
    [[maybe_unused]] ssize_t n = ::write(pipeFds[1], msg, sizeof msg);
    ::_exit(0);
  }
  ::close(pipeFds[1]);
  ::waitpid(child, nullptr, 0);
  pid_t started = 0;
  int err = 0;
  // Reads until no writer is left, which is why this process closed its own write end first. For a
  // missing program the messages are the id and {2, ENOENT}, in either order; the error wins and
  // the id is not returned.
  for (int32_t msg[2]; ::read(pipeFds[0], msg, sizeof msg) == ssize_t(sizeof msg);) {
    if (msg[0] == 0) started = pid_t(msg[1]);
    else err = msg[1];
  }
  ::close(pipeFds[0]);
  // The child ended without sending anything, which is treated as a lack of resources.
  if (!err && started <= 0) err = EAGAIN;
  if (!err) return started;
  // Common errors get the fixed texts: ENOENT, for example, becomes code 2, "The specified file
  // was not found". The rest use the system's own text.
  switch (err) {
    case ENOMEM:
    case EAGAIN: throw ExRunnerError(RunnerErrorText(0));
    case ENOENT: throw ExRunnerError(RunnerErrorText(2));
    case ENOTDIR: throw ExRunnerError(RunnerErrorText(3));
    case ENOEXEC: throw ExRunnerError(RunnerErrorText(11));
    default: throw ExRunnerError(OSErrorText(err));
  }
}

}  // namespace terrova::ide

// Makes both editors known to the class registry, where they can be found by class name.
void InitExecutablesEditor() {
  RegisterClasses({TBaseExecutablesEditor::StaticClass(), TTerrovaExecutablesEditor::StaticClass()});
}
