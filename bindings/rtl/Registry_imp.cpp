/*
 * Binds the registry classes, their two record types and the data-type constants to the script
 * engine. Most members go straight to the native methods; the free functions step in where the
 * script passes something of another shape, such as a record inside a variant, a string used as a
 * byte buffer, or a key as a 64-bit integer. Reads and writes of TRegistry values act on the key
 * the object has open, so a script opens a key first.
 */
#include "ImportUnit.h"
#include "Registry.h"
#include "RtlBind.h"
#include "RtlImports.h"
#include "RtlRecords.h"

namespace {
using terrova::imports::CtorThrough;
using terrova::imports::PropThrough;
using terrova::imports::RecordArg;

// The records the script passes are filled in place; nil gives False.
bool GetDataInfoOf(TRegistry* r, const AnsiString& name, Variant info) {
  // p points at the script's own record, so what the native call writes there is seen by the
  // script although info is passed by value.
  TRegDataInfo* p = RecordArg<TRegDataInfo>(info);
  return p && r->GetDataInfo(name, *p);
}
bool GetKeyInfoOf(TRegistry* r, Variant info) {
  TRegKeyInfo* p = RecordArg<TRegKeyInfo>(info);
  return p && r->GetKeyInfo(*p);
}

// The buffer of the binary routines is a string: its characters are the
// value's bytes. A value that fits in size bytes becomes the whole string.
Integer ReadBinaryDataOf(TRegistry* r, const AnsiString& name, AnsiString& buffer, Integer size) {
  // A negative size means the value could not be queried: the result is 0 and buffer keeps its old
  // content. A value of zero bytes goes on instead and empties buffer.
  const Integer need = r->GetDataSize(name);
  if (need < 0) return 0;
  AnsiString data(size_t(need), '\0');
  // The request is capped at the room in data: for a value of 10 bytes, a size of 16 asks for 10.
  const Integer got = r->ReadBinaryData(name, data.data(), std::min(size, need));
  data.resize(size_t(got));
  // Replaced only once the read has returned, so an exception from it leaves the script's string
  // as it was.
  buffer = std::move(data);
  return got;
}
void WriteBinaryDataOf(TRegistry* r, const AnsiString& name, AnsiString& buffer, Integer size) {
  // The native call gets a bare pointer and a length, so the length must be checked here. With a
  // buffer of 5 characters, size 3 writes the first three bytes, while 6 raises before the
  // registry is touched.
  if (size < 0 || size_t(size) > buffer.size())
    throw ERegistryException(
        Format("Failed to set data for '%s': the buffer holds %d bytes, not %d", name, Integer(buffer.size()), size));
  r->WriteBinaryData(name, buffer.data(), size);
}

// Root keys and access masks read as unsigned numbers and take any 64-bit integer, cut to 32 bits.
Cardinal Cut(const Variant& v) { return Cardinal(UInt64(terrova::marshal::Value<Int64>::From(v))); }
Int64 RootKeyOf(TRegistry* r) { return Int64(r->RootKey()); }
// Signed and unsigned spellings of a root key set the same one: -2147483646 and 2147483650 both
// leave Cut as 0x80000002, HKEY_LOCAL_MACHINE.
void SetRootKeyOf(TRegistry* r, const Variant& v) { r->SetRootKey(Cut(v)); }
Int64 AccessOf(TRegistry* r) { return Int64(r->Access()); }
void SetAccessOf(TRegistry* r, const Variant& v) { r->SetAccess(Cut(v)); }
Int64 CurrentKeyOf(TRegistry* r) { return Int64(r->CurrentKey()); }

// The class argument goes unused; the result is a plain TRegIniFile.
TRegIniFile* MakeRegIniFile(TClass, const AnsiString& fileName) { return new TRegIniFile(fileName); }
TRegistryIniFile* MakeRegistryIniFile(TClass, const AnsiString& fileName) { return new TRegistryIniFile(fileName); }
}  // namespace

TR_IMPORT_UNIT(Registry_imp) {
  u.record<TRegDataInfo>();
  u.record<TRegKeyInfo>();

  using S = const AnsiString&;
  {
    auto c = u.cls<TRegIniFile>();
    using T = TRegIniFile;
    CtorThrough<T, &MakeRegIniFile>("Create");
    // TRegistry has methods of the same names with other parameters, so the forms that take a
    // section first are picked by their parameter types.
    c.method<bind::overload<S, S, S>(&T::ReadString)>("ReadString");
    c.method<bind::overload<S, S, Integer>(&T::ReadInteger)>("ReadInteger");
    c.method<bind::overload<S, S, Integer>(&T::WriteInteger)>("WriteInteger");
    c.method<bind::overload<S, S, S>(&T::WriteString)>("WriteString");
    c.method<bind::overload<S, S, bool>(&T::ReadBool)>("ReadBool");
    c.method<bind::overload<S, S, bool>(&T::WriteBool)>("WriteBool");
    QB_METHOD(c, ReadSection);
    QB_METHOD(c, ReadSections);
    QB_METHOD(c, ReadSectionValues);
    QB_METHOD(c, EraseSection);
    c.method<bind::overload<S, S>(&T::DeleteKey)>("DeleteKey");
    c.prop<&T::FileName>("FileName");
  }
  {
    auto c = u.cls<TRegistry>();
    using T = TRegistry;
    c.ctor<>("Create");
    QB_METHOD(c, CloseKey);
    QB_METHOD(c, CreateKey);
    QB_METHOD(c, DeleteKey);
    QB_METHOD(c, DeleteValue);
    // The wrapper takes the record as a plain Variant, which hides its type; the signature names
    // it and marks it as a var parameter.
    c.methodOf<&GetDataInfoOf>("GetDataInfo")
        .signature({{"p0", "string", pmConst}, {"p1", "TRegDataInfo", pmVar}}, "Boolean");
    QB_METHOD(c, GetDataSize);
    QB_METHOD(c, GetDataType);
    c.methodOf<&GetKeyInfoOf>("GetKeyInfo").signature({{"p0", "TRegKeyInfo", pmVar}}, "Boolean");
    QB_METHOD(c, GetKeyNames);
    QB_METHOD(c, GetValueNames);
    QB_METHOD(c, HasSubKeys);
    QB_METHOD(c, KeyExists);
    QB_METHOD(c, LoadKey);
    QB_METHOD(c, MoveKey);
    QB_METHOD(c, OpenKey);
    QB_METHOD(c, OpenKeyReadOnly);
    QB_METHOD(c, ReadCurrency);
    c.methodOf<&ReadBinaryDataOf>("ReadBinaryData");
    QB_METHOD(c, ReadBool);
    QB_METHOD(c, ReadDate);
    QB_METHOD(c, ReadDateTime);
    QB_METHOD(c, ReadFloat);
    QB_METHOD(c, ReadInteger);
    QB_METHOD(c, ReadString);
    QB_METHOD(c, ReadTime);
    QB_METHOD(c, RegistryConnect);
    QB_METHOD(c, RenameValue);
    QB_METHOD(c, ReplaceKey);
    QB_METHOD(c, RestoreKey);
    QB_METHOD(c, SaveKey);
    QB_METHOD(c, UnLoadKey);
    QB_METHOD(c, ValueExists);
    QB_METHOD(c, WriteCurrency);
    c.methodOf<&WriteBinaryDataOf>("WriteBinaryData");
    QB_METHOD(c, WriteBool);
    QB_METHOD(c, WriteDate);
    QB_METHOD(c, WriteDateTime);
    QB_METHOD(c, WriteFloat);
    QB_METHOD(c, WriteInteger);
    QB_METHOD(c, WriteString);
    QB_METHOD(c, WriteExpandString);
    QB_METHOD(c, WriteTime);
    // Without a setter the property is read-only. The type name is given by hand because the
    // getter returns only an Int64.
    PropThrough<T, &CurrentKeyOf>("CurrentKey", "HKEY");
    c.prop<&T::CurrentPath>("CurrentPath");
    c.prop<&T::LazyWrite, &T::SetLazyWrite>("LazyWrite");
    PropThrough<T, &RootKeyOf, &SetRootKeyOf>("RootKey", "HKEY");
    PropThrough<T, &AccessOf, &SetAccessOf>("Access", "LongWord");
  }
  {
    auto c = u.cls<TRegistryIniFile>();
    using T = TRegistryIniFile;
    CtorThrough<T, &MakeRegistryIniFile>("Create");
    c.prop<&T::RegIniFile>("RegIniFile");
  }
  u.classes({ERegistryException::StaticClass(), TRegIniFile::StaticClass(), TRegistry::StaticClass(),
             TRegistryIniFile::StaticClass()});
  u.enumConsts<TRegDataType>();
}
