// The engine's file systems: the disk and our own resource store. The engine
// never opens a file directly; it names a file system by its description (the
// filer id: the component stream of the file-system instance, empty for the
// disk) and asks it for streams, tests, renames, temporary and backup names.
#pragma once

#include <functional>

#include "ClassesComponents.h"
#include "ClassesLists.h"
#include "ClassesStreams.h"

inline constexpr const char* SCantRenameFile = "Can't rename file %s to file %s";
inline constexpr const char* SCantDeleteFile = "Can't delete file %s";
inline constexpr const char* SCantCreateTempName = "Can't create temporary filename";
inline constexpr const char* SReadOnlyFile = "'%s' is a read-only file";
inline constexpr const char* SErrorUpdatingResource = "Error updating resource";
inline constexpr const char* SCantOpenModule = "Can't open module %s\r\nError code : %d";
inline constexpr const char* SInvalidResFileFormat = "Invalid file format";
inline constexpr const char* SResourceNotFound = "Resource not found";
inline constexpr const char* SNotAFileSystem = "Class %s is not a file system";
inline constexpr const char* SNoResourceStore = "Resource file %s does not exist or is not a regular file";

// The mode in which the engine reads scripts, forms and documents.
inline constexpr Word QuillReadMode = fmOpenRead | fmShareDenyWrite;

class TFileSystem : public TComponent {
  TR_CLASS(TFileSystem, TComponent)
  explicit TFileSystem(TComponent* AOwner) : TComponent(AOwner) {}

  // RenameFile, raising "Can't rename file %s to file %s" when it fails.
  void RenameFileOrFail(const AnsiString& oldName, const AnsiString& newName);
  // Raises "Can't delete file %s" when the file exists and cannot be deleted.
  void DeleteFileOrFail(const AnsiString& name);

  virtual AnsiString GetCurrentFolder() { return AnsiString(); }
  virtual void SetCurrentFolder(const AnsiString&) {}
  // A new stream (owned by the caller); mode fmCreate writes a new content.
  virtual TStream* OpenFileStream(const AnsiString& name, Word mode) = 0;
  virtual Integer GetFileAge(const AnsiString&) { return 0; }
  virtual bool RenameFile(const AnsiString&, const AnsiString&) { return true; }
  virtual bool IsReadOnly(const AnsiString&) { return false; }
  virtual bool DeleteFile(const AnsiString&) { return true; }
  virtual bool FileExists(const AnsiString& name) = 0;
  virtual AnsiString GetTempName(const AnsiString& name) { return name; }
  virtual AnsiString GetBackupName(const AnsiString& name);
  // 0: write through a temporary file and keep a backup; 1: write in place.
  virtual Integer GetSaveMode() { return 0; }
  virtual AnsiString ChangeExt(const AnsiString& name, const AnsiString& ext);
  // The name made absolute against folder (empty: the current folder). Names
  // without folders (resources) stay as they are.
  virtual AnsiString ExpandName(const AnsiString& name, const AnsiString&) { return name; }
};

// The disk.
class TWin32FileSystem : public TFileSystem {
  TR_CLASS(TWin32FileSystem, TFileSystem)
  explicit TWin32FileSystem(TComponent* AOwner) : TFileSystem(AOwner) {}

  AnsiString GetCurrentFolder() override;
  void SetCurrentFolder(const AnsiString& folder) override;
  TStream* OpenFileStream(const AnsiString& name, Word mode) override;  // a TFileStream
  Integer GetFileAge(const AnsiString& name) override;                 // packed date, -1 when missing
  bool RenameFile(const AnsiString& oldName, const AnsiString& newName) override;  // never replaces
  bool IsReadOnly(const AnsiString& name) override;
  bool DeleteFile(const AnsiString& name) override;
  bool FileExists(const AnsiString& name) override;
  // A new empty file in name's folder whose name starts with name's file name.
  AnsiString GetTempName(const AnsiString& name) override;
  AnsiString ExpandName(const AnsiString& name, const AnsiString& folder) override;
};

// A resource type: a standard number, or a name when Id is 0.
struct TResType {
  Integer Id = 0;
  AnsiString Name;
};

// A file name in a resource file system: extension removed, then type,
// backslash, resource name. "RCDATA\FORM1.DFM" is type 10, name FORM1.
void ParseResourcePath(const AnsiString& fileName, TResType& type, AnsiString& resName);

// The named resources of a resource file of our own (FileName), in place of
// the resources of a program file. A file name is a resource path (above).
class TResFileSystem : public TFileSystem {
  TR_CLASS(TResFileSystem, TFileSystem)
  explicit TResFileSystem(TComponent* AOwner) : TFileSystem(AOwner) {}

  const AnsiString& FileName() const { return fFileName; }
  void SetFileName(const AnsiString& value) { fFileName = value; }

  TStream* OpenFileStream(const AnsiString& name, Word mode) override;  // a TResWriteStream
  bool FileExists(const AnsiString& name) override;
  Integer GetSaveMode() override { return 1; }

 private:
  AnsiString fFileName;
};

// A resource in memory; written back to the resource file when freed after a
// write or a change of size. Free raises "Error updating resource" when the
// update fails; the stream writes nothing when it is freed while an
// exception propagates (the save did not finish).
class TResWriteStream : public TMemoryStream {
  TR_CLASS(TResWriteStream, TMemoryStream)
  TResWriteStream(const AnsiString& fileName, Word mode, const TResType& resType, const AnsiString& resName);
  ~TResWriteStream() override;
  LongInt Write(const void* buffer, LongInt count) override;
  void BeforeDestruction() override;

  bool Modified = false;
  Integer InitSize = 0;
  AnsiString ResName;
  TResType ResType;
  AnsiString FileName;

 private:
  void Commit(bool canRaise);
  bool fDone = false;
  int fUnwinding = 0;
};

// ---- the resource file --------------------------------------------------------------------

// A resource file holds "QRES", a 16-bit version (1), 16 reserved bits and a
// 32-bit entry count, then each entry: a 16-bit type number (0: a type name
// follows as a length byte and 1..255 characters), the name as a length byte
// and 1..255 characters, a 32-bit data size and the data; little-endian. An
// empty file is an empty store. Names and type names compare in any case.
struct TResEntryInfo {
  TResType Type;
  AnsiString Name;
  Int64 DataOffset = 0;
  UInt64 DataSize = 0;
};

// The entries of a resource file; raises EFOpenError when it cannot be read
// and EInvalidImage "Invalid file format" when it is not a resource file.
std::vector<TResEntryInfo> ReadResourceDirectory(TStream* stream);
// True when the resource exists; its bytes into data when given.
bool FindResourceData(const AnsiString& fileName, const TResType& type, const AnsiString& name,
                      AnsiString* data = nullptr);
// Replaces or adds the resource; the file is rewritten through a temporary
// name, so a failure leaves it as it was. False when the file is not an
// existing resource file or cannot be written. (Language is carried only.)
bool UpdateProgramResource(const AnsiString& fileName, const TResType& type, const AnsiString& name, Integer size,
                           const void* data, Integer language = 0);
// True when the resource starts with the binary form signature "TPF0".
// Raises "Can't open module ..." when the file cannot be read, and
// EResNotFound when the resource is missing.
bool IsFormResource(const AnsiString& moduleFile, const TResType& type, const AnsiString& name);
bool IsResourceStoreFile(const AnsiString& fileName);  // an existing regular file

// ---- shared file systems -------------------------------------------------------------------

// The file system of a description: empty gives the disk (never released).
// Otherwise the same description gives the same instance with one more
// reference; a new one is read back from the description, where only the two
// file-system classes may be created (others raise EFilerError) and a
// resource file system must name an existing regular file.
TFileSystem* AcquireFileSystem(const AnsiString& description);
void ReleaseFileSystem(TFileSystem* fs);
TFileSystem* DefaultFileSystem();
Integer SharedFileSystemCount();  // entries in the shared list

// The component in the binary component-stream form, as a string of bytes.
AnsiString ComponentToString(TComponent* component);
// The description of a resource file system over fileName.
AnsiString ResFileSystemDescription(const AnsiString& fileName);

// A reference to a shared file system for a scope.
class TFileSystemRef {
 public:
  explicit TFileSystemRef(const AnsiString& description) : fFS(AcquireFileSystem(description)) {}
  ~TFileSystemRef() { ReleaseFileSystem(fFS); }
  TFileSystemRef(const TFileSystemRef&) = delete;
  TFileSystemRef& operator=(const TFileSystemRef&) = delete;
  TFileSystem* operator->() const { return fFS; }
  TFileSystem* Get() const { return fFS; }

 private:
  TFileSystem* fFS;
};

// ---- what the scripter and the documents call -----------------------------------------------

// A stream of the file system of filerID that keeps the file system while it
// lives; Free() raises when the stream's own Free would.
TStream* OpenFilerStream(const AnsiString& filerID, const AnsiString& fileName, Word mode = QuillReadMode);
bool FilerFileExists(const AnsiString& filerID, const AnsiString& fileName);
// Loads the lines of a script or unit file of the file system of filerID.
void LoadStringsFromFiler(TStrings* lines, const AnsiString& filerID, const AnsiString& fileName);

// Saving with the file system's help: a read-only target is refused; save
// mode 0 writes a temporary file, makes the old file the backup and renames
// the temporary file over the name (the temporary file is removed when the
// write fails); save mode 1 writes in place.
void SaveThroughFileSystem(TFileSystem* fs, const AnsiString& name, const std::function<void(TStream*)>& write);

// Name expanded against folder in the file system of description; the
// process's current folder is not changed.
AnsiString ExpandInFolder(const AnsiString& folder, const AnsiString& name, const AnsiString& description);
// Empty for an empty name, else ExpandInFolder with baseFile's folder.
AnsiString ExpandRelativeTo(const AnsiString& baseFile, const AnsiString& name, const AnsiString& description);

// Registers the two file-system classes; frees the shared file systems.
void InitQuillSystemFiles();
void DoneQuillSystemFiles();
