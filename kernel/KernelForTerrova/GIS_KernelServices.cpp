/*
 * Holds the host's message handler and the conversion of file names between absolute and
 * base-relative form. Host rules, when set, replace the built-in conversion entirely. Otherwise
 * FixFilePath and UnFixFilePath split paths into folder segments and work on those, so a change to
 * the segment format or to the "..\" count affects both.
 */
#include "GIS_KernelServices.h"

#include <vector>

#include "SysUtilsOS.h"

namespace {

TMsgToIDEEvent gMsgHandler;
TFilePathRule gFixRule = nullptr, gUnFixRule = nullptr;

AnsiString Backslashed(const AnsiString& s) {
  AnsiString r = s;
  for (char& c : r)
    if (c == '/') c = '\\';
  return r;
}

// Folder segments, each with its trailing "\"; stops at the first empty one.
std::vector<AnsiString> Segments(const AnsiString& folder) {
  // "C:\a\b\" gives "C:\", "a\" and "b\". A path that starts with "\" gives no segments at all.
  std::vector<AnsiString> out;
  size_t start = 0;
  while (start < folder.size()) {
    size_t e = folder.find('\\', start);
    if (e == AnsiString::npos || e == start) break;
    out.push_back(folder.substr(start, e - start + 1));
    start = e + 1;
  }
  return out;
}

AnsiString FolderPart(const AnsiString& name) {
  size_t p = name.rfind('\\');
  return p == AnsiString::npos ? AnsiString() : name.substr(0, p + 1);
}

AnsiString NamePart(const AnsiString& name) {
  size_t p = name.rfind('\\');
  return p == AnsiString::npos ? name : name.substr(p + 1);
}

AnsiString AsFolder(const AnsiString& base) {
  AnsiString b = Backslashed(base);
  if (!b.empty() && b.back() != '\\') b += '\\';
  return b;
}

}  // namespace

void SetMsgToIDEHandler(TMsgToIDEEvent handler) { gMsgHandler = handler; }

TMsgToIDEEvent MsgToIDEHandler() { return gMsgHandler; }

// Passing null for a rule brings the built-in conversion back for that direction.
void SetFilePathRules(TFilePathRule fix, TFilePathRule unfix) {
  gFixRule = fix;
  gUnFixRule = unfix;
}

void MsgToIDE(TObject* Sender, const AnsiString& Text, Integer Kind) {
  if (gMsgHandler) gMsgHandler(Sender, Text, Kind);
}

AnsiString FixFilePath(const AnsiString& FileName, const AnsiString& BaseFolder) {
  if (gFixRule) return gFixRule(FileName, BaseFolder);
  if (FileName.empty()) return AnsiString();
  if (BaseFolder.empty()) return FileName;
  // Only these copies are normalised; the early exits return FileName with its slashes as given.
  AnsiString file = Backslashed(FileName), base = AsFolder(BaseFolder);
  if (!terrova::SameTextAscii(ExtractFileDrive(file), ExtractFileDrive(base))) return FileName;
  std::vector<AnsiString> fs = Segments(FolderPart(file)), bs = Segments(base);
  size_t i = 0;
  while (i < fs.size() && i < bs.size() && terrova::SameTextAscii(fs[i], bs[i])) ++i;
  if (i == 0) return FileName;
  AnsiString r;
  if (i < bs.size())
    for (size_t k = 0; k < bs.size() - i + 1; ++k) r += "..\\";
  for (size_t k = i; k < fs.size(); ++k) r += fs[k];
  return r + NamePart(file);
}

AnsiString UnFixFilePath(const AnsiString& FileName, const AnsiString& BaseFolder) {
  if (gUnFixRule) return gUnFixRule(FileName, BaseFolder);
  if (FileName.empty()) return AnsiString();
  if (BaseFolder.empty()) return FileName;
  AnsiString file = Backslashed(FileName);
  if (!ExtractFileDrive(file).empty() || file[0] == '\\') return FileName;  // already absolute
  AnsiString base = AsFolder(BaseFolder);
  std::vector<AnsiString> fs = Segments(FolderPart(file)), bs = Segments(base);
  size_t i = 0;
  while (i < fs.size() && fs[i] == "..\\") ++i;
  // With no leading "..\" the name simply lies below the base folder.
  if (i == 0) return base + file;
  AnsiString r;
  if (i < bs.size())
    for (size_t k = 0; k < bs.size() - i + 1; ++k) r += bs[k];
  for (size_t k = i; k < fs.size(); ++k) r += fs[k];
  return r + NamePart(file);
}
