// External routines: a script loads a library, names one of its exports and
// declares it in Pascal ("function (X: Double): Double; cdecl"); the
// declaration becomes a routine description whose calls go through libffi.
#pragma once

#include <memory>
#include <string_view>

#include "QuillScript.h"

// The value kinds an external routine takes and gives.
enum TExternalTypeKind : Byte {
  etNone,
  etShortInt, etByte, etSmallInt, etWord, etInteger, etCardinal, etInt64,
  etBoolean, etLongBool, etWideChar,
  etSingle, etDouble, etExtended, etCurrency, etDateTime,
  etString,       // long string: passed as a pointer to its characters
  etWideString,   // passed as a pointer to its UTF-16 characters
  etVariant,      // always by reference
  etObject, etInterface,
  etPChar,        // narrow character pointer: an Integer 0 passes nil
  etPWideChar,    // wide character pointer
  etArrayOfConst, // pointer to the items and the high bound
  etPointer,      // a live host object or nil
};

struct TExternalType {
  AnsiString Name;  // as registered ("PChar")
  TExternalTypeKind Kind = etNone;
};

// Adds the pairs (names[i], kinds[i]) for i = 0 .. high; a name already known keeps its kind.
void RegisterExternalTypes(const char* const* names, const TExternalTypeKind* kinds, Integer high);
void RegisterStandardExternalTypes();  // the 111 standard names
const TExternalType* FindExternalType(std::string_view name);  // ignoring case; nil when unknown
Integer ExternalTypeCount();

// A routine description from a declaration text such as
// "procedure (var Buf; Len: Integer); cdecl". Its Call runs the routine at
// the address set with SetExternalAddress.
std::unique_ptr<TMethodInfo> ParseExternalDecl(const AnsiString& text);
void SetExternalAddress(TMethodInfo& info, void* address);

// One export of a library bound to its declaration; scripts hold it in a
// variable and call it through that variable.
class TZJExternalProcLauncher : public TObject {
  TR_CLASS(TZJExternalProcLauncher, TObject)
  // library: a reference to the library that holds address (dlopen's), which
  // the launcher keeps until it is freed; nil for none.
  TZJExternalProcLauncher(void* address, const AnsiString& decl, void* library = nullptr);
  ~TZJExternalProcLauncher() override;
  TZJExternalProcLauncher(const TZJExternalProcLauncher&) = delete;
  TZJExternalProcLauncher& operator=(const TZJExternalProcLauncher&) = delete;

  // args holds argc arguments, the last first; a count other than the
  // declared parameter count raises "Bad parameters count".
  void Invoke(Integer argc, Variant* args, Variant& result);
  TMethodInfo* Info() const { return fInfo.get(); }

 private:
  std::unique_ptr<TMethodInfo> fInfo;
  void* fLibrary = nullptr;
};

// module is a library handle of the LoadLibrary built-in. A name the library
// does not export raises EOSError with the system's message.
std::unique_ptr<TZJExternalProcLauncher> LoadExternalProc(Cardinal module, const AnsiString& name,
                                                          const AnsiString& decl);
// The same as the script value that holds the launcher (its wrapper owns it).
void LoadExternalProc(Cardinal module, const AnsiString& name, const AnsiString& decl, Variant& result);
// The launcher a script value holds, or nil.
TZJExternalProcLauncher* VariantToExternalProc(const Variant& v);
// Calls the launcher routine holds; false (nothing done) when it holds none.
bool CallExternalProc(const Variant& routine, Integer argc, Variant* args, Variant& result);
