/*
 * Holds process-wide hooks for messages and for file paths, with built-in path rules used when no
 * hook is set. FixFilePath makes a name relative to a base folder and UnFixFilePath joins it to
 * the base again. Both built-in rules work on backslashed text cut into folder parts, and they
 * share one way of counting "..\" steps, so they must change together.
 */
#include "GIS_KernelServices.h"

#include <algorithm>
#include <vector>

#include "SysUtilsOS.h"

namespace {

TMsgToIDEEvent gMsgHandler;
TFilePathRule gFixRule = nullptr, gUnFixRule = nullptr;

}  // namespace

void SetMsgToIDEHandler(TMsgToIDEEvent handler) { gMsgHandler = handler; }

TMsgToIDEEvent MsgToIDEHandler() { return gMsgHandler; }

// Either rule may be null, which brings back the built-in one for that direction alone.
void SetFilePathRules(TFilePathRule fix, TFilePathRule unfix) {
  gFixRule = fix;
  gUnFixRule = unfix;
}

void MsgToIDE(TObject* Sender, const AnsiString& Text, Integer Kind) {
  // Without a handler the message is dropped.
  if (gMsgHandler) gMsgHandler(Sender, Text, Kind);
}

AnsiString FixFilePath(const AnsiString& FileName, const AnsiString& BaseFolder) {
  return gFixRule ? gFixRule(FileName, BaseFolder) : terrova::FixFilePathRule(FileName, BaseFolder);
}

AnsiString UnFixFilePath(const AnsiString& FileName, const AnsiString& BaseFolder) {
  return gUnFixRule ? gUnFixRule(FileName, BaseFolder) : terrova::UnFixFilePathRule(FileName, BaseFolder);
}

namespace terrova {
namespace {

AnsiString Backslashed(AnsiString s) {
  std::replace(s.begin(), s.end(), '/', '\\');
  return s;
}

// The folder parts of a path (up to its last "\"), each with its "\". A
// leading single "\" is the root part; cutting stops at the first empty part,
// so a network path ("\\server\...") has none.
std::vector<AnsiString> FolderParts(const AnsiString& path) {
  std::vector<AnsiString> parts;
  size_t last = path.rfind('\\');
  if (last == AnsiString::npos) return parts;
  size_t start = 0;
  if (path[0] == '\\' && (path.size() < 2 || path[1] != '\\')) {
    parts.push_back("\\");
    start = 1;
  }
  // "C:\maps\a.shp" gives "C:\" and "maps\"; the file name after the last "\" is left to NamePart.
  while (start <= last) {
    size_t end = path.find('\\', start);
    if (end == start) break;
    parts.push_back(path.substr(start, end - start + 1));
    start = end + 1;
  }
  return parts;
}

AnsiString NamePart(const AnsiString& path) {
  size_t last = path.rfind('\\');
  return last == AnsiString::npos ? path : path.substr(last + 1);
}

AnsiString AsFolder(const AnsiString& base) {
  AnsiString b = Backslashed(base);
  if (!b.empty() && b.back() != '\\') b += '\\';
  return b;
}

bool SamePart(const AnsiString& a, const AnsiString& b) { return SameTextAscii(a, b); }

}  // namespace

AnsiString FixFilePathRule(const AnsiString& fileName, const AnsiString& baseFolder) {
  if (fileName.empty()) return AnsiString();
  if (baseFolder.empty()) return fileName;
  AnsiString file = Backslashed(fileName), base = AsFolder(baseFolder);
  // No relative path leads from one drive to another, so the name goes back as it was given,
  // slashes included.
  if (!SameTextAscii(ExtractFileDrive(file), ExtractFileDrive(base))) return fileName;
  std::vector<AnsiString> fs = FolderParts(file), bs = FolderParts(base);
  size_t i = 0;
  while (i < fs.size() && i < bs.size() && SamePart(fs[i], bs[i])) ++i;
  if (i == 0) return fileName;
  AnsiString r;
  // Writes one "..\" more than the folders climbed: from base "C:\a\b\" the file "C:\a\c\x.shp"
  // shares two of three parts and becomes "..\..\c\x.shp". A file below the base gets none.
  if (i < bs.size())
    for (size_t k = 0; k < bs.size() - i + 1; ++k) r += "..\\";
  for (size_t k = i; k < fs.size(); ++k) r += fs[k];
  return r + NamePart(file);
}

AnsiString UnFixFilePathRule(const AnsiString& fileName, const AnsiString& baseFolder) {
  if (fileName.empty()) return AnsiString();
  if (baseFolder.empty()) return fileName;
  AnsiString file = Backslashed(fileName);
  if (!ExtractFileDrive(file).empty() || file[0] == '\\') return fileName;  // absolute already
  AnsiString base = AsFolder(baseFolder);
  std::vector<AnsiString> fs = FolderParts(file), bs = FolderParts(base);
  size_t k = 0;
  while (k < fs.size() && SamePart(fs[k], "..\\")) ++k;
  AnsiString r;
  if (k == 0) {
    r = base + file;
  } else {
    // Never above the first part: a drive or root that is all the two share stays.
    size_t keep = bs.size() > k ? bs.size() - k + 1 : std::min<size_t>(bs.size(), 1);
    for (size_t n = 0; n < keep; ++n) r += bs[n];
    for (size_t n = k; n < fs.size(); ++n) r += fs[n];
    r += NamePart(file);
  }
  // A base written only with "/" gets its answer in "/": "/data" and "maps\a.shp" give
  // "/data/maps/a.shp".
  bool slashes = baseFolder.find('/') != AnsiString::npos && baseFolder.find('\\') == AnsiString::npos;
  if (slashes) std::replace(r.begin(), r.end(), '\\', '/');
  return r;
}

}  // namespace terrova
