/*
 * Binds the ini-file classes and the string hash to the script engine. A script's Create on the
 * ini classes lands in a factory, which puts the file name through the file-right check before it
 * makes the object, and Rename takes the same check before the native call. The remaining members
 * go straight to the native methods.
 */
#include "ClassesStreams.h"
#include "ImportUnit.h"
#include "IniFiles.h"
#include "QuillRights.h"
#include "RtlBind.h"
#include "RtlImports.h"
#include "RtlRecords.h"

namespace {
using terrova::imports::CtorThrough;
using terrova::imports::MarkVirtual;

// A file a script names is one its rights allow.
void CheckIniFile(const AnsiString& fileName) {
  // An empty name skips the check. A refusal has to leave as an exception, because the callers go
  // on to use the name as soon as this returns.
  if (!fileName.empty()) terrova::CheckFileRight(fileName, "INI file");
}

// Create of TCustomIniFile makes the class it is called on: a file written
// through (TIniFile) or held in memory; the abstract class itself makes nothing.
TCustomIniFile* MakeIniFile(TClass k, const AnsiString& fileName) {
  // k only picks the branch: a descendant of TMemIniFile still yields a plain TMemIniFile.
  if (k->InheritsFrom(TMemIniFile::StaticClass())) {
    CheckIniFile(fileName);
    return new TMemIniFile(fileName);
  }
  // TCustomIniFile itself ends here, before its file name is looked at.
  if (!k->InheritsFrom(TIniFile::StaticClass())) throw EAbstractError("Abstract error");
  CheckIniFile(fileName);
  return new TIniFile(fileName);
}
TMemIniFile* MakeMemIniFile(TClass, const AnsiString& fileName) {
  CheckIniFile(fileName);
  return new TMemIniFile(fileName);
}
void RenameOf(TMemIniFile* ini, const AnsiString& fileName, bool reload) {
  // Checked as on creation, or a script could create the object under an allowed name and then
  // move it to another file.
  CheckIniFile(fileName);
  ini->Rename(fileName, reload);
}
}  // namespace

TR_IMPORT_UNIT(IniFiles_imp) {
  u.record<THashItem>();

  {
    auto c = u.cls<TCustomIniFile>();
    using T = TCustomIniFile;
    CtorThrough<T, &MakeIniFile>("Create");
    QB_METHOD(c, SectionExists);
    MarkVirtual({QB_METHOD(c, ReadString),        QB_METHOD(c, WriteString),   QB_METHOD(c, ReadInteger),
                 QB_METHOD(c, WriteInteger),      QB_METHOD(c, ReadBool),      QB_METHOD(c, WriteBool),
                 QB_METHOD(c, ReadBinaryStream),  QB_METHOD(c, ReadDate),      QB_METHOD(c, ReadDateTime),
                 QB_METHOD(c, ReadFloat),         QB_METHOD(c, ReadTime),      QB_METHOD(c, WriteBinaryStream),
                 QB_METHOD(c, WriteDate),         QB_METHOD(c, WriteDateTime), QB_METHOD(c, WriteFloat),
                 QB_METHOD(c, WriteTime),         QB_METHOD(c, ReadSection),   QB_METHOD(c, ReadSections),
                 QB_METHOD(c, ReadSectionValues), QB_METHOD(c, EraseSection),  QB_METHOD(c, DeleteKey),
                 QB_METHOD(c, UpdateFile),        QB_METHOD(c, ValueExists)});
    c.prop<&T::FileName>("FileName");
  }
  {
    auto c = u.cls<TMemIniFile>();
    using T = TMemIniFile;
    CtorThrough<T, &MakeMemIniFile>("Create");
    QB_METHOD(c, Clear);
    QB_METHOD(c, GetStrings);
    c.methodOf<&RenameOf>("Rename");
    QB_METHOD(c, SetStrings);
    c.prop<&T::CaseSensitive, &T::SetCaseSensitive>("CaseSensitive");
  }
  {
    auto c = u.cls<TStringHash>();
    // Create without an argument means Create(256).
    c.ctor<Cardinal>("Create").defaults({Variant(Integer(256))});
    MarkVirtual({QB_METHOD(c, HashOf)});
    QB_METHOD(c, Add);
    QB_METHOD(c, Clear);
    QB_METHOD(c, Remove);
    QB_METHOD(c, Modify);
    QB_METHOD(c, ValueOf);
  }
  // TIniFile, THashedStringList and EIniFileException are named only here; they get no member
  // block of their own in this unit.
  u.classes({EIniFileException::StaticClass(), TCustomIniFile::StaticClass(), THashedStringList::StaticClass(),
             TIniFile::StaticClass(), TMemIniFile::StaticClass(), TStringHash::StaticClass()});
}
