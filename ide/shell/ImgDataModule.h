// The image editor's settings module and the process-wide settings of the
// image editor that the IDE sets.
#pragma once

#include "Bitmap32.h"
#include "SuperMemINI.h"

class TImgDataModule : public TObject {
  TR_CLASS(TImgDataModule, TObject)
  TImgDataModule() { SetDefaults(); }

  Integer BackgroundWidth;   // 1 to 10000
  Integer BackgroundHeight;  // 1 to 10000
  Integer HandleSize;        // 1 to 40
  TColor32 BackgroundColor;
  TColor32 HandleFillColor;
  TColor32 HandleFrameColor;
  TColor32 OutsideColor;  // the space outside the image
  TColor32 ImageAreaMarkColor;
  bool PivotAlwaysVisible;

  void SetDefaults();
  // The settings export file (CIE).
  void SaveSettingsFile(const AnsiString& fileName);
  void LoadSettingsFile(const AnsiString& fileName);
  // The "ImageEditor" section of the IDE settings file.
  void SaveToIDESettings();
  void LoadFromIDESettings();
  // The "ImageEditor" section of any INI; values out of range keep the current ones.
  void WriteSection(TSuperMemINI* ini);
  void ReadSection(TSuperMemINI* ini);
};

TImgDataModule* GetImgDataModule();  // created with defaults on first use
void FreeImgDataModule();

class TForm;

// What the IDE sets for the image editor.
struct TImageEditorGlobals {
  AnsiString PictureDialogDir;   // the picture property editor's open dialog
  AnsiString Bitmap32DialogDir;  // the 32-bit bitmap property editor's open dialog
  AnsiString MatrixEffectsDir;   // the matrix-effects dialog
  TColor32 BackgroundColor = 0xFFFFFFFF;
  TColor32 OutsideColor = 0xFF808080;
  TColor32 ImageAreaMarkColor = 0xFFFF0000;
  TForm* IDEImageEditor = nullptr;  // through which the bitmap editor hands over a bitmap
};
TImageEditorGlobals& ImageEditorGlobals();
