/*
 * Derives the program's folders and default values, and saves and loads them through the settings
 * INI. The common class handles what its own fields need, and TProgramSettings extends it by
 * calling the base step first and then adding its own. Folder defaults start from the program
 * folder, which also decides where the settings file goes, so the file name has to be known before
 * the last defaults pass. SaveAll and LoadAll go through the virtual SaveToIni and LoadFromIni and
 * work on the INI that the IDE layout shares. One lazily made instance serves the process.
 */
#include "ProgramSettings.h"

#include "TypInfo.h"

#include <unistd.h>

#include <cstdlib>
#include <memory>

#include "Controls.h"
#include "Forms.h"
#include "IDEForms.h"
#include "ImgDataModule.h"
#include "SysUtilsOS.h"
#include "TerrovaClipboard.h"

bool ProjectModified = false;

TR_CLASS_IMPL(TCommonProgramSettings) {}
TR_CLASS_IMPL(TProgramSettings) {}

namespace terrova {
namespace {
AnsiString& ProgramDirOverride() {
  static AnsiString dir;
  return dir;
}

// The program folder + the sub-folder, or the program folder when it does not exist.
AnsiString SubFolder(const AnsiString& programDir, const char* name) {
  // The program folder must already end in a delimiter, because the name is joined directly:
  // "/opt/app/" and "Maps" give "/opt/app/Maps/".
  AnsiString dir = programDir + name + PathDelim;
  return DirectoryExists(dir) ? dir : programDir;
}

// access returns 0 when writing is permitted. An empty folder name counts as not writable, which
// sends PlaceSettingsFile to the user's folder.
bool FolderWritable(const AnsiString& dir) { return !dir.empty() && ::access(dir.c_str(), W_OK) == 0; }
}  // namespace

void SetSettingsProgramDir(const AnsiString& dir) {
  // An empty folder is stored as it is, because SettingsProgramDir takes an empty override to mean
  // that there is none.
  ProgramDirOverride() = dir.empty() ? dir : IncludeTrailingPathDelimiter(dir);
}

AnsiString SettingsProgramDir() {
  if (!ProgramDirOverride().empty()) return ProgramDirOverride();
  return ExtractFilePath(Application ? Application->ExeName() : AnsiString());
}

AnsiString UserSettingsDir() {
  const char* config = std::getenv("XDG_CONFIG_HOME");
  AnsiString base;
  // Only an absolute XDG_CONFIG_HOME is used; an empty or relative one falls through to HOME. With
  // HOME as /home/u the result is /home/u/.config/Terrova/, and with neither variable usable it is
  // empty.
  if (config && *config == '/') base = config;
  else if (const char* home = std::getenv("HOME")) base = AnsiString(home) + "/.config";
  return base.empty() ? AnsiString() : IncludeTrailingPathDelimiter(base) + "Terrova" + PathDelim;
}
}  // namespace terrova

// ---- TCommonProgramSettings ---------------------------------------------------------------------
TCommonProgramSettings::TCommonProgramSettings() {
  // SettingsFileName is still empty here, so SettingsFile ends up as a bare folder until a derived
  // constructor sets the name and applies the defaults again. BaseDefaults is called directly
  // because a virtual call in a base constructor would not reach the derived override.
  BaseDefaults();
  // This is the global flag, not a field: making a settings object also marks the project as
  // unmodified.
  ProjectModified = false;
  ProductName.clear();
  SettingsFileName.clear();
  LastProjectFile.clear();
  LoadLastProject = false;
}

void TCommonProgramSettings::SetDefaults() { BaseDefaults(); }

// ProgramDir comes first, since the sub-folders and the settings file are built from it. The last
// project and the load-last flag are left alone, so returning to defaults does not forget them.
void TCommonProgramSettings::BaseDefaults() {
  ProgramDir = terrova::SettingsProgramDir();
  DirForExtensions = terrova::SubFolder(ProgramDir, "Extensions");
  DirForLibraries = terrova::SubFolder(ProgramDir, "Libraries");
  DirForProjects = terrova::SubFolder(ProgramDir, "Projects");
  DirForWorlds = terrova::SubFolder(ProgramDir, "Worlds");
  DirForExecutables = terrova::SubFolder(ProgramDir, "Executables");
  DirForImages = terrova::SubFolder(ProgramDir, "Textures");
  DirForScripts = ProgramDir;
  PlaceSettingsFile();
  ToolPosX = 0;
  ToolPosY = 0;
  SetInspectorDefaults();
  SetTimeEventEditorDefaults();
}

// The program folder when it is writable, else the user's settings folder.
void TCommonProgramSettings::PlaceSettingsFile() {
  AnsiString dir = ProgramDir;
  // When no user folder can be found either, the program folder stays in use although it is not
  // writable.
  if (!terrova::FolderWritable(dir) && !terrova::UserSettingsDir().empty()) dir = terrova::UserSettingsDir();
  SettingsFile = dir + SettingsFileName;
}

void TCommonProgramSettings::SetInspectorDefaults() {
  OIBackgroundColor = clBtnFace;
  OIPropertiesColor = 0;
  OIValuesColor = 0x800000;
  OICompRefColor = 0x000080;
  OICompRefChildColor = 0x008000;
  OIGridColor = 0xF0FBFF;
  OIGutterColor = clBtnShadow;
  OIGutterLineColor = clBtnShadow;
  OICategoryBackgroundColor = clHighlight;
  OISelectionBackgroundColor = clHighlight;
  OISelectionColor = clHighlightText;
  OIGridVisible = true;
  OIGutterVisible = false;
  OIShowCategories = false;
  OIExpandedCategories = true;
  OISelectionStyleFlat = false;
}

void TCommonProgramSettings::SetTimeEventEditorDefaults() {
  TEBackgroundColor = 0xE4C9C9;
  TEEventColor = 0xB8FEFC;
}

namespace {
constexpr const char* kInspector = "ObjectInspector";
constexpr const char* kTimeEvents = "TimeEventEditor";

// The inspector's colour keys and fields, in the file's order.
struct TColorKey {
  // The key is the name stored in the file, so renaming it makes values saved earlier unreachable.
  // The member pointer names a field without an object, which lets one table drive both the write
  // loop and the read loop.
  const char* key;
  TColor TCommonProgramSettings::*field;
};
// clang-format off
constexpr TColorKey kInspectorColors[] = {
  {"BackgroundColor", &TCommonProgramSettings::OIBackgroundColor},
  {"PropertiesColor", &TCommonProgramSettings::OIPropertiesColor},
  {"ValuesColor", &TCommonProgramSettings::OIValuesColor},
  {"CompRefColor", &TCommonProgramSettings::OICompRefColor},
  {"CompRefChildColor", &TCommonProgramSettings::OICompRefChildColor},
  {"CategoryBackgroundColor", &TCommonProgramSettings::OICategoryBackgroundColor},
  {"GridColor", &TCommonProgramSettings::OIGridColor},
  {"GutterColor", &TCommonProgramSettings::OIGutterColor},
  {"GutterLineColor", &TCommonProgramSettings::OIGutterLineColor},
  {"SelectionBackgroundColor", &TCommonProgramSettings::OISelectionBackgroundColor},
  {"SelectionColor", &TCommonProgramSettings::OISelectionColor},
};
struct TFlagKey {
  const char* key;
  bool TCommonProgramSettings::*field;
};
constexpr TFlagKey kInspectorFlags[] = {
  {"GridVisible", &TCommonProgramSettings::OIGridVisible},
  {"GutterVisible", &TCommonProgramSettings::OIGutterVisible},
  {"ShowCategories", &TCommonProgramSettings::OIShowCategories},
  {"ExpandedCategories", &TCommonProgramSettings::OIExpandedCategories},
  {"SelectionStyleFlat", &TCommonProgramSettings::OISelectionStyleFlat},
};
// clang-format on
}  // namespace

// The INI is a parameter because the same routine fills both the shared settings INI, through
// SaveToIni, and the export file, through SaveInspectorSettingsFile.
void TCommonProgramSettings::WriteInspectorSettings(TSuperMemINI* ini) {
  if (!ini) return;
  for (const TColorKey& c : kInspectorColors) ini->WriteColor(kInspector, c.key, this->*c.field);
  for (const TFlagKey& f : kInspectorFlags) ini->WriteBool(kInspector, f.key, this->*f.field);
}

void TCommonProgramSettings::ReadInspectorSettings(TSuperMemINI* ini) {
  if (!ini) return;
  // The field's present value is passed as the default, so a file that lacks some keys changes
  // only the fields whose keys it has.
  for (const TColorKey& c : kInspectorColors) this->*c.field = ini->ReadColor(kInspector, c.key, this->*c.field);
  for (const TFlagKey& f : kInspectorFlags) this->*f.field = ini->ReadBool(kInspector, f.key, this->*f.field);
}

void TCommonProgramSettings::WriteTimeEventEditorSettings(TSuperMemINI* ini) {
  if (!ini) return;
  // The colours are stored as the text ColorToString gives, while the reader uses ReadColor, so
  // that text has to stay a form ReadColor understands.
  ini->WriteString(kTimeEvents, "BackgroundColor", ColorToString(TEBackgroundColor));
  ini->WriteString(kTimeEvents, "EventColor", ColorToString(TEEventColor));
}

void TCommonProgramSettings::ReadTimeEventEditorSettings(TSuperMemINI* ini) {
  if (!ini) return;
  TEBackgroundColor = ini->ReadColor(kTimeEvents, "BackgroundColor", TEBackgroundColor);
  TEEventColor = ini->ReadColor(kTimeEvents, "EventColor", TEEventColor);
}

void TCommonProgramSettings::SaveToIni(TSuperMemINI* ini) {
  if (!ini) return;
  ini->WriteString("General", "LastProjectFile", LastProjectFile);
  ini->WriteBool("General", "LoadLastProject", LoadLastProject);
  ini->WriteInteger("General", "ToolPosX", ToolPosX);
  ini->WriteInteger("General", "ToolPosY", ToolPosY);
  WriteInspectorSettings(ini);
  WriteTimeEventEditorSettings(ini);
  // Of the folders only this one is stored; the others are worked out again from the program
  // folder by the defaults.
  ini->WriteString("Directories", "DirForExecutables", DirForExecutables);
}

void TCommonProgramSettings::LoadFromIni(TSuperMemINI* ini) {
  if (!ini) return;
  ToolPosX = ini->ReadInteger("General", "ToolPosX", ToolPosX);
  ToolPosY = ini->ReadInteger("General", "ToolPosY", ToolPosY);
  LastProjectFile = ini->ReadString("General", "LastProjectFile", LastProjectFile);
  LoadLastProject = ini->ReadBool("General", "LoadLastProject", LoadLastProject);
  ReadInspectorSettings(ini);
  ReadTimeEventEditorSettings(ini);
  DirForExecutables = ini->ReadString("Directories", "DirForExecutables", DirForExecutables);
  // A stored folder that has since been removed is replaced by the program folder itself, not by
  // its Executables sub-folder.
  if (!DirectoryExists(DirForExecutables)) DirForExecutables = ProgramDir;
}

void TCommonProgramSettings::SaveAll() {
  // The call is virtual, so the fields of TProgramSettings go into the INI too. They must be there
  // before SaveIDELayout, which is the step that gets the file name.
  SaveToIni(GetIDESettingsIni());
  // The user's settings folder may not exist before the first save.
  ForceDirectories(ExtractFilePath(SettingsFile));
  SaveIDELayout(SettingsFile);
}

bool TCommonProgramSettings::LoadAll() {
  if (!FileExists(SettingsFile)) return false;
  // The file has to be loaded before the fields are read, because LoadFromIni sees only the shared
  // INI and is never given the file name.
  LoadIDELayout(SettingsFile);
  LoadFromIni(GetIDESettingsIni());
  return true;
}

void TCommonProgramSettings::SaveToolbars(TWinControl* bar) {
  if (!bar) return;
  TSuperMemINI* ini = GetIDESettingsIni();
  // Each control's Name is its INI section, so the names must be unique and stay the same between
  // runs. Only the INI is changed here; no file is written.
  for (Integer i = 0; i < bar->ControlCount(); ++i) {
    TControl* c = bar->Controls(i);
    ini->WriteInteger(c->Name(), "PosX", c->Left());
    ini->WriteInteger(c->Name(), "PosY", c->Top());
    ini->WriteBool(c->Name(), "Visible", c->Visible());
  }
}

void TCommonProgramSettings::LoadToolbars(TWinControl* bar) {
  if (!bar) return;
  TSuperMemINI* ini = GetIDESettingsIni();
  for (Integer i = 0; i < bar->ControlCount(); ++i) {
    TControl* c = bar->Controls(i);
    // A control with nothing stored gets its present position and visibility back, so newly added
    // toolbars keep their designed place.
    c->SetLeft(ini->ReadInteger(c->Name(), "PosX", c->Left()));
    c->SetTop(ini->ReadInteger(c->Name(), "PosY", c->Top()));
    c->SetVisible(ini->ReadBool(c->Name(), "Visible", c->Visible()));
  }
}

void TCommonProgramSettings::SaveInspectorSettingsFile(const AnsiString& fileName) {
  terrova::SaveSettingsExport(fileName, "Object Inspector Settings File",
                              [this](TSuperMemINI* ini) { WriteInspectorSettings(ini); });
}

void TCommonProgramSettings::LoadInspectorSettingsFile(const AnsiString& fileName) {
  terrova::LoadSettingsExport(fileName, [this](TSuperMemINI* ini) { ReadInspectorSettings(ini); });
}

void TCommonProgramSettings::SaveTimeEventEditorSettingsFile(const AnsiString& fileName) {
  terrova::SaveSettingsExport(fileName, "TimeEvent Editor Settings File",
                              [this](TSuperMemINI* ini) { WriteTimeEventEditorSettings(ini); });
}

void TCommonProgramSettings::LoadTimeEventEditorSettingsFile(const AnsiString& fileName) {
  terrova::LoadSettingsExport(fileName, [this](TSuperMemINI* ini) { ReadTimeEventEditorSettings(ini); });
}

// ---- TProgramSettings -------------------------------------------------------------------------
TProgramSettings::TProgramSettings() : Clipboard(new TTerrovaClipboard()) {
  OwnDefaults();
  ProductName = "Terrova";
  Version = "2.350";
  SettingsFileName = "TerrovaSettings.log";
  // The second pass is needed because SettingsFile is joined from a folder and SettingsFileName,
  // which was set only on the line before.
  SetDefaults();
  TImageEditorGlobals& g = ImageEditorGlobals();
  // The dialogs' start folders are copied once. A later change to DirForImages or DirForLibraries,
  // or a later SetDefaults, does not reach them.
  g.PictureDialogDir = DirForImages;
  g.Bitmap32DialogDir = DirForImages;
  g.MatrixEffectsDir = DirForLibraries;
}

TProgramSettings::~TProgramSettings() { delete Clipboard; }

void TProgramSettings::SetDefaults() {
  // The base step must come first: it sets ProgramDir, which OwnDefaults uses, and it gives images
  // and scripts other folders, which OwnDefaults then replaces.
  BaseDefaults();
  OwnDefaults();
}

void TProgramSettings::OwnDefaults() {
  PlaceSettingsFile();
  DirForExecutables = terrova::SubFolder(ProgramDir, "Executables");
  DirForImages = terrova::SubFolder(ProgramDir, "Images");
  DirForScripts = terrova::SubFolder(ProgramDir, "Scripts");
  DirForLayers = terrova::SubFolder(ProgramDir, "Layers");
  DirEarthViews = terrova::SubFolder(ProgramDir, "EarthViews");
  DirForEarthSurfaceImages = terrova::SubFolder(ProgramDir, "ImagesForEarthSurface");
  DirForMaps = terrova::SubFolder(ProgramDir, "Maps");
  DirForObjects = terrova::SubFolder(ProgramDir, "Objects");
  sUnitsformat = UF_DDMMSS;
  sHeightUnits = huEarthUnit;
  OVFillColor = 0x7FFFFFFF;
  OVLineColor = 0xFFFF0000;
}

void TProgramSettings::SaveToIni(TSuperMemINI* ini) {
  if (!ini) return;
  TCommonProgramSettings::SaveToIni(ini);
  ini->WriteInteger("General", "Unitsformat", Integer(sUnitsformat));
  ini->WriteInteger("General", "HeightUnits", Integer(sHeightUnits));
  ini->WriteColor("OverView", "FillColor", TColor(OVFillColor));
  ini->WriteColor("OverView", "LineColor", TColor(OVLineColor));
}

void TProgramSettings::LoadFromIni(TSuperMemINI* ini) {
  if (!ini) return;
  TCommonProgramSettings::LoadFromIni(ini);
  Integer units = ini->ReadInteger("General", "Unitsformat", Integer(sUnitsformat));
  // The number is checked before the cast, so a stored value outside the enumeration leaves the
  // current format in place. The height unit below is guarded in the same way.
  if (units >= UF_DDMMSS && units <= UF_DDMMSSTT) sUnitsformat = TUnitsformat(units);
  Integer heights = ini->ReadInteger("General", "HeightUnits", Integer(sHeightUnits));
  if (heights >= 0 && heights <= huInch) sHeightUnits = THeightUnitTypes(heights);
  OVFillColor = TColor32(ini->ReadColor("OverView", "FillColor", TColor(OVFillColor)));
  OVLineColor = TColor32(ini->ReadColor("OverView", "LineColor", TColor(OVLineColor)));
}

namespace {
std::unique_ptr<TProgramSettings>& Settings() {
  static std::unique_ptr<TProgramSettings> settings;
  return settings;
}
}  // namespace

TProgramSettings* GetProgramSettings() {
  // The holder stays empty until the constructor returns, so code run by that constructor must not
  // call GetProgramSettings, or it would start a second construction.
  if (!Settings()) Settings() = std::make_unique<TProgramSettings>();
  return Settings().get();
}

void FreeProgramSettings() { Settings().reset(); }

// Lets a caller ask about the settings without creating them, which GetProgramSettings would do.
bool ProgramSettingsExist() { return Settings() != nullptr; }
