/*
 * Keeps the image editor's size, colour and pivot preferences in one lazily made object and moves
 * them in and out of INI storage. Saving and loading, whether to an export file or to the shared
 * IDE settings, meet in WriteSection and ReadSection, so both carry the same keys. Reading starts
 * from the values already held, which SetDefaults fills at construction. A separate set of
 * process-wide editor values lives in ImageEditorGlobals and is not touched by these routines.
 */
#include "ImgDataModule.h"

#include "TypInfo.h"

#include <memory>

TR_CLASS_IMPL(TImgDataModule) {}

namespace {
constexpr const char* kSection = "ImageEditor";

// The holder is a function-local static, so it exists from the first call on. It is returned by
// reference so that GetImgDataModule can fill it and FreeImgDataModule can empty it.
std::unique_ptr<TImgDataModule>& Module() {
  static std::unique_ptr<TImgDataModule> module;
  return module;
}

Integer ReadRanged(TSuperMemINI* ini, const char* key, Integer current, Integer low, Integer high) {
  // The current value serves both as the default for a missing key and as the fallback for a bad
  // one: with HandleSize at 7 and limits 1 to 40, a stored 41 leaves 7, while a stored 40 is
  // taken.
  Integer v = ini->ReadInteger(kSection, key, current);
  return v < low || v > high ? current : v;
}

TColor32 ReadColor32(TSuperMemINI* ini, const char* key, TColor32 current) {
  return TColor32(ini->ReadColor(kSection, key, TColor(current)));
}
}  // namespace

void TImgDataModule::SetDefaults() {
  BackgroundWidth = 640;
  BackgroundHeight = 480;
  HandleSize = 7;
  BackgroundColor = 0xFFFFFFFF;
  HandleFillColor = 0xFFFFFFFF;
  HandleFrameColor = 0xFF000000;
  OutsideColor = 0xFF808080;
  ImageAreaMarkColor = 0xFFFF0000;
  PivotAlwaysVisible = false;
}

void TImgDataModule::WriteSection(TSuperMemINI* ini) {
  if (!ini) return;
  ini->WriteInteger(kSection, "BackgroundWidth", BackgroundWidth);
  ini->WriteInteger(kSection, "BackgroundHeight", BackgroundHeight);
  ini->WriteInteger(kSection, "HandleSize", HandleSize);
  ini->WriteColor(kSection, "BackgroundColor", TColor(BackgroundColor));
  ini->WriteColor(kSection, "HandleFillColor", TColor(HandleFillColor));
  ini->WriteColor(kSection, "HandleFrameColor", TColor(HandleFrameColor));
  ini->WriteColor(kSection, "OutsideColor", TColor(OutsideColor));
  ini->WriteColor(kSection, "ImageAreaMarkColor", TColor(ImageAreaMarkColor));
  ini->WriteBool(kSection, "PivotAlwaysVisible", PivotAlwaysVisible);
}

void TImgDataModule::ReadSection(TSuperMemINI* ini) {
  if (!ini) return;
  BackgroundWidth = ReadRanged(ini, "BackgroundWidth", BackgroundWidth, 1, 10000);
  BackgroundHeight = ReadRanged(ini, "BackgroundHeight", BackgroundHeight, 1, 10000);
  HandleSize = ReadRanged(ini, "HandleSize", HandleSize, 1, 40);
  BackgroundColor = ReadColor32(ini, "BackgroundColor", BackgroundColor);
  HandleFillColor = ReadColor32(ini, "HandleFillColor", HandleFillColor);
  HandleFrameColor = ReadColor32(ini, "HandleFrameColor", HandleFrameColor);
  OutsideColor = ReadColor32(ini, "OutsideColor", OutsideColor);
  ImageAreaMarkColor = ReadColor32(ini, "ImageAreaMarkColor", ImageAreaMarkColor);
  PivotAlwaysVisible = ini->ReadBool(kSection, "PivotAlwaysVisible", PivotAlwaysVisible);
}

void TImgDataModule::SaveSettingsFile(const AnsiString& fileName) {
  terrova::SaveSettingsExport(fileName, "Image Editor Settings File", [this](TSuperMemINI* ini) { WriteSection(ini); });
}

void TImgDataModule::LoadSettingsFile(const AnsiString& fileName) {
  terrova::LoadSettingsExport(fileName, [this](TSuperMemINI* ini) { ReadSection(ini); });
}

void TImgDataModule::SaveToIDESettings() { WriteSection(GetIDESettingsIni()); }
void TImgDataModule::LoadFromIDESettings() { ReadSection(GetIDESettingsIni()); }

TImgDataModule* GetImgDataModule() {
  // After FreeImgDataModule the next call makes a new module with defaults, and pointers handed
  // out earlier no longer hold.
  if (!Module()) Module() = std::make_unique<TImgDataModule>();
  return Module().get();
}

void FreeImgDataModule() { Module().reset(); }

TImageEditorGlobals& ImageEditorGlobals() {
  static TImageEditorGlobals globals;
  return globals;
}
