/*
 * Checks the settings ini and the two objects that read and write it, the program settings and the
 * image editor module, along with their export files. These objects are shared by the process and
 * made on demand, so tests free them to stand for a new program start. The rule behind many cases
 * is that a bad value falls back alone, while a file that isn't settings text raises
 * EIniFileException and changes nothing.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "ImgDataModule.h"
#include "ProgramSettings.h"
#include "ShellTest.h"
#include "SysUtilsOS.h"

namespace {
// Fresh settings over a program folder of the test's own.
class Settings : public ::testing::Test {
 protected:
  void SetUp() override {
    st::StartUp();
    dir = st::TestFolder();
    // Set before any settings object is made, since the settings file and the folders are looked
    // for under it.
    terrova::SetSettingsProgramDir(dir);
    FreeIDESettingsIni();
    FreeImgDataModule();
    FreeProgramSettings();
  }
  void TearDown() override {
    FreeProgramSettings();
    FreeImgDataModule();
    FreeIDESettingsIni();
    terrova::SetSettingsProgramDir("");
  }
  std::string dir;
};
}  // namespace

TEST(SuperMemINI, Colours) {
  st::StartUp();
  TSuperMemINI ini;
  // TColor holds blue in the third byte, so 0x00FF0000 is blue; it is written as $ and eight hex
  // digits.
  ini.WriteColor("S", "Blue", TColor(0x00FF0000));
  EXPECT_EQ(ini.ReadString("S", "Blue", ""), "$00FF0000");
  ini.WriteString("S", "Red", "clRed");
  EXPECT_EQ(ini.ReadColor("S", "Red", 0), clRed);
  ini.WriteString("S", "Hex", "$000000FF");
  EXPECT_EQ(ini.ReadColor("S", "Hex", 0), 0xFF);
  ini.WriteString("S", "Decimal", "255");
  EXPECT_EQ(ini.ReadColor("S", "Decimal", 0), 255);
  // One bad digit rejects the whole value: the result is the default 77, not 0x12.
  ini.WriteString("S", "Bad", "$12zz");
  EXPECT_EQ(ini.ReadColor("S", "Bad", 77), 77);
  EXPECT_EQ(ini.ReadColor("S", "Missing", clBtnFace), clBtnFace);
  // With the top byte set the value may read as negative, so the check compares its bits as a
  // Cardinal.
  ini.WriteColor("S", "Alpha", TColor(0xFFFF0000u));
  EXPECT_EQ(Cardinal(ini.ReadColor("S", "Alpha", 0)), 0xFFFF0000u);
}

TEST(SuperMemINI, KeepsOrderAndUnknownSectionsAcrossASave) {
  st::StartUp();
  std::string dir = st::TestFolder();
  // Neither the sections nor the keys are in alphabetical order, so a save that sorted them would
  // show.
  st::WriteFile(dir + "s.log", "[Zeta]\r\nb=2\r\na=1\r\n[Alpha]\r\nx=y\r\n");
  TSuperMemINI ini;
  ini.LoadFromFile(dir + "s.log");
  ini.WriteBool("Alpha", "Flag", true);
  ini.SaveToFile(dir + "t.log");
  // A new key goes to the end of its section, true is written as 1, and each section is followed
  // by an empty line.
  EXPECT_EQ(st::ReadFile(dir + "t.log"), "[Zeta]\r\nb=2\r\na=1\r\n\r\n[Alpha]\r\nx=y\r\nFlag=1\r\n\r\n");
}

TEST(SuperMemINI, RefusesAFileThatIsNotSettingsText) {
  st::StartUp();
  std::string dir = st::TestFolder();
  st::WriteFile(dir + "good.log", "[A]\nk=v\n");
  // The length is given because the text holds zero bytes, which would end a plain C string. The
  // [A] after them shows that a section header doesn't make a binary file acceptable.
  st::WriteFile(dir + "binary.log", AnsiString("PK\x03\x04\0\0[A]", 10));
  st::WriteFile(dir + "prose.log", "just some words\nand more\n");
  TSuperMemINI ini;
  ini.LoadFromFile(dir + "good.log");
  for (const char* bad : {"binary.log", "prose.log"}) {
    try {
      ini.LoadFromFile(dir + bad);
      ADD_FAILURE() << bad;
    } catch (const EIniFileException& e) {
      EXPECT_NE(AnsiString(e.Message).find("is not a settings file"), AnsiString::npos);
    }
    // The refused load left both the values and the file name of good.log in place.
    EXPECT_EQ(ini.ReadString("A", "k", ""), "v") << bad;
    EXPECT_EQ(ini.FileName(), dir + "good.log");
  }
  // Text that is empty or only blank counts as settings text.
  EXPECT_TRUE(terrova::IsSettingsText(""));
  EXPECT_TRUE(terrova::IsSettingsText("  \r\n"));
}

TEST_F(Settings, Defaults) {
  std::filesystem::create_directories(dir + "Images");
  std::filesystem::create_directories(dir + "Libraries");
  // Settings made after this point look for the folders just created.
  FreeProgramSettings();
  TProgramSettings* s = GetProgramSettings();
  EXPECT_EQ(s->ProductName, "Terrova");
  EXPECT_EQ(s->Version, "2.350");
  EXPECT_EQ(s->ProgramDir, dir);
  EXPECT_EQ(s->SettingsFile, dir + "TerrovaSettings.log");
  EXPECT_EQ(s->DirForImages, dir + "Images/");
  EXPECT_EQ(s->DirForLibraries, dir + "Libraries/");
  // A folder that doesn't exist is replaced by the program folder.
  EXPECT_EQ(s->DirForExecutables, dir);  // no such folder
  EXPECT_EQ(s->DirForScripts, dir);
  EXPECT_EQ(s->TEBackgroundColor, 0xE4C9C9);
  EXPECT_EQ(s->TEEventColor, 0xB8FEFC);
  EXPECT_EQ(s->OIBackgroundColor, clBtnFace);
  EXPECT_EQ(s->OIValuesColor, 0x800000);
  EXPECT_EQ(s->OISelectionColor, clHighlightText);
  EXPECT_TRUE(s->OIGridVisible);
  EXPECT_TRUE(s->OIExpandedCategories);
  EXPECT_FALSE(s->OIGutterVisible);
  EXPECT_EQ(s->OVFillColor, 0x7FFFFFFFu);
  EXPECT_EQ(s->OVLineColor, 0xFFFF0000u);
  EXPECT_EQ(s->sUnitsformat, UF_DDMMSS);
  // Making the program settings also hands the image and library folders to the image editor's
  // globals.
  EXPECT_EQ(ImageEditorGlobals().PictureDialogDir, dir + "Images/");
  EXPECT_EQ(ImageEditorGlobals().Bitmap32DialogDir, dir + "Images/");
  EXPECT_EQ(ImageEditorGlobals().MatrixEffectsDir, dir + "Libraries/");
  EXPECT_FALSE(s->LoadAll());  // no file yet: defaults stay
  EXPECT_EQ(s->TEEventColor, 0xB8FEFC);
}

TEST_F(Settings, SaveAndLoadKeepUnknownSectionsAndFallBackForDeletedFolders) {
  std::filesystem::create_directories(dir + "Executables");
  st::WriteFile(dir + "TerrovaSettings.log", "[SomeWindow]\r\nIsDockingForm=1\r\n");
  FreeProgramSettings();
  TProgramSettings* s = GetProgramSettings();
  ASSERT_TRUE(s->LoadAll());
  s->LastProjectFile = "p.jpj";
  s->LoadLastProject = true;
  s->ToolPosX = 12;
  s->OIGridColor = 0x123456;
  s->TEEventColor = clRed;
  s->sHeightUnits = huMeter;
  s->OVLineColor = 0x80112233;
  EXPECT_EQ(s->DirForExecutables, dir + "Executables/");
  s->SaveAll();
  AnsiString text = st::ReadFile(dir + "TerrovaSettings.log");
  EXPECT_NE(text.find("[SomeWindow]\r\nIsDockingForm=1"), AnsiString::npos);
  // A colour with a name is saved by that name, the others as hex digits.
  EXPECT_NE(text.find("EventColor=clRed"), AnsiString::npos);
  EXPECT_NE(text.find("GridColor=$00123456"), AnsiString::npos);
  EXPECT_NE(text.find("LoadLastProject=1"), AnsiString::npos);

  std::filesystem::remove_all(dir + "Executables");
  // Both the ini and the settings go, so the values checked below can only come from the file on
  // disk.
  FreeIDESettingsIni();
  FreeProgramSettings();
  s = GetProgramSettings();
  ASSERT_TRUE(s->LoadAll());
  EXPECT_EQ(s->LastProjectFile, "p.jpj");
  EXPECT_TRUE(s->LoadLastProject);
  EXPECT_EQ(s->ToolPosX, 12);
  EXPECT_EQ(s->OIGridColor, 0x123456);
  EXPECT_EQ(s->TEEventColor, clRed);
  EXPECT_EQ(s->sHeightUnits, huMeter);
  EXPECT_EQ(s->OVLineColor, 0x80112233u);
  // The folder was removed before this start, so the program folder takes its place.
  EXPECT_EQ(s->DirForExecutables, dir);
}

TEST_F(Settings, ADamagedFileLoadsWhatItCan) {
  st::WriteFile(dir + "TerrovaSettings.log",
                "garbage before any section\r\n[General]\r\nToolPosX=abc\r\nToolPosY=7\r\nUnitsformat=99\r\n"
                "[ObjectInspector]\r\nGridColor=$zz\r\nValuesColor=$00000010\r\nGridVisible=\r\n[General");
  FreeProgramSettings();
  TProgramSettings* s = GetProgramSettings();
  // The load succeeds because there are readable sections among the damage. Each bad value falls
  // back alone: ToolPosX=abc gives 0 while the 7 on the next line is read, the unit format 99 is
  // out of range, and an empty GridVisible keeps its default, true.
  ASSERT_TRUE(s->LoadAll());
  EXPECT_EQ(s->ToolPosX, 0);
  EXPECT_EQ(s->ToolPosY, 7);
  EXPECT_EQ(s->sUnitsformat, UF_DDMMSS);
  EXPECT_EQ(s->OIGridColor, 0xF0FBFF);
  EXPECT_EQ(s->OIValuesColor, 0x10);
  EXPECT_TRUE(s->OIGridVisible);
}

TEST_F(Settings, ASettingsFileThatIsNoneKeepsTheDefaults) {
  // The literal is split after \x7f because a hex escape takes every hex digit that follows, and
  // the E of ELF is one.
  st::WriteFile(dir + "TerrovaSettings.log", AnsiString("\x7f"
                                                        "ELF\x02\x01\0\0",
                                                        8));
  FreeProgramSettings();
  TProgramSettings* s = GetProgramSettings();
  s->ToolPosX = 5;
  try {
    s->LoadAll();
    ADD_FAILURE() << "loaded";
  } catch (const EIniFileException& e) {
    EXPECT_EQ(AnsiString(e.Message), dir + "TerrovaSettings.log is not a settings file");
  }
  // The 5 was set before the load and is not the default 0, so the failed load neither reset nor
  // changed it.
  EXPECT_EQ(s->ToolPosX, 5);
  EXPECT_EQ(s->TEEventColor, 0xB8FEFC);
}

TEST_F(Settings, ExportFiles) {
  TProgramSettings* s = GetProgramSettings();
  s->OIGridVisible = false;
  s->OIPropertiesColor = 0x0A0B0C;
  s->SaveInspectorSettingsFile(dir + "a.coi");
  AnsiString coi = st::ReadFile(dir + "a.coi");
  // rfind from position 0 can match only at the start, so this checks how the file begins.
  EXPECT_EQ(coi.rfind("[Brightfold]\r\nWhatIs= \"Object Inspector Settings File\"\r\n\r\n[ObjectInspector]\r\n", 0), 0u)
      << coi;
  s->TEBackgroundColor = 0x010203;
  s->SaveTimeEventEditorSettingsFile(dir + "a.tes");
  EXPECT_EQ(st::ReadFile(dir + "a.tes"),
            "[Brightfold]\r\nWhatIs= \"TimeEvent Editor Settings File\"\r\n\r\n[TimeEventEditor]\r\n"
            "BackgroundColor=$00010203\r\nEventColor=$00B8FEFC\r\n\r\n");

  // Back to the defaults first, so that the values checked below must come from the files.
  s->SetInspectorDefaults();
  s->SetTimeEventEditorDefaults();
  s->LoadInspectorSettingsFile(dir + "a.coi");
  s->LoadTimeEventEditorSettingsFile(dir + "a.tes");
  EXPECT_FALSE(s->OIGridVisible);
  EXPECT_EQ(s->OIPropertiesColor, 0x0A0B0C);
  EXPECT_EQ(s->TEBackgroundColor, 0x010203);

  // Only the key the file has changes; a missing file changes nothing.
  s->SetInspectorDefaults();
  // 0x42 is neither the default nor in the file, so finding it afterwards shows that a load
  // doesn't reset the keys it lacks.
  s->OIValuesColor = 0x42;
  st::WriteFile(dir + "one.coi", "[ObjectInspector]\r\nGridVisible=0\r\n");
  s->LoadInspectorSettingsFile(dir + "one.coi");
  EXPECT_FALSE(s->OIGridVisible);
  EXPECT_EQ(s->OIValuesColor, 0x42);
  s->LoadInspectorSettingsFile(dir + "missing.coi");
  EXPECT_EQ(s->OIValuesColor, 0x42);

  st::WriteFile(dir + "bad.tes", AnsiString("\x89PNG\r\n\x1a\n\0\0", 10));
  EXPECT_THROW(s->LoadTimeEventEditorSettingsFile(dir + "bad.tes"), EIniFileException);
  EXPECT_EQ(s->TEBackgroundColor, 0x010203);
}

TEST_F(Settings, ImageEditorModule) {
  TImgDataModule* m = GetImgDataModule();
  EXPECT_EQ(m, GetImgDataModule());
  m->BackgroundWidth = 1024;
  m->HandleSize = 40;
  m->OutsideColor = 0xFF102030;
  m->PivotAlwaysVisible = true;
  m->SaveSettingsFile(dir + "a.cie");
  AnsiString cie = st::ReadFile(dir + "a.cie");
  EXPECT_EQ(cie.rfind("[Brightfold]\r\nWhatIs= \"Image Editor Settings File\"\r\n\r\n[ImageEditor]\r\n", 0), 0u);
  // Puts the values into the shared settings ini, apart from the export file; the last step of
  // this test reads them back.
  m->SaveToIDESettings();
  EXPECT_EQ(GetIDESettingsIni()->ReadInteger("ImageEditor", "BackgroundWidth", 0), 1024);

  m->SetDefaults();
  m->LoadSettingsFile(dir + "a.cie");
  EXPECT_EQ(m->BackgroundWidth, 1024);
  EXPECT_EQ(m->HandleSize, 40);
  EXPECT_EQ(m->OutsideColor, 0xFF102030u);
  EXPECT_TRUE(m->PivotAlwaysVisible);

  // Values out of their ranges keep the current ones.
  st::WriteFile(dir + "range.cie", "[ImageEditor]\r\nBackgroundWidth=0\r\nBackgroundHeight=10001\r\nHandleSize=41\r\n");
  // Each value lies outside its range: 0 for the width, 10001 for the height, and 41 for the
  // handle size, where 40 was accepted above. None is clamped: the height stays 480, not 10000.
  m->LoadSettingsFile(dir + "range.cie");
  EXPECT_EQ(m->BackgroundWidth, 1024);
  EXPECT_EQ(m->BackgroundHeight, 480);
  EXPECT_EQ(m->HandleSize, 40);

  m->SetDefaults();
  // No export file is involved here: 1024 returns from the ini filled by SaveToIDESettings.
  m->LoadFromIDESettings();
  EXPECT_EQ(m->BackgroundWidth, 1024);
}
