// IniFiles: settings files of "[section]" and "key=value" lines.
#pragma once

#include <memory>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "ClassesLists.h"

TR_EXCEPTION(EIniFileException, Exception)

// Reading rules shared by both kinds: lines are trimmed; "[name]" starts a
// section (the name trimmed, letters of any case); "key=value" has key and value
// trimmed, inner spaces and quotes kept as written; a line starting with ";" is a
// comment; a section named twice is one section. ReadInteger takes "$" and "0x"
// hexadecimal; booleans are written "1" / "0" and read as a number (not 0 is true).
class TCustomIniFile : public TObject {
  TR_CLASS(TCustomIniFile, TObject)
  explicit TCustomIniFile(const AnsiString& fileName) : fFileName(fileName) {}
  const AnsiString& FileName() const { return fFileName; }

  bool SectionExists(const AnsiString& section);  // a section with at least one key
  virtual bool ValueExists(const AnsiString& section, const AnsiString& ident);
  virtual AnsiString ReadString(const AnsiString& section, const AnsiString& ident, const AnsiString& def) = 0;
  virtual void WriteString(const AnsiString& section, const AnsiString& ident, const AnsiString& value) = 0;
  virtual Integer ReadInteger(const AnsiString& section, const AnsiString& ident, Integer def);
  virtual void WriteInteger(const AnsiString& section, const AnsiString& ident, Integer value);
  virtual Int64 ReadInt64(const AnsiString& section, const AnsiString& ident, Int64 def);
  virtual void WriteInt64(const AnsiString& section, const AnsiString& ident, Int64 value);
  virtual bool ReadBool(const AnsiString& section, const AnsiString& ident, bool def);
  virtual void WriteBool(const AnsiString& section, const AnsiString& ident, bool value);
  virtual Double ReadFloat(const AnsiString& section, const AnsiString& ident, Double def);
  virtual void WriteFloat(const AnsiString& section, const AnsiString& ident, Double value);
  virtual TDateTime ReadDate(const AnsiString& section, const AnsiString& ident, TDateTime def);
  virtual void WriteDate(const AnsiString& section, const AnsiString& ident, TDateTime value);
  virtual TDateTime ReadDateTime(const AnsiString& section, const AnsiString& ident, TDateTime def);
  virtual void WriteDateTime(const AnsiString& section, const AnsiString& ident, TDateTime value);
  virtual TDateTime ReadTime(const AnsiString& section, const AnsiString& ident, TDateTime def);
  virtual void WriteTime(const AnsiString& section, const AnsiString& ident, TDateTime value);
  // Hexadecimal text, two digits a byte: read into value at its position
  // (returns the byte count), written from value's position to its end.
  virtual Integer ReadBinaryStream(const AnsiString& section, const AnsiString& ident, TStream* value);
  virtual void WriteBinaryStream(const AnsiString& section, const AnsiString& ident, TStream* value);
  virtual void ReadSection(const AnsiString& section, TStrings* strings) = 0;  // the keys
  virtual void ReadSections(TStrings* strings) = 0;
  virtual void ReadSectionValues(const AnsiString& section, TStrings* strings) = 0;  // the lines
  virtual void EraseSection(const AnsiString& section) = 0;
  virtual void DeleteKey(const AnsiString& section, const AnsiString& ident) = 0;
  virtual void UpdateFile() = 0;

 protected:
  AnsiString fFileName;
};

// A string list that finds strings and names through hash tables, built on
// the first search after a change; adding at the end keeps them.
class THashedStringList : public TStringList {
  TR_CLASS(THashedStringList, TStringList)
  Integer IndexOf(const AnsiString& s) override;
  Integer IndexOfName(const AnsiString& name) override;
  void Clear() override;
  void Delete(Integer index) override;
  void Exchange(Integer index1, Integer index2) override;
  void Put(Integer index, const AnsiString& s) override;
  void CustomSort(TStringListSortCompare compare) override;
  void InsertItem(Integer index, const AnsiString& s, TObject* o) override;

 private:
  AnsiString Key(std::string_view s) const;
  bool NameOf(const AnsiString& s, std::string_view& name) const;
  void Invalidate() { fValuesValid = fNamesValid = false; }
  void Rebuild();
  std::unordered_map<AnsiString, Integer> fValues;  // first index of each string
  std::unordered_map<AnsiString, Integer> fNames;   // and of each name
  bool fValuesValid = false;
  bool fNamesValid = false;
  bool fHashedCase = false;  // CaseSensitive and
  char fHashedSeparator = '=';  // NameValueSeparator when the tables were built
};

// One entry of a TStringHash bucket.
struct THashItem {
  THashItem* Next = nullptr;
  AnsiString Key;
  Integer Value = 0;
};

// A hash of strings to integers; ValueOf gives -1 for a missing key. The
// bucket count is the size asked for, at least 1 and at most MaxBuckets.
class TStringHash : public TObject {
  TR_CLASS(TStringHash, TObject)
  static constexpr Cardinal MaxBuckets = Cardinal(1) << 20;
  explicit TStringHash(Cardinal size = 256);
  ~TStringHash() override;
  virtual Cardinal HashOf(const AnsiString& key);
  void Add(const AnsiString& key, Integer value);
  void Clear();
  void Remove(const AnsiString& key);
  bool Modify(const AnsiString& key, Integer value);
  Integer ValueOf(const AnsiString& key);

 private:
  THashItem** Find(const AnsiString& key);
  std::vector<THashItem*> fBuckets;
};

// The storage a kind of settings file provides: the abstract members of
// TCustomIniFile, declared in each kind (UpdateFile with its own note).
#define TR_INI_FILE_STORAGE                                                                                    \
  AnsiString ReadString(const AnsiString& section, const AnsiString& ident, const AnsiString& def) override;  \
  void WriteString(const AnsiString& section, const AnsiString& ident, const AnsiString& value) override;     \
  void ReadSection(const AnsiString& section, TStrings* strings) override;                                    \
  void ReadSections(TStrings* strings) override;                                                              \
  void ReadSectionValues(const AnsiString& section, TStrings* strings) override;                              \
  void EraseSection(const AnsiString& section) override;                                                      \
  void DeleteKey(const AnsiString& section, const AnsiString& ident) override;

// The whole file in memory: read at creation, written by UpdateFile only.
// Comment lines and lines before the first section are not kept.
class TMemIniFile : public TCustomIniFile {
  TR_CLASS(TMemIniFile, TCustomIniFile)
  explicit TMemIniFile(const AnsiString& fileName);
  ~TMemIniFile() override;

  TR_INI_FILE_STORAGE
  void UpdateFile() override;  // through a temporary file; EIniFileException "Unable to write to %s"

  void Clear();
  void GetStrings(TStrings* list);  // "[section]", its lines, an empty line, for each section
  void SetStrings(TStrings* list);  // parses list as a file
  void Rename(const AnsiString& fileName, bool reload);
  bool CaseSensitive() const { return fCaseSensitive; }
  void SetCaseSensitive(bool value);

 private:
  struct Section {
    AnsiString name;
    std::unique_ptr<THashedStringList> lines;
  };
  friend class TIniFile;
  AnsiString Key(const AnsiString& name) const;
  bool FindValue(const AnsiString& section, const AnsiString& ident, AnsiString& value);
  void AddLine(std::string_view raw, THashedStringList*& lines);
  Section* FindSection(const AnsiString& name);
  Section* AddSection(const AnsiString& name);
  void LoadValues();
  std::vector<std::unique_ptr<Section>> fSections;  // in file order
  std::unordered_map<AnsiString, Section*> fIndex;  // by Key of the name
  bool fCaseSensitive = false;
};

// Writes through: each change rewrites the file at once (through a temporary
// file renamed over it, not synced to the disk), keeping its other lines,
// comments and layout as they are. Reads see the file as it is on disk; a
// value in matching single or double quotes is read without them.
class TIniFile : public TCustomIniFile {
  TR_CLASS(TIniFile, TCustomIniFile)
  explicit TIniFile(const AnsiString& fileName);

  TR_INI_FILE_STORAGE
  void UpdateFile() override;  // nothing left to write

 private:
  void Load();
  void Save();
  void Refresh();                 // reloads when the file changed on disk
  TMemIniFile* View();            // the values of the lines, parsed once
  std::vector<AnsiString> fLines;
  std::unique_ptr<TMemIniFile> fView;
  AnsiString fLineBreak = "\r\n";
  bool fUnreadable = false;  // the file is there but could not be read: no writes
  Int64 fStamp = -2;  // modification time (ns) and size when the lines were read
  Int64 fSize = -2;
};
