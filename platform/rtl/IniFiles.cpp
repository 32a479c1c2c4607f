#include "IniFiles.h"

#include <sys/stat.h>

#include "ClassesStreams.h"
#include "RtlConsts.h"
#include "SysUtilsOS.h"
#include "TypInfo.h"

TR_CLASS_IMPL(EIniFileException) {}

namespace {
enum class LineKind { Other, Section, Key };

// One line of a file: a section header, a key line or anything else (views
// into the line).
struct ParsedLine {
  LineKind kind = LineKind::Other;
  std::string_view name;   // the section or the key
  std::string_view value;  // of a key
};

ParsedLine ParseLine(std::string_view raw) {
  using terrova::TrimmedView;
  ParsedLine r;
  std::string_view s = TrimmedView(raw);
  if (s.empty() || s[0] == ';') return r;
  if (s.size() >= 2 && s.front() == '[' && s.back() == ']') {
    r.kind = LineKind::Section;
    r.name = TrimmedView(s.substr(1, s.size() - 2));
    return r;
  }
  size_t eq = s.find('=');
  if (eq == std::string_view::npos) {
    r.name = s;  // a line of the section without a value
    return r;
  }
  r.kind = LineKind::Key;
  r.name = TrimmedView(s.substr(0, eq));
  r.value = TrimmedView(s.substr(eq + 1));
  return r;
}

bool SameName(std::string_view a, const AnsiString& b) { return a.size() == b.size() && AnsiSameText(AnsiString(a), b); }

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// "0x1F" is read as "$1F".
AnsiString IntegerText(AnsiString s) {
  if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) s = "$" + s.substr(2);
  return s;
}

[[noreturn]] void RaiseWriteError(const AnsiString& fileName) {
  throw EIniFileException(Format(RtlConsts::SIniFileWriteError, fileName));
}
}  // namespace

// ---- TCustomIniFile ---------------------------------------------------------------------
TR_CLASS_IMPL(TCustomIniFile) {}

bool TCustomIniFile::SectionExists(const AnsiString& section) {
  TStringList s;
  ReadSection(section, &s);
  return s.Count() > 0;
}

bool TCustomIniFile::ValueExists(const AnsiString& section, const AnsiString& ident) {
  TStringList s;
  ReadSection(section, &s);
  return s.IndexOf(ident) >= 0;
}

Integer TCustomIniFile::ReadInteger(const AnsiString& section, const AnsiString& ident, Integer def) {
  return StrToIntDef(IntegerText(ReadString(section, ident, "")), def);
}

void TCustomIniFile::WriteInteger(const AnsiString& section, const AnsiString& ident, Integer value) {
  WriteString(section, ident, IntToStr(value));
}

Int64 TCustomIniFile::ReadInt64(const AnsiString& section, const AnsiString& ident, Int64 def) {
  return StrToInt64Def(IntegerText(ReadString(section, ident, "")), def);
}

void TCustomIniFile::WriteInt64(const AnsiString& section, const AnsiString& ident, Int64 value) {
  WriteString(section, ident, IntToStr(value));
}

bool TCustomIniFile::ReadBool(const AnsiString& section, const AnsiString& ident, bool def) {
  return ReadInteger(section, ident, def ? 1 : 0) != 0;
}

void TCustomIniFile::WriteBool(const AnsiString& section, const AnsiString& ident, bool value) {
  WriteString(section, ident, value ? "1" : "0");
}

Double TCustomIniFile::ReadFloat(const AnsiString& section, const AnsiString& ident, Double def) {
  AnsiString s = ReadString(section, ident, "");
  if (s.empty()) return def;
  try {
    return Double(StrToFloat(s));
  } catch (const EConvertError&) {
    return def;
  }
}

void TCustomIniFile::WriteFloat(const AnsiString& section, const AnsiString& ident, Double value) {
  WriteString(section, ident, FloatToStr(value));
}

namespace {
template <class Parse>
TDateTime ReadDateValue(TCustomIniFile& ini, const AnsiString& section, const AnsiString& ident, TDateTime def, Parse parse) {
  AnsiString s = ini.ReadString(section, ident, "");
  if (s.empty()) return def;
  TDateTime dt;
  return parse(s, dt) ? dt : def;
}
}  // namespace

TDateTime TCustomIniFile::ReadDate(const AnsiString& section, const AnsiString& ident, TDateTime def) {
  return ReadDateValue(*this, section, ident, def, [](const AnsiString& s, TDateTime& d) { return TryStrToDate(s, d); });
}

void TCustomIniFile::WriteDate(const AnsiString& section, const AnsiString& ident, TDateTime value) {
  WriteString(section, ident, DateToStr(value));
}

TDateTime TCustomIniFile::ReadDateTime(const AnsiString& section, const AnsiString& ident, TDateTime def) {
  return ReadDateValue(*this, section, ident, def, [](const AnsiString& s, TDateTime& d) { return TryStrToDateTime(s, d); });
}

void TCustomIniFile::WriteDateTime(const AnsiString& section, const AnsiString& ident, TDateTime value) {
  WriteString(section, ident, DateTimeToStr(value));
}

TDateTime TCustomIniFile::ReadTime(const AnsiString& section, const AnsiString& ident, TDateTime def) {
  return ReadDateValue(*this, section, ident, def, [](const AnsiString& s, TDateTime& d) { return TryStrToTime(s, d); });
}

void TCustomIniFile::WriteTime(const AnsiString& section, const AnsiString& ident, TDateTime value) {
  WriteString(section, ident, TimeToStr(value));
}

Integer TCustomIniFile::ReadBinaryStream(const AnsiString& section, const AnsiString& ident, TStream* value) {
  AnsiString text = ReadString(section, ident, "");
  AnsiString bytes;
  bytes.reserve(text.size() / 2);
  for (size_t i = 0; i + 1 < text.size(); i += 2) {
    int hi = HexDigit(text[i]), lo = HexDigit(text[i + 1]);
    if (hi < 0 || lo < 0) break;
    bytes += char(hi << 4 | lo);
  }
  if (bytes.empty()) return 0;
  Int64 pos = value->GetPosition();
  value->WriteBuffer(bytes.data(), LongInt(bytes.size()));
  if (Cast<TMemoryStream>(value)) value->SetPosition(pos);  // a memory stream is left at the data
  return Integer(bytes.size());
}

void TCustomIniFile::WriteBinaryStream(const AnsiString& section, const AnsiString& ident, TStream* value) {
  static const char digits[] = "0123456789ABCDEF";
  TMemoryStream m;
  Int64 n = value->GetSize() - value->GetPosition();
  if (n > 0) m.CopyFrom(value, n);
  AnsiString text;
  text.reserve(size_t(m.Size()) * 2);
  for (unsigned char c : m.Bytes()) {
    text += digits[c >> 4];
    text += digits[c & 15];
  }
  WriteString(section, ident, text);
}

// ---- THashedStringList and TStringHash ------------------------------------------------------
TR_CLASS_IMPL(THashedStringList) {}

AnsiString THashedStringList::Key(std::string_view s) const {
  return fHashedCase ? AnsiString(s) : AnsiLowerCase(AnsiString(s));
}

bool THashedStringList::NameOf(const AnsiString& s, std::string_view& name) const {
  size_t p = s.find(fHashedSeparator);
  if (p == AnsiString::npos) return false;
  name = std::string_view(s).substr(0, p);
  return true;
}

void THashedStringList::Rebuild() {
  if (fHashedCase != CaseSensitive() || fHashedSeparator != NameValueSeparator()) Invalidate();
  if (fValuesValid && fNamesValid) return;
  fHashedCase = CaseSensitive();
  fHashedSeparator = NameValueSeparator();
  fValues.clear();
  fNames.clear();
  for (Integer i = 0, n = Count(); i < n; ++i) {
    AnsiString s = Get(i);
    std::string_view name;
    if (NameOf(s, name)) fNames.emplace(Key(name), i);
    fValues.emplace(Key(s), i);
  }
  fValuesValid = fNamesValid = true;
}

// Short lists are searched in order: cheaper than building the tables.
constexpr Integer kHashedFrom = 16;

Integer THashedStringList::IndexOf(const AnsiString& s) {
  if (Count() < kHashedFrom) return TStringList::IndexOf(s);
  Rebuild();
  auto it = fValues.find(Key(s));
  return it == fValues.end() ? -1 : it->second;
}

Integer THashedStringList::IndexOfName(const AnsiString& name) {
  if (Count() < kHashedFrom) return TStringList::IndexOfName(name);
  Rebuild();
  auto it = fNames.find(Key(name));
  return it == fNames.end() ? -1 : it->second;
}

void THashedStringList::Clear() {
  Invalidate();
  TStringList::Clear();
}

void THashedStringList::Delete(Integer index) {
  Invalidate();
  TStringList::Delete(index);
}

void THashedStringList::Exchange(Integer index1, Integer index2) {
  Invalidate();
  TStringList::Exchange(index1, index2);
}

void THashedStringList::CustomSort(TStringListSortCompare compare) {
  Invalidate();
  TStringList::CustomSort(compare);
}

// A new value for a name keeps the table of names.
void THashedStringList::Put(Integer index, const AnsiString& s) {
  AnsiString old = Get(index);
  std::string_view a, b;
  bool sameName = NameOf(old, a) && NameOf(s, b) && Key(a) == Key(b);
  TStringList::Put(index, s);
  fValuesValid = false;
  if (!sameName) fNamesValid = false;
}

void THashedStringList::InsertItem(Integer index, const AnsiString& s, TObject* o) {
  bool append = index == Count();
  TStringList::InsertItem(index, s, o);
  if (!append) {
    Invalidate();
    return;
  }
  if (fValuesValid) fValues.emplace(Key(s), index);
  std::string_view name;
  if (fNamesValid && NameOf(s, name)) fNames.emplace(Key(name), index);
}

TR_CLASS_IMPL(TStringHash) {}

TStringHash::TStringHash(Cardinal size) : fBuckets(std::clamp<Cardinal>(size, 1, MaxBuckets), nullptr) {}

TStringHash::~TStringHash() { Clear(); }

Cardinal TStringHash::HashOf(const AnsiString& key) {
  Cardinal h = 0;
  for (unsigned char c : key) h = ((h << 2) | (h >> 30)) ^ c;
  return h;
}

THashItem** TStringHash::Find(const AnsiString& key) {
  THashItem** p = &fBuckets[HashOf(key) % fBuckets.size()];
  while (*p && (*p)->Key != key) p = &(*p)->Next;
  return p;
}

void TStringHash::Add(const AnsiString& key, Integer value) {
  THashItem*& head = fBuckets[HashOf(key) % fBuckets.size()];
  head = new THashItem{head, key, value};
}

void TStringHash::Clear() {
  for (THashItem*& head : fBuckets) {
    while (head) {
      THashItem* n = head->Next;
      delete head;
      head = n;
    }
  }
}

void TStringHash::Remove(const AnsiString& key) {
  THashItem** p = Find(key);
  if (THashItem* it = *p) {
    *p = it->Next;
    delete it;
  }
}

bool TStringHash::Modify(const AnsiString& key, Integer value) {
  THashItem* it = *Find(key);
  if (!it) return false;
  it->Value = value;
  return true;
}

Integer TStringHash::ValueOf(const AnsiString& key) {
  THashItem* it = *Find(key);
  return it ? it->Value : -1;
}

// ---- TMemIniFile ------------------------------------------------------------------------------
TR_CLASS_IMPL(TMemIniFile) {}

TMemIniFile::TMemIniFile(const AnsiString& fileName) : TCustomIniFile(fileName) { LoadValues(); }

TMemIniFile::~TMemIniFile() = default;

void TMemIniFile::LoadValues() {
  Clear();
  if (fFileName.empty() || !FileExists(fFileName)) return;
  AnsiString text = terrova::ReadFileBytes(fFileName);
  THashedStringList* lines = nullptr;
  terrova::ForEachLine(text, [&](std::string_view line) { AddLine(line, lines); });
}

// One line of a file into the section read last (lines before the first
// section and comments are dropped).
void TMemIniFile::AddLine(std::string_view raw, THashedStringList*& lines) {
  ParsedLine p = ParseLine(raw);
  if (p.kind == LineKind::Section) {
    AnsiString name(p.name);
    Section* s = FindSection(name);
    lines = (s ? s : AddSection(name))->lines.get();
  } else if (lines && p.kind == LineKind::Key) {
    AnsiString line;
    line.reserve(p.name.size() + 1 + p.value.size());
    line.append(p.name).append(1, '=').append(p.value);
    lines->Add(line);
  } else if (lines && !p.name.empty()) {
    lines->Add(AnsiString(p.name));
  }
}

void TMemIniFile::Clear() {
  fIndex.clear();
  fSections.clear();
}

AnsiString TMemIniFile::Key(const AnsiString& name) const { return fCaseSensitive ? name : AnsiLowerCase(name); }

TMemIniFile::Section* TMemIniFile::FindSection(const AnsiString& name) {
  auto it = fIndex.find(Key(name));
  return it == fIndex.end() ? nullptr : it->second;
}

TMemIniFile::Section* TMemIniFile::AddSection(const AnsiString& name) {
  auto lines = std::make_unique<THashedStringList>();
  lines->SetCaseSensitive(fCaseSensitive);
  fSections.push_back(std::make_unique<Section>(Section{name, std::move(lines)}));
  Section* s = fSections.back().get();
  fIndex.emplace(Key(name), s);
  return s;
}

// The index is rebuilt under the new rule; of sections whose names then
// compare equal, the first is found.
void TMemIniFile::SetCaseSensitive(bool value) {
  if (value == fCaseSensitive) return;
  fCaseSensitive = value;
  fIndex.clear();
  for (auto& s : fSections) {
    s->lines->SetCaseSensitive(value);
    fIndex.emplace(Key(s->name), s.get());
  }
}

void TMemIniFile::SetStrings(TStrings* list) {
  Clear();
  THashedStringList* lines = nullptr;
  for (Integer i = 0, n = list->Count(); i < n; ++i) AddLine(list->Get(i), lines);
}

void TMemIniFile::GetStrings(TStrings* list) {
  terrova::InUpdate(list, [&] {
    for (auto& s : fSections) {
      list->Add("[" + s->name + "]");
      for (Integer i = 0; i < s->lines->Count(); ++i) list->Add(s->lines->Get(i));
      list->Add("");
    }
  });
}

void TMemIniFile::Rename(const AnsiString& fileName, bool reload) {
  fFileName = fileName;
  if (reload) LoadValues();
}

bool TMemIniFile::FindValue(const AnsiString& section, const AnsiString& ident, AnsiString& value) {
  Section* s = FindSection(section);
  Integer i = s ? s->lines->IndexOfName(ident) : -1;
  if (i < 0) return false;
  value = s->lines->Get(i).substr(ident.size() + 1);
  return true;
}

AnsiString TMemIniFile::ReadString(const AnsiString& section, const AnsiString& ident, const AnsiString& def) {
  AnsiString v;
  return FindValue(section, ident, v) ? v : def;
}

void TMemIniFile::WriteString(const AnsiString& section, const AnsiString& ident, const AnsiString& value) {
  Section* s = FindSection(section);
  if (!s) s = AddSection(section);
  AnsiString line = ident + "=" + value;
  Integer i = s->lines->IndexOfName(ident);
  if (i >= 0) s->lines->Put(i, line);
  else s->lines->Add(line);
}

void TMemIniFile::ReadSection(const AnsiString& section, TStrings* strings) {
  terrova::InUpdate(strings, [&] {
    strings->Clear();
    if (Section* s = FindSection(section))
      for (Integer i = 0; i < s->lines->Count(); ++i) {
        AnsiString name = s->lines->Names(i);
        if (!name.empty()) strings->Add(name);
      }
  });
}

void TMemIniFile::ReadSections(TStrings* strings) {
  terrova::InUpdate(strings, [&] {
    strings->Clear();
    for (auto& s : fSections) strings->Add(s->name);
  });
}

void TMemIniFile::ReadSectionValues(const AnsiString& section, TStrings* strings) {
  terrova::InUpdate(strings, [&] {
    strings->Clear();
    if (Section* s = FindSection(section)) strings->AddStrings(s->lines.get());
  });
}

void TMemIniFile::EraseSection(const AnsiString& section) {
  Section* s = FindSection(section);
  if (!s) return;
  fIndex.erase(Key(section));
  fSections.erase(std::find_if(fSections.begin(), fSections.end(), [&](auto& p) { return p.get() == s; }));
}

void TMemIniFile::DeleteKey(const AnsiString& section, const AnsiString& ident) {
  if (Section* s = FindSection(section)) {
    Integer i = s->lines->IndexOfName(ident);
    if (i >= 0) s->lines->Delete(i);
  }
}

void TMemIniFile::UpdateFile() {
  TStringList list;
  GetStrings(&list);
  try {
    list.SaveToFile(fFileName);
  } catch (const EStreamError&) {
    RaiseWriteError(fFileName);
  }
}

// ---- TIniFile ------------------------------------------------------------------------------------
TR_CLASS_IMPL(TIniFile) {}

TIniFile::TIniFile(const AnsiString& fileName) : TCustomIniFile(fileName) { Refresh(); }

static void FileStamp(const AnsiString& fileName, Int64& stamp, Int64& size) {
  struct stat st;
  if (::stat(terrova::NativePath(fileName).c_str(), &st) != 0) {
    stamp = size = -1;
    return;
  }
  stamp = Int64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  size = Int64(st.st_size);
}

void TIniFile::Refresh() {
  Int64 stamp, size;
  FileStamp(fFileName, stamp, size);
  if (stamp == fStamp && size == fSize) return;
  Load();
}

void TIniFile::Load() {
  fLines.clear();
  fView.reset();
  fUnreadable = false;
  FileStamp(fFileName, fStamp, fSize);
  if (fSize < 0) return;
  AnsiString text;
  try {
    text = terrova::ReadFileBytes(fFileName);
  } catch (const EStreamError&) {
    fUnreadable = true;  // reads as empty; writing would lose its content
    return;
  }
  fLineBreak = text.find("\r\n") == AnsiString::npos && text.find('\n') != AnsiString::npos ? "\n" : "\r\n";
  terrova::ForEachLine(text, [&](std::string_view line) { fLines.emplace_back(line); });
}

void TIniFile::Save() {
  if (fUnreadable) {
    Load();
    RaiseWriteError(fFileName);
  }
  AnsiString text;
  for (auto& l : fLines) text += l + fLineBreak;
  try {
    terrova::WriteFileAtomic(fFileName, text, false);
  } catch (const EStreamError&) {
    Load();  // the file is as it was
    RaiseWriteError(fFileName);
  }
  fView.reset();
  FileStamp(fFileName, fStamp, fSize);
}

TMemIniFile* TIniFile::View() {
  Refresh();
  if (!fView) {
    fView = std::make_unique<TMemIniFile>("");
    THashedStringList* lines = nullptr;
    for (auto& l : fLines) fView->AddLine(l, lines);
  }
  return fView.get();
}

AnsiString TIniFile::ReadString(const AnsiString& section, const AnsiString& ident, const AnsiString& def) {
  AnsiString v;
  if (!View()->FindValue(section, ident, v)) return def;
  if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front()) return v.substr(1, v.size() - 2);
  return v;
}

void TIniFile::ReadSection(const AnsiString& section, TStrings* strings) { View()->ReadSection(section, strings); }
void TIniFile::ReadSections(TStrings* strings) { View()->ReadSections(strings); }
void TIniFile::ReadSectionValues(const AnsiString& section, TStrings* strings) {
  View()->ReadSectionValues(section, strings);
}

void TIniFile::WriteString(const AnsiString& section, const AnsiString& ident, const AnsiString& value) {
  Refresh();
  AnsiString line = ident + "=" + value;
  // A new key goes after the last key of the first section of that name.
  size_t insertAt = AnsiString::npos;
  bool inSection = false, inFirst = false;
  for (size_t i = 0; i < fLines.size(); ++i) {
    ParsedLine p = ParseLine(fLines[i]);
    if (p.kind == LineKind::Section) {
      inSection = SameName(p.name, section);
      inFirst = inSection && insertAt == AnsiString::npos;
      if (inFirst) insertAt = i + 1;
      continue;
    }
    if (!inSection) continue;
    if (p.kind == LineKind::Key && SameName(p.name, Trim(ident))) {
      fLines[i] = line;
      Save();
      return;
    }
    if (inFirst && (p.kind == LineKind::Key || !p.name.empty())) insertAt = i + 1;
  }
  if (insertAt != AnsiString::npos) {
    fLines.insert(fLines.begin() + std::ptrdiff_t(insertAt), line);
  } else {
    if (!fLines.empty() && !Trim(fLines.back()).empty()) fLines.push_back("");
    fLines.push_back("[" + section + "]");
    fLines.push_back(line);
  }
  Save();
}

void TIniFile::EraseSection(const AnsiString& section) {
  Refresh();
  std::vector<AnsiString> kept;
  bool erasing = false, changed = false;
  for (auto& l : fLines) {
    ParsedLine p = ParseLine(l);
    if (p.kind == LineKind::Section) erasing = SameName(p.name, section);
    if (erasing) changed = true;
    else kept.push_back(l);
  }
  if (!changed) return;
  fLines.swap(kept);
  Save();
}

void TIniFile::DeleteKey(const AnsiString& section, const AnsiString& ident) {
  Refresh();
  bool inSection = false;
  for (size_t i = 0; i < fLines.size(); ++i) {
    ParsedLine p = ParseLine(fLines[i]);
    if (p.kind == LineKind::Section) inSection = SameName(p.name, section);
    else if (inSection && p.kind == LineKind::Key && SameName(p.name, ident)) {
      fLines.erase(fLines.begin() + std::ptrdiff_t(i));
      Save();
      return;
    }
  }
}

void TIniFile::UpdateFile() {}
