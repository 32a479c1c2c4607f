// The authoring program's settings: folders, the last project, the object
// inspector's, the time-events editor's and the overview's colours, units
// formats and tool positions, kept in the settings INI.
#pragma once

#include "Bitmap32.h"
#include "ClassesCore.h"
#include "GIS_SysUtils.h"
#include "SuperMemINI.h"

class TWinControl;
class TTerrovaClipboard;

// Set when a collection editor reports an edit; cleared by saving the project.
extern bool ProjectModified;

class TCommonProgramSettings : public TPersistent {
  TR_CLASS(TCommonProgramSettings, TPersistent)
  TCommonProgramSettings();

  AnsiString ProductName, Version;
  AnsiString SettingsFileName, SettingsFile;
  AnsiString ProgramDir;
  AnsiString DirForExtensions, DirForLibraries, DirForProjects, DirForWorlds, DirForExecutables, DirForScripts,
      DirForImages;
  TColor TEBackgroundColor, TEEventColor;
  TColor OIBackgroundColor, OIPropertiesColor, OIValuesColor, OICompRefColor, OICompRefChildColor,
      OICategoryBackgroundColor, OIGridColor, OIGutterColor, OIGutterLineColor, OISelectionBackgroundColor,
      OISelectionColor;
  bool OIGridVisible, OIGutterVisible, OIShowCategories, OIExpandedCategories, OISelectionStyleFlat;
  Integer ToolPosX = 0, ToolPosY = 0;
  AnsiString LastProjectFile;
  bool LoadLastProject = false;

  virtual void SaveToIni(TSuperMemINI* ini);
  virtual void LoadFromIni(TSuperMemINI* ini);
  virtual void ShowHelp(Integer code) {}
  virtual void ShowAPIHelp(const AnsiString& keyword) {}
  virtual void SetDefaults();

  // SaveToIni into the settings INI, then the window layout and the file.
  void SaveAll();
  // False, with nothing read, when the settings file does not exist.
  bool LoadAll();
  void SaveToolbars(TWinControl* bar);
  void LoadToolbars(TWinControl* bar);
  void WriteInspectorSettings(TSuperMemINI* ini);
  void ReadInspectorSettings(TSuperMemINI* ini);
  void WriteTimeEventEditorSettings(TSuperMemINI* ini);
  void ReadTimeEventEditorSettings(TSuperMemINI* ini);
  void SetInspectorDefaults();
  void SetTimeEventEditorDefaults();
  void SaveInspectorSettingsFile(const AnsiString& fileName);
  void LoadInspectorSettingsFile(const AnsiString& fileName);
  void SaveTimeEventEditorSettingsFile(const AnsiString& fileName);
  void LoadTimeEventEditorSettingsFile(const AnsiString& fileName);

 protected:
  void BaseDefaults();
  void PlaceSettingsFile();
};

class TProgramSettings : public TCommonProgramSettings {
  TR_CLASS(TProgramSettings, TCommonProgramSettings)
  TProgramSettings();
  ~TProgramSettings() override;

  TTerrovaClipboard* Clipboard;  // created and freed with the settings
  AnsiString DirForEarthSurfaceImages, DirForLayers, DirEarthViews, DirForMaps, DirForObjects;
  TUnitsformat sUnitsformat = UF_DDMMSS;
  THeightUnitTypes sHeightUnits = huEarthUnit;
  TColor32 OVFillColor = 0x7FFFFFFF, OVLineColor = 0xFFFF0000;

  void SaveToIni(TSuperMemINI* ini) override;
  void LoadFromIni(TSuperMemINI* ini) override;
  void SetDefaults() override;

 private:
  void OwnDefaults();
};

// The one settings object of the run; created on first use.
TProgramSettings* GetProgramSettings();
void FreeProgramSettings();
bool ProgramSettingsExist();  // made and not freed yet

namespace terrova {
// The program folder the settings use (with a trailing delimiter); empty
// gives back the executable's folder.
void SetSettingsProgramDir(const AnsiString& dir);
AnsiString SettingsProgramDir();
// The folder where the settings file lives when the program folder is not writable.
AnsiString UserSettingsDir();
}  // namespace terrova
