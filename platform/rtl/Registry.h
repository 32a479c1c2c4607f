// Registry: a hierarchical store of keys holding named values, the program's
// own in place of the system's. One store per user, the text file "registry"
// in $XDG_CONFIG_HOME/Terrova (else ~/.config/Terrova); every root key names
// a top key of that store, so nothing here reaches the system's settings.
//
// Every change is applied to the store as it is on disk: under the lock file
// "registry.lock" the file is read again when another process changed it, the
// change made, and the whole store written through a temporary file renamed
// over it. Readers see the last complete store. A file that does not parse is
// read as far as it can be; the damaged file is copied beside it
// ("registry.damaged-<time>"), the notice handler is told, and the store is
// written again from what was read.
#pragma once

#include <functional>

#include "ClassesLists.h"
#include "IniFiles.h"
#include "TypInfo.h"

using HKEY = Cardinal;
inline constexpr HKEY HKEY_CLASSES_ROOT = 0x80000000u;
inline constexpr HKEY HKEY_CURRENT_USER = 0x80000001u;
inline constexpr HKEY HKEY_LOCAL_MACHINE = 0x80000002u;
inline constexpr HKEY HKEY_USERS = 0x80000003u;
inline constexpr HKEY HKEY_PERFORMANCE_DATA = 0x80000004u;
inline constexpr HKEY HKEY_CURRENT_CONFIG = 0x80000005u;
inline constexpr HKEY HKEY_DYN_DATA = 0x80000006u;

inline constexpr Cardinal KEY_READ = 0x20019u;
inline constexpr Cardinal KEY_WRITE = 0x20006u;
inline constexpr Cardinal KEY_ALL_ACCESS = 0xF003Fu;

TR_EXCEPTION(ERegistryException, Exception)

TR_ENUM(TRegDataType, rdUnknown, rdString, rdExpandString, rdInteger, rdBinary)

struct TRegDataInfo {
  TRegDataType RegData = rdUnknown;
  Integer DataSize = 0;
};

struct TRegKeyInfo {
  Integer NumSubKeys = 0;
  Integer MaxSubKeyLen = 0;
  Integer NumValues = 0;
  Integer MaxValueLen = 0;
  Integer MaxDataLen = 0;
  struct {
    Cardinal dwLowDateTime = 0;
    Cardinal dwHighDateTime = 0;
  } FileTime;  // the last change of the store, as 100 ns steps since 1601
};

namespace terrova {
// The store's file for the current environment.
AnsiString RegistryStoreFile();
// Told of what the store did on its own (a damaged file); the default writes
// the text to standard error. An empty handler restores the default.
void SetRegistryNoticeHandler(std::function<void(const AnsiString&)> handler);
// Limits of the store: a name of a key, a value name, the data of one value,
// the nesting of keys and the whole file.
inline constexpr size_t MaxRegKeyNameLength = 255;
inline constexpr size_t MaxRegValueNameLength = 16383;
inline constexpr size_t MaxRegDataSize = size_t(16) << 20;
inline constexpr size_t MaxRegKeyDepth = 512;
inline constexpr size_t MaxRegStoreSize = size_t(256) << 20;
}  // namespace terrova

// A key object over the store. Key names are separated by "\"; a name that
// starts with "\" is taken from the root key, any other from the open key
// (or the root when none is open). Names compare without regard to case. A
// name with an empty part, a part "." or "..", a control character or a part
// longer than MaxRegKeyNameLength names no key: opening it fails and creating
// it raises.
class TRegistry : public TObject {
  TR_CLASS(TRegistry, TObject)
  TRegistry();  // HKEY_CURRENT_USER, KEY_ALL_ACCESS
  explicit TRegistry(Cardinal access);
  ~TRegistry() override;

  void CloseKey();
  bool CreateKey(const AnsiString& key);  // raises ERegistryException when it cannot
  bool DeleteKey(const AnsiString& key);  // with its subkeys
  bool DeleteValue(const AnsiString& name);
  bool GetDataInfo(const AnsiString& valueName, TRegDataInfo& value);
  Integer GetDataSize(const AnsiString& valueName);  // -1 when missing
  TRegDataType GetDataType(const AnsiString& valueName);
  bool GetKeyInfo(TRegKeyInfo& value);  // of the open key
  void GetKeyNames(TStrings* strings);
  void GetValueNames(TStrings* strings);
  bool HasSubKeys();
  bool KeyExists(const AnsiString& key);
  bool LoadKey(const AnsiString& key, const AnsiString& fileName);
  // Copies oldName's tree to newName (when newName does not exist yet), then
  // deletes oldName when asked; a copy into its own subtree copies the tree
  // as it was.
  void MoveKey(const AnsiString& oldName, const AnsiString& newName, bool deleteOld);
  bool OpenKey(const AnsiString& key, bool canCreate);
  bool OpenKeyReadOnly(const AnsiString& key);
  Currency ReadCurrency(const AnsiString& name);
  // Copies the value into buffer when it fits in bufSize bytes; the value's
  // size (0 when missing). A string or integer value, or one larger than
  // bufSize, raises.
  Integer ReadBinaryData(const AnsiString& name, void* buffer, Integer bufSize);
  bool ReadBool(const AnsiString& name);
  TDateTime ReadDate(const AnsiString& name);
  TDateTime ReadDateTime(const AnsiString& name);
  Double ReadFloat(const AnsiString& name);
  Integer ReadInteger(const AnsiString& name);
  AnsiString ReadString(const AnsiString& name);  // "" when missing
  TDateTime ReadTime(const AnsiString& name);
  bool RegistryConnect(const AnsiString& uncName);
  void RenameValue(const AnsiString& oldName, const AnsiString& newName);
  bool ReplaceKey(const AnsiString& key, const AnsiString& fileName, const AnsiString& backUpFileName);
  bool RestoreKey(const AnsiString& key, const AnsiString& fileName);
  bool SaveKey(const AnsiString& key, const AnsiString& fileName);
  bool UnLoadKey(const AnsiString& key);
  bool ValueExists(const AnsiString& name);
  void WriteCurrency(const AnsiString& name, Currency value);
  void WriteBinaryData(const AnsiString& name, const void* buffer, Integer bufSize);
  void WriteBool(const AnsiString& name, bool value);
  void WriteDate(const AnsiString& name, TDateTime value);
  void WriteDateTime(const AnsiString& name, TDateTime value);
  void WriteFloat(const AnsiString& name, Double value);
  void WriteInteger(const AnsiString& name, Integer value);
  void WriteString(const AnsiString& name, const AnsiString& value);
  void WriteExpandString(const AnsiString& name, const AnsiString& value);
  void WriteTime(const AnsiString& name, TDateTime value);

  HKEY CurrentKey() const { return fCurrentKey; }  // 0 while no key is open
  const AnsiString& CurrentPath() const { return fCurrentPath; }
  bool LazyWrite() const { return fLazyWrite; }
  void SetLazyWrite(bool value) { fLazyWrite = value; }
  HKEY RootKey() const { return fRootKey; }
  void SetRootKey(HKEY value);  // closes the open key
  Cardinal Access() const { return fAccess; }
  void SetAccess(Cardinal value) { fAccess = value; }

 protected:
  // The open key, to be opened again after a detour.
  struct TOpenKey {
    HKEY Key = 0;
    AnsiString Path;
    bool ReadOnly = false;
  };
  TOpenKey OpenState() const { return {fCurrentKey, fCurrentPath, fReadOnly}; }
  void RestoreOpenState(const TOpenKey& state);
  // The kind and bytes of a value of the open key; false when it is missing.
  bool GetData(const AnsiString& name, TRegDataType& kind, AnsiString& data);

 private:
  // The path of key below the root (parts joined by "\"); false when the
  // name names no key.
  bool ResolvePath(const AnsiString& key, AnsiString& path) const;
  bool OpenPath(const AnsiString& key, bool canCreate, bool readOnly);
  void PutData(const AnsiString& name, TRegDataType kind, const void* data, size_t size);
  void ReadFixed(const AnsiString& name, void* value, size_t size);

  HKEY fRootKey = HKEY_CURRENT_USER;
  HKEY fCurrentKey = 0;
  AnsiString fCurrentPath;
  bool fReadOnly = false;
  bool fLazyWrite = true;
  Cardinal fAccess = KEY_ALL_ACCESS;
};

// A key of HKEY_CURRENT_USER (the file name) read as an INI file: sections
// are its subkeys ("" the key itself), idents their values. Integers and
// Booleans are written as strings; reading takes a string or an integer value.
class TRegIniFile : public TRegistry {
  TR_CLASS(TRegIniFile, TRegistry)
  explicit TRegIniFile(const AnsiString& fileName, Cardinal access = KEY_ALL_ACCESS);

  AnsiString ReadString(const AnsiString& section, const AnsiString& ident, const AnsiString& def);
  Integer ReadInteger(const AnsiString& section, const AnsiString& ident, Integer def);
  void WriteInteger(const AnsiString& section, const AnsiString& ident, Integer value);
  void WriteString(const AnsiString& section, const AnsiString& ident, const AnsiString& value);
  bool ReadBool(const AnsiString& section, const AnsiString& ident, bool def);
  void WriteBool(const AnsiString& section, const AnsiString& ident, bool value);
  void ReadSection(const AnsiString& section, TStrings* strings);        // the idents
  void ReadSections(TStrings* strings);                                  // the subkeys
  void ReadSectionValues(const AnsiString& section, TStrings* strings);  // "ident=value"
  void EraseSection(const AnsiString& section);
  void DeleteKey(const AnsiString& section, const AnsiString& ident);
  const AnsiString& FileName() const { return fFileName; }

  using TRegistry::DeleteKey;
  using TRegistry::ReadBool;
  using TRegistry::ReadInteger;
  using TRegistry::ReadString;
  using TRegistry::WriteBool;
  using TRegistry::WriteInteger;
  using TRegistry::WriteString;

  // Runs f with the section's key open (created when create), and the key
  // that was open before open again afterwards; false (f not run) when the
  // section is not there.
  bool InSection(const AnsiString& section, bool create, const std::function<void()>& f);

 private:
  AnsiString fFileName;
};

// An INI file over a TRegIniFile: the same keys, with integers, floats and
// dates written as the registry's own kinds of values.
class TRegistryIniFile : public TCustomIniFile {
  TR_CLASS(TRegistryIniFile, TCustomIniFile)
  explicit TRegistryIniFile(const AnsiString& fileName, Cardinal access = KEY_ALL_ACCESS);
  ~TRegistryIniFile() override;

  TR_INI_FILE_STORAGE
  void UpdateFile() override;  // every change is written already
  Integer ReadInteger(const AnsiString& section, const AnsiString& ident, Integer def) override;
  void WriteInteger(const AnsiString& section, const AnsiString& ident, Integer value) override;
  Double ReadFloat(const AnsiString& section, const AnsiString& ident, Double def) override;
  void WriteFloat(const AnsiString& section, const AnsiString& ident, Double value) override;
  TDateTime ReadDate(const AnsiString& section, const AnsiString& ident, TDateTime def) override;
  void WriteDate(const AnsiString& section, const AnsiString& ident, TDateTime value) override;
  TDateTime ReadDateTime(const AnsiString& section, const AnsiString& ident, TDateTime def) override;
  void WriteDateTime(const AnsiString& section, const AnsiString& ident, TDateTime value) override;
  TDateTime ReadTime(const AnsiString& section, const AnsiString& ident, TDateTime def) override;
  void WriteTime(const AnsiString& section, const AnsiString& ident, TDateTime value) override;
  Integer ReadBinaryStream(const AnsiString& section, const AnsiString& ident, TStream* value) override;
  void WriteBinaryStream(const AnsiString& section, const AnsiString& ident, TStream* value) override;
  bool ValueExists(const AnsiString& section, const AnsiString& ident) override;

  TRegIniFile* RegIniFile() const { return fRegIniFile.get(); }

 private:
  // A binary value of 8 bytes (a float or a date), or def.
  Double ReadEight(const AnsiString& section, const AnsiString& ident, Double def);
  void WriteEight(const AnsiString& section, const AnsiString& ident, Double value);
  std::unique_ptr<TRegIniFile> fRegIniFile;
};
