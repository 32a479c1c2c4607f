/*
 * Keeps typed named values in an INI file and builds registry-like reads and writes on them. A
 * name is split into section and value below the engine root; the shared store, opened on first
 * use, encodes the bytes as one line of text and saves after each change. StoreRegistryData cuts
 * data into pieces behind a header value, and LoadRegistryData joins them again. TRegistryStream
 * loads such a value into memory when opened and stores it back when freed, so an edit reaches the
 * file at the stream's destruction.
 */
#include "QuillRegistry.h"

#include <cstring>
#include <memory>
#include <utility>

#include "SysUtils.h"
#include "SysUtilsOS.h"
#include "TypInfo.h"

TR_CLASS_IMPL(TRegistryStream) {}

namespace {

constexpr const char* kLongHeader = "__Long RegKey__";
// The marker's 15 characters, ten digits of total size, a space and ten digits of chunk size: 15 +
// 10 + 1 + 10. The offsets 15 and 26 used by the readers follow from this layout.
constexpr Integer kHeaderSize = 36;
constexpr Integer kChunkSize = 8192;

constexpr char kHex[] = "0123456789ABCDEF";

AnsiString HexOf(std::string_view bytes) {
  AnsiString r;
  r.reserve(bytes.size() * 2);
  for (unsigned char c : bytes) {
    r += kHex[c >> 4];
    r += kHex[c & 15];
  }
  return r;
}

// Takes digits of either case; an odd length or a foreign character gives false, and out may then
// hold the bytes decoded so far.
bool BytesOfHex(std::string_view hex, AnsiString& out) {
  if (hex.size() % 2) return false;
  out.clear();
  out.reserve(hex.size() / 2);
  auto nib = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
  };
  for (size_t i = 0; i < hex.size(); i += 2) {
    int h = nib(hex[i]), l = nib(hex[i + 1]);
    if (h < 0 || l < 0) return false;
    out += char(h * 16 + l);
  }
  return true;
}

// Text values are stored with "\" escapes so that any byte survives a line.
AnsiString Escape(std::string_view s) {
  AnsiString r;
  for (unsigned char c : s) {
    // The backslash is doubled so that Unescape can tell a stored one from the start of an escape;
    // a line feed becomes \x0A.
    if (c == '\\') r += "\\\\";
    else if (c < 32 || c == 127) {
      r += "\\x";
      r += kHex[c >> 4];
      r += kHex[c & 15];
    } else r += char(c);
  }
  return r;
}

AnsiString Unescape(std::string_view s) {
  AnsiString r;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\\' && i + 1 < s.size() && s[i + 1] == '\\') {
      r += '\\';
      ++i;
    } else if (s[i] == '\\' && i + 3 < s.size() + 0 && s[i + 1] == 'x') {
      AnsiString b;
      if (BytesOfHex(s.substr(i + 2, 2), b)) {
        r += b;
        i += 3;
      } else {
        r += s[i];
      }
    } else {
      r += s[i];
    }
  }
  return r;
}

std::unique_ptr<TQuillKeyStore> gRegistry;
AnsiString gRegistryFile;

// Splits root + "\" + name at its last "\"; false when a part is empty.
bool SplitName(const AnsiString& name, AnsiString& key, AnsiString& value) {
  if (name.empty()) return false;
  AnsiString path;
  path.reserve(std::strlen(EngineRegistryRoot) + 1 + name.size());
  path.append(EngineRegistryRoot).append(1, '\\').append(name);
  // "Forms\Main" gives the section root\Forms and the value Main; a name without "\" lands in the
  // root section itself. A trailing "\" leaves the value empty, which is refused.
  size_t at = path.rfind('\\');
  key = path.substr(0, at);
  value = path.substr(at + 1);
  return !key.empty() && !value.empty();
}

AnsiString ChunkName(const AnsiString& name, Integer index) { return name + "__" + IntToStr(index); }

// The number in a fixed field of ten digits; 0 when it is not one.
Integer FieldNumber(std::string_view f) {
  Int64 v = 0;
  for (char c : f) {
    if (c < '0' || c > '9') return 0;
    v = v * 10 + (c - '0');
    // Tested after every digit, so v cannot overflow Int64 and the result fits an Integer.
    if (v > 0x7FFFFFFF) return 0;
  }
  return Integer(v);
}

}  // namespace

// ---- TQuillKeyStore ----------------------------------------------------------------
// A value is one line "name=T:data": T its type, data hexadecimal for binary
// values and escaped text otherwise.

TQuillKeyStore::TQuillKeyStore(const AnsiString& fileName) : fFileName(fileName) {
  try {
    fIni = std::make_unique<TMemIniFile>(fFileName);
  } catch (const Exception&) {
    fIni = std::make_unique<TMemIniFile>(AnsiString());
  }
}

TQuillKeyStore::~TQuillKeyStore() = default;

bool TQuillKeyStore::KeyExists(const AnsiString& key) { return fIni->SectionExists(key); }

// False for a missing value, an unknown type letter or broken hex. Use value only after true,
// since Type may already be set when the hex fails.
bool TQuillKeyStore::Find(const AnsiString& key, const AnsiString& name, TValue& value) {
  if (!fIni->ValueExists(key, name)) return false;
  AnsiString line = fIni->ReadString(key, name, AnsiString());
  if (line.size() < 2 || line[1] != ':' || AnsiString("bifcdso").find(line[0]) == AnsiString::npos) return false;
  value.Type = line[0];
  std::string_view data(line.data() + 2, line.size() - 2);
  if (value.Type == 'b') return BytesOfHex(data, value.Data);
  value.Data = Unescape(data);
  return true;
}

void TQuillKeyStore::Write(const AnsiString& key, const AnsiString& name, char type, std::string_view data) {
  AnsiString line(1, type);
  line += ':';
  line += type == 'b' ? HexOf(data) : Escape(data);
  fIni->WriteString(key, name, line);
  Save();
}

bool TQuillKeyStore::DeleteValue(const AnsiString& key, const AnsiString& name) {
  if (!fIni->ValueExists(key, name)) return false;
  fIni->DeleteKey(key, name);
  Save();
  return true;
}

// A store without a file name stops here, and its values live in fIni alone.
void TQuillKeyStore::Save() {
  if (fFileName.empty()) return;
  ForceDirectories(ExtractFileDir(fFileName));
  fIni->UpdateFile();
}

// The file name is read only when the store is created, so SetRegistryFile has to drop the current
// store to take effect.
TQuillKeyStore& Registry() {
  if (!gRegistry) {
    AnsiString file = gRegistryFile.empty() ? terrova::SettingsFolder() + "QuillRegistry.ini" : gRegistryFile;
    gRegistry = std::make_unique<TQuillKeyStore>(file);
  }
  return *gRegistry;
}

// References obtained from Registry() earlier dangle after this call; the next call to Registry()
// opens the new file.
void SetRegistryFile(const AnsiString& fileName) {
  gRegistryFile = fileName;
  gRegistry.reset();
}

void DoneQuillRegistry() { gRegistry.reset(); }

bool IsWinNT() { return false; }

// ---- values -------------------------------------------------------------------------

void WriteRegistryBinary(const AnsiString& name, const void* buffer, Integer size) {
  AnsiString key, value;
  if (!SplitName(name, key, value) || size < 0) return;
  Registry().Write(key, value, 'b', std::string_view(static_cast<const char*>(buffer), size_t(buffer ? size : 0)));
}

Integer ReadRegistryBinary(const AnsiString& name, void* buffer, Integer size) {
  AnsiString key, value;
  if (!SplitName(name, key, value) || size <= 0) return 0;
  TQuillKeyStore::TValue v;
  if (!Registry().Find(key, value, v) || v.Type != 'b') return 0;
  // Copies at most size bytes; a longer value is cut, and the result tells how many bytes were
  // filled.
  Integer n = std::min(size, Integer(v.Data.size()));
  std::memcpy(buffer, v.Data.data(), size_t(n));
  return n;
}

// Counts the decoded data of any type, so for a text value it is the text's length. A chunked
// value reports its header's 36 bytes; StoredRegistryDataSize gives the real total.
Integer RegistryDataSize(const AnsiString& name) {
  AnsiString key, value;
  if (!SplitName(name, key, value)) return -1;
  TQuillKeyStore::TValue v;
  return Registry().Find(key, value, v) ? Integer(v.Data.size()) : -1;
}

void StoreRegistryData(const AnsiString& name, const void* buffer, Integer size) {
  if (IsWinNT()) {
    WriteRegistryBinary(name, buffer, size);
    return;
  }
  if (size < 0) return;
  // Zero-padded fields keep the header at a fixed length: 20000 bytes give "0000020000 0000008192"
  // after the marker. The pieces name__0, name__1 and name__2 then hold 8192, 8192 and 3616 bytes.
  AnsiString header = Format("%s%.10d %.10d", kLongHeader, size, kChunkSize);
  WriteRegistryBinary(name, header.data(), Integer(header.size()));
  const char* p = static_cast<const char*>(buffer);
  Integer done = 0;
  for (Integer i = 0; done < size; ++i) {
    Integer n = std::min(size - done, kChunkSize);
    WriteRegistryBinary(ChunkName(name, i), p + done, n);
    done += n;
  }
}

Integer LoadRegistryData(const AnsiString& name, void* buffer, Integer size) {
  const Integer stored = RegistryDataSize(name);
  if (stored < 0) return 0;
  // At least kHeaderSize bytes, so a short stored value still leaves a buffer of valid length.
  std::vector<char> head(size_t(std::max(stored, kHeaderSize)));
  Integer got = ReadRegistryBinary(name, head.data(), Integer(head.size()));
  // Taken as chunked only when the whole value was read as binary and begins with the marker;
  // otherwise the value is the data itself.
  bool isLong = !IsWinNT() && got == stored && got >= kHeaderSize &&
                std::memcmp(head.data(), kLongHeader, std::strlen(kLongHeader)) == 0;
  if (!isLong) return ReadRegistryBinary(name, buffer, size);
  const Integer total = FieldNumber(std::string_view(head.data() + 15, 10));
  const Integer chunk = FieldNumber(std::string_view(head.data() + 26, 10));
  const Integer limit = std::min(size, total);
  char* out = static_cast<char*>(buffer);
  Integer read = 0;
  // A chunk size of 0, which FieldNumber returns for a damaged field, would ask for nothing and
  // never advance, hence the test.
  for (Integer i = 0; read < limit && chunk > 0; ++i) {
    Integer ask = std::min(chunk, limit - read);
    Integer n = ReadRegistryBinary(ChunkName(name, i), out + read, ask);
    read += n;
    // A missing or short piece ends the load, since later pieces would land at the wrong offset.
    // The result counts the bytes before the gap.
    if (n < ask) break;
  }
  return read;
}

Integer StoredRegistryDataSize(const AnsiString& name) {
  const Integer stored = RegistryDataSize(name);
  if (stored < kHeaderSize || IsWinNT()) return stored;
  char head[kHeaderSize];
  if (ReadRegistryBinary(name, head, kHeaderSize) != kHeaderSize || std::memcmp(head, kLongHeader, 15) != 0)
    return stored;
  return FieldNumber(std::string_view(head + 15, 10));
}

// The type is checked before the name, so an unsupported kind raises even when the name could not
// be split. Currency is stored through its integer Value, not as decimal text.
void WriteToRegistry(const AnsiString& name, const Variant& value) {
  AnsiString key, val;
  const Variant& v = value.Deref();
  char type;
  AnsiString data;
  auto store = [&](char t, AnsiString d) {
    type = t;
    data = std::move(d);
  };
  switch (VarType(v)) {
    case varSmallint: case varInteger: case varByte: store('i', IntToStr(v.AsInteger())); break;
    case varSingle: case varDouble: store('f', FloatToStr(v.AsDouble())); break;
    case varCurrency: store('c', IntToStr(v.AsCurrency().Value)); break;
    case varDate: store('d', FloatToStr(v.AsDateTime())); break;
    case varOleStr: case varString: store('s', v.AsString()); break;
    case varBoolean: store('o', v.AsBoolean() ? "1" : "0"); break;
    default: throw Exception("This type isn't supported by WriteToRegistry");
  }
  if (!SplitName(name, key, val)) return;
  Registry().Write(key, val, type, data);
}

// ---- TRegistryStream --------------------------------------------------------------

TRegistryStream::TRegistryStream(const AnsiString& key, Word mode) : Key(key) {
  // Create mode stores a header with total 0 at once, so the value exists even if nothing is
  // written to the stream.
  if (mode == fmCreate) {
    InitSize = 0;
    StoreRegistryData(Key, nullptr, 0);
    return;
  }
  InitSize = RegistryDataSize(Key) < 0 ? -1 : StoredRegistryDataSize(Key);
  if (InitSize > 0) {
    SetSize(InitSize);
    Integer n = LoadRegistryData(Key, Memory(), InitSize);
    // Fewer bytes than announced may have arrived; the stream shrinks to those really loaded.
    SetSize(n);
  }
  SetPosition(0);
}

// A value that was missing is created only if Write was called, while for one that existed a
// changed size is enough. Exceptions are caught because they must not leave a destructor.
TRegistryStream::~TRegistryStream() {
  try {
    if (Modified || (InitSize != -1 && InitSize != Integer(GetSize())))
      StoreRegistryData(Key, Memory(), Integer(GetSize()));
  } catch (const Exception&) {
    // A store that cannot be written keeps its old content.
  }
}

LongInt TRegistryStream::Write(const void* buffer, LongInt count) {
  Modified = true;
  return TMemoryStream::Write(buffer, count);
}
