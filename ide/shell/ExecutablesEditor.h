// The executables wizard: builds a standalone program from the open project
// (a copy of the player with the project image appended: a player, a screen
// saver, a presentation or an ORVO program), edits the project's description
// before, and runs, deletes, copies or moves the file built last.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string_view>
#include <vector>

#include "IDEForms.h"

class TActionList;
class TAction;
class TButton;
class TCheckBox;
class TEdit;
class TImage;
class TLabel;
class TMemo;
class TPageControl;
class TQJFullScreenStore;
class TRessourceStore;
class TSpinEdit;
class TStatusBar;
class TTabSheet;
class TTreeNode;
class TTreeView;

TR_EXCEPTION(ExRunnerError, Exception)

// The wizard's target kinds (the Param of EditObject).
enum : Integer { ekExecutable = 0, ekScreenSaver = 1, ekPresentation = 2, ekOrvo = 3 };

class TBaseExecutablesEditor : public TCommonIDEForm {
  TR_CLASS(TBaseExecutablesEditor, TCommonIDEForm)
  explicit TBaseExecutablesEditor(TComponent* AOwner);
  ~TBaseExecutablesEditor() override;

  // The base's, then ShowWizard with the kind taken as one byte.
  Integer EditObject(TObject* Object, TObject* FilesLibrary, const AnsiString& ItemName, Integer Param) override;

  // PrepareWizard, then the wizard shown modally.
  virtual void ShowWizard(Byte Kind);
  virtual void AppendProject(TStream* Stream) {}
  virtual void SetTarget(Integer Kind) {}
  virtual void StoreProjectInfo() {}
  virtual void LoadProjectInfo();

  // The program folder, the tree of the offered kinds and the kind's node selected.
  void PrepareWizard(Byte Kind);
  void SelectTarget(Integer Kind);
  // The tree node of a kind (the root for a kind not offered).
  TTreeNode* NodeOfKind(Integer Kind) const;
  // "Build new file": the project info stored, the file of TargetKind built.
  void BuildNewFile();
  // The build of a kind; false when the player program is missing (shown).
  bool Build(Integer Kind);
  // The name the build of a kind writes, from the edits.
  AnsiString OutputFileName(Integer Kind);
  bool LastBuildFileExists() const;
  void UpdateFileActions();
  void RunLastBuildFile();
  void DeleteLastBuildFile();
  void CopyLastBuildFile();
  void MoveLastBuildFile();
  void ChooseOutputFolder();
  // The process the last run started (0: none yet).
  pid_t LastRunProcess() const { return fLastRunProcess; }

  AnsiString LastBuildFile;
  Integer TargetKind = ekExecutable;
  AnsiString PlayerFileName;
  TQJFullScreenStore* FullScreenStore = nullptr;
  AnsiString BaseDir;
  Integer KindFlags = 0;
  TTreeNode* RootNode = nullptr;
  TTreeNode* KindNodes[4] = {};

  TTreeView* TreeView11;
  TImage* Image1;
  TPageControl* PageControl1;
  TTabSheet* TabGeneral;
  TTabSheet* TabDescription;
  TTabSheet* TabFullScreen;
  TEdit* cdirectory;
  TButton* FolderButton;
  TLabel* cOutFileText;
  TEdit* ExeNameEdit;
  TEdit* TitleEdit;
  TEdit* AuthorEdit;
  TSpinEdit* VersionEdit;
  TLabel* BuildWithLabel;
  TLabel* BuildWithVersion;
  TCheckBox* SaveToSystemBox;
  TMemo* DescriptionMemo;
  TCheckBox* HideTaskBarBox;
  TCheckBox* StayOnTopBox;
  TStatusBar* StatusBar1;
  TActionList* ActionList1;
  TAction* ActionExit;
  TAction* ActionBuild;
  TAction* ActionRun;
  TAction* ActionDelete;
  TAction* ActionCopy;
  TAction* ActionMove;
  TRessourceStore* RessourceStore1;

  void ActionExitExecute(TObject* Sender);
  void ActionBuildExecute(TObject* Sender);
  void ActionRunExecute(TObject* Sender);
  void ActionDeleteExecute(TObject* Sender);
  void ActionCopyExecute(TObject* Sender);
  void ActionMoveExecute(TObject* Sender);
  void FolderButtonClick(TObject* Sender);
  void TreeView11Change(TObject* Sender, TTreeNode* Node);
  void FullScreenBoxClick(TObject* Sender);

 protected:
  // The full-screen settings shown on their page (none: the page is empty).
  void ShowFullScreenStore(TQJFullScreenStore* Store);

 private:
  void SetStatus(const AnsiString& text);
  // The folder dialog starting at a folder; false when cancelled.
  bool ChooseFolder(const AnsiString& start, AnsiString& chosen);
  TQJFullScreenStore* fShown = nullptr;
  pid_t fLastRunProcess = 0;
};

class TTerrovaExecutablesEditor : public TBaseExecutablesEditor {
  TR_CLASS(TTerrovaExecutablesEditor, TBaseExecutablesEditor)
  explicit TTerrovaExecutablesEditor(TComponent* AOwner);

  void ShowWizard(Byte Kind) override;
  void AppendProject(TStream* Stream) override;
  void SetTarget(Integer Kind) override;
  void StoreProjectInfo() override;
  void LoadProjectInfo() override;
};

namespace terrova::ide {
// The player program's name in the program folder.
inline constexpr const char* PlayerProgramName = "TerrovaPlayer";

// The folder dialog of the wizard (tests put in their own; nil: the Qt
// dialog when a person answers, else cancelled). Gives back the one before.
using TFolderChooser = std::function<bool(const AnsiString& start, AnsiString& chosen)>;
TFolderChooser SetFolderChooser(TFolderChooser chooser);

// Where a screen saver goes when the box "Save ScreenSaver to Windows
// ScreenSavers Directory" is ticked: the user's "ScreenSavers" data folder.
AnsiString ScreenSaversFolder();

// Writes a program file: to a temporary file beside it, mode 0755, renamed
// over the name; a failure raises EFCreateError and leaves the old file.
void WriteProgramFile(const AnsiString& fileName, std::string_view bytes);

// Starts a program detached (its own session, not waited for) with an
// argument list and a current folder; raises ExRunnerError when it does not start.
pid_t StartDetached(const AnsiString& program, const std::vector<AnsiString>& args, const AnsiString& folder);
// The runner's message for a start error code (0, 2, 3, 11, 31; others: empty).
AnsiString RunnerErrorText(Integer code);
}  // namespace terrova::ide

void InitExecutablesEditor();
