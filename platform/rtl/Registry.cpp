/*
 * Keeps a tree of keys and typed values in one text file and offers it through registry and
 * ini-file classes. TRegistry turns key names into full paths, and its operations look the path up
 * afresh in the tree, so an open key is a path with a nonzero number and not a pointer. TStore
 * owns the tree: Read reloads it when the file has changed, and Change also holds a lock file and
 * saves before it returns. TRegIniFile treats subkeys of its open key as sections, and
 * TRegistryIniFile puts that behind the TCustomIniFile interface.
 */
#include "Registry.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <mutex>

#include "ClassesStreams.h"
#include "RtlConsts.h"
#include "ScopeGuard.h"
#include "SysUtilsOS.h"

TR_CLASS_IMPL(ERegistryException) {}

namespace terrova {
namespace {

// ---- the tree ---------------------------------------------------------------------------------
struct TRegValue {
  // The spelling is kept as written; lookups compare names with SameTextAscii.
  AnsiString Name;
  TRegDataType Kind = rdUnknown;
  AnsiString Data;  // strings as their bytes, integers as 4 bytes (low first)
};

// Lowers A to Z and leaves other bytes alone, so the result does not depend on the locale. Names
// that differ in the case of a non-ASCII letter stay different keys.
AnsiString Folded(std::string_view name) {
  AnsiString s(name);
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return s;
}

// A node of the tree, which owns its children. Pointers to it hold until the key is erased or
// Refresh replaces the tree, so they must not leave the function given to Read or Change.
struct TRegKey {
  AnsiString Name;
  std::vector<TRegValue> Values;                        // in the order written
  std::map<AnsiString, std::unique_ptr<TRegKey>> Keys;  // by folded name

  TRegKey* Child(std::string_view name) const {
    auto it = Keys.find(Folded(name));
    return it == Keys.end() ? nullptr : it->second.get();
  }
  // Gives the child that is there or makes an empty one. An existing child keeps its first
  // spelling: adding "SOFTWARE" after "Software" returns the key named "Software".
  TRegKey* AddChild(std::string_view name) {
    auto& slot = Keys[Folded(name)];
    if (!slot) {
      slot = std::make_unique<TRegKey>();
      slot->Name = AnsiString(name);
    }
    return slot.get();
  }
  // The pointer is into the Values vector, so adding or erasing a value makes it stale.
  TRegValue* Value(std::string_view name) {
    for (TRegValue& v : Values)
      if (SameTextAscii(v.Name, name)) return &v;
    return nullptr;
  }
  // Copies the whole subtree, so the result shares nothing with the original and can be put
  // elsewhere in the tree.
  std::unique_ptr<TRegKey> Copy() const {
    auto k = std::make_unique<TRegKey>();
    k->Name = Name;
    k->Values = Values;
    for (auto& [folded, child] : Keys) k->Keys.emplace(folded, child->Copy());
    return k;
  }
};

// RootName indexes this by the distance from HKEY_CLASSES_ROOT, so the order has to follow the
// HKEY constants.
constexpr const char* kRootNames[] = {"HKEY_CLASSES_ROOT", "HKEY_CURRENT_USER",     "HKEY_LOCAL_MACHINE",
                                      "HKEY_USERS",        "HKEY_PERFORMANCE_DATA", "HKEY_CURRENT_CONFIG",
                                      "HKEY_DYN_DATA"};

const char* RootName(HKEY root) {
  if (root < HKEY_CLASSES_ROOT || root > HKEY_DYN_DATA) return nullptr;
  return kRootNames[root - HKEY_CLASSES_ROOT];
}

bool IsRootName(std::string_view name) {
  for (const char* r : kRootNames)
    if (SameTextAscii(name, r)) return true;
  return false;
}

// Refusing control bytes is what lets AppendKey write a key name into its heading without escapes:
// a line break in a name would split the heading in two.
bool ValidKeyPart(std::string_view part) {
  if (part.empty() || part.size() > MaxRegKeyNameLength || part == "." || part == "..") return false;
  for (unsigned char c : part)
    if (c < 0x20 || c == 0x7F) return false;
  return true;
}

// The parts of a path joined by "\"; false when one is no key name.
bool SplitPath(std::string_view path, std::vector<std::string_view>& parts) {
  parts.clear();
  // An empty path is valid and has no parts, which FindKey and MakeKey take as the top of the
  // tree.
  if (path.empty()) return true;
  size_t from = 0;
  for (;;) {
    size_t at = path.find('\\', from);
    std::string_view part = path.substr(from, at == std::string_view::npos ? std::string_view::npos : at - from);
    // Two separators in a row or one at the end give an empty part and so fail here.
    if (!ValidKeyPart(part) || parts.size() >= MaxRegKeyDepth) return false;
    // The parts are views into path, whose text must outlive them.
    parts.push_back(part);
    if (at == std::string_view::npos) return true;
    from = at + 1;
  }
}

// Returns null both for a path that is malformed and for one whose key is missing; callers cannot
// tell the two apart.
TRegKey* FindKey(TRegKey& top, const AnsiString& full) {
  std::vector<std::string_view> parts;
  if (!SplitPath(full, parts)) return nullptr;
  TRegKey* k = &top;
  for (std::string_view p : parts)
    if (!(k = k->Child(p))) return nullptr;
  return k;
}

// Makes the missing keys along the way too. The path is split in full before the first key is
// added, so a malformed one leaves the tree unchanged and gives null.
TRegKey* MakeKey(TRegKey& top, const AnsiString& full) {
  std::vector<std::string_view> parts;
  if (!SplitPath(full, parts)) return nullptr;
  TRegKey* k = &top;
  for (std::string_view p : parts) k = k->AddChild(p);
  return k;
}

// ---- the text form ------------------------------------------------------------------------------
//   [HKEY_CURRENT_USER\Software\Terrova]
//   "Name"=str:"text"        "Path"=expand:"%HOME%"
//   "Count"=int:42           "Blob"=hex:00ff10
// Quoted texts escape \ " and control bytes (\n \r \t \xHH); key names hold
// no control bytes and are written as they are.
constexpr const char* kHeading = "; Terrova settings store: [key], then its values as \"name\"=kind:data\n";
// Indexed by TRegDataType when writing and searched when reading, so the order has to match that
// enum. The empty word at 0 is skipped by the search in ReadValueLine.
constexpr const char* kKindWords[] = {"", "str", "expand", "int", "hex"};
constexpr char kHex[] = "0123456789abcdef";

// Bytes from 0x80 up pass through unchanged, so UTF-8 text stays readable in the file. What is
// written here has no raw line break, which keeps a value on one line.
void AppendQuoted(AnsiString& out, std::string_view s) {
  out += '"';
  for (unsigned char c : s) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '"': out += "\\\""; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20 || c == 0x7F) {
          out += "\\x";
          out += kHex[c >> 4];
          out += kHex[c & 15];
        } else {
          out += char(c);
        }
    }
  }
  out += '"';
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A quoted text at the start of s; s is left after it.
bool ReadQuoted(std::string_view& s, AnsiString& out, size_t limit) {
  // The limit counts bytes after unescaping. On false, s is unchanged but out may hold the part
  // read so far.
  out.clear();
  if (s.empty() || s[0] != '"') return false;
  size_t i = 1;
  for (; i < s.size() && s[i] != '"'; ++i) {
    char c = s[i];
    if (c == '\\') {
      if (++i >= s.size()) return false;
      switch (s[i]) {
        case '\\': c = '\\'; break;
        case '"': c = '"'; break;
        case 'n': c = '\n'; break;
        case 'r': c = '\r'; break;
        case 't': c = '\t'; break;
        case 'x': {
          // Both digits must lie inside s: in "\x1f" the index i is at the x and i + 2 at the f.
          if (i + 2 >= s.size()) return false;
          int hi = HexValue(s[i + 1]), lo = HexValue(s[i + 2]);
          if (hi < 0 || lo < 0) return false;
          c = char(hi << 4 | lo);
          i += 2;
          break;
        }
        default: return false;
      }
    }
    if (out.size() >= limit) return false;
    out += c;
  }
  // The loop ran off the end without meeting a closing quote.
  if (i >= s.size()) return false;
  s.remove_prefix(i + 1);
  return true;
}

// Shifting instead of copying memory fixes the byte order: 258 becomes the bytes 02 01 00 00 on
// any machine.
void StoreInteger(AnsiString& data, uint32_t v) {
  data.assign(4, '\0');
  for (int i = 0; i < 4; ++i) data[size_t(i)] = char((v >> (8 * i)) & 0xFF);
}
// Bytes missing from short data count as zero.
uint32_t LoadInteger(std::string_view data) {
  uint32_t v = 0;
  for (size_t i = 0; i < 4 && i < data.size(); ++i) v |= uint32_t(static_cast<unsigned char>(data[i])) << (8 * i);
  return v;
}

// Reads one line of the form "name"=kind:data. On false, v may be partly filled, so the caller has
// to drop it.
bool ReadValueLine(std::string_view s, TRegValue& v) {
  if (!ReadQuoted(s, v.Name, MaxRegValueNameLength) || s.empty() || s[0] != '=') return false;
  s.remove_prefix(1);
  // The name has been taken off already, so a colon inside it cannot be mistaken for the one after
  // the kind.
  size_t colon = s.find(':');
  if (colon == std::string_view::npos) return false;
  std::string_view word = s.substr(0, colon), data = s.substr(colon + 1);
  v.Kind = rdUnknown;
  for (size_t k = 1; k < std::size(kKindWords); ++k)
    if (word == kKindWords[k]) v.Kind = TRegDataType(k);
  switch (v.Kind) {
    case rdString:
    // Nothing may follow the closing quote, or the line counts as damaged.
    case rdExpandString: return ReadQuoted(data, v.Data, MaxRegDataSize) && data.empty();
    case rdInteger: {
      // Eleven characters are enough for -2147483648, the longest number in range, and keep
      // strtoll far from overflow.
      if (data.empty() || data.size() > 11) return false;
      char* end = nullptr;
      AnsiString text(data);
      long long n = std::strtoll(text.c_str(), &end, 10);
      // Signed and unsigned spellings are both accepted: 4294967295 and -1 give the same four
      // bytes. A lone minus sign fails because strtoll then stops at its first character.
      if (*end || n < -2147483648LL || n > 4294967295LL) return false;
      StoreInteger(v.Data, uint32_t(n));
      return true;
    }
    case rdBinary: {
      // Two digits make one byte, so an odd count cannot be right; the size is checked before
      // anything is allocated.
      if (data.size() % 2 || data.size() / 2 > MaxRegDataSize) return false;
      v.Data.resize(data.size() / 2);
      for (size_t i = 0; i < v.Data.size(); ++i) {
        int hi = HexValue(data[2 * i]), lo = HexValue(data[2 * i + 1]);
        if (hi < 0 || lo < 0) return false;
        v.Data[i] = char(hi << 4 | lo);
      }
      return true;
    }
    default: return false;
  }
}

void AppendValue(AnsiString& out, const TRegValue& v) {
  AppendQuoted(out, v.Name);
  out += '=';
  out += kKindWords[v.Kind];
  out += ':';
  if (v.Kind == rdInteger) {
    // Written as a signed number, so a line read as int:4294967295 is saved as int:-1.
    out += std::to_string(Integer(LoadInteger(v.Data)));
  } else if (v.Kind == rdBinary) {
    for (unsigned char c : v.Data) {
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  } else {
    AppendQuoted(out, v.Data);
  }
  out += '\n';
}

// Writes the key's own values before its subkeys, since ParseStore gives a value to the last
// heading above it.
void AppendKey(AnsiString& out, const TRegKey& k, const AnsiString& path, bool isRoot) {
  // A root without values needs no heading because Refresh makes the roots itself. Other keys get
  // one even when empty, or they would be gone after the next read.
  if (!isRoot || !k.Values.empty()) out += "[" + path + "]\n";
  for (const TRegValue& v : k.Values) AppendValue(out, v);
  for (auto& [folded, child] : k.Keys) AppendKey(out, *child, path + "\\" + child->Name, false);
}

AnsiString StoreText(TRegKey& top) {
  AnsiString out = kHeading;
  for (auto& [folded, root] : top.Keys) AppendKey(out, *root, root->Name, true);
  return out;
}

// Parses text into top; the number of lines that could not be read.
size_t ParseStore(std::string_view text, TRegKey& top) {
  size_t damaged = 0;
  TRegKey* current = nullptr;
  bool inBadKey = false;
  ForEachLine(text, [&](std::string_view line) {
    std::string_view t = TrimmedView(line);
    // The trimmed text serves for this test alone; a heading or a value has to start in the first
    // column.
    if (t.empty() || t[0] == ';') return;
    if (line[0] == '[' && line.back() == ']') {
      AnsiString path(line.substr(1, line.size() - 2));
      std::vector<std::string_view> parts;
      // Cleared before the heading is checked, so the values below a bad heading are counted as
      // damaged and do not land in the key before it.
      current = nullptr;
      inBadKey = true;
      if (SplitPath(path, parts) && !parts.empty() && IsRootName(parts[0])) {
        current = MakeKey(top, path);
        inBadKey = false;
      }
      if (inBadKey) ++damaged;
      return;
    }
    TRegValue v;
    if (!current || !ReadValueLine(line, v)) {
      ++damaged;
      return;
    }
    // When a name comes twice under one key, the later line wins and takes the place of the
    // earlier one.
    if (TRegValue* old = current->Value(v.Name)) *old = std::move(v);
    else current->Values.push_back(std::move(v));
  });
  return damaged;
}

// ---- the store ----------------------------------------------------------------------------------
AnsiString ConfigFolder() {
  AnsiString base;
  // A relative XDG_CONFIG_HOME is passed over, as the XDG base directory rules ask for an absolute
  // path. An empty HOME is passed over too.
  if (const char* x = std::getenv("XDG_CONFIG_HOME"); x && *x == '/') base = x;
  else if (const char* h = std::getenv("HOME"); h && *h) base = IncludeTrailingPathDelimiter(h) + ".config";
  else base = "/tmp";
  return IncludeTrailingPathDelimiter(base) + "Terrova/";
}

// Guards gNotice, which can be replaced while another thread is about to call it.
std::mutex gNoticeMutex;
std::function<void(const AnsiString&)> gNotice;

void Notice(const AnsiString& text) {
  std::function<void(const AnsiString&)> h;
  {
    std::lock_guard lock(gNoticeMutex);
    // Called through a copy with gNoticeMutex released, so a handler may itself set another
    // handler. It still runs under the store's mutex and lock file, which KeepDamaged holds, and
    // should be quick.
    h = gNotice;
  }
  if (h) h(text);
  else std::fprintf(stderr, "%s\n", text.c_str());
}

// Tells one state of the store file from another. The default of -2 matches neither a real file
// nor the -1 of a missing one, so a store with this state is read at the next Refresh.
struct TFileState {
  Int64 Stamp = -2, Size = -2, Inode = -2;
  friend bool operator==(const TFileState&, const TFileState&) = default;
};

TFileState StateOf(const AnsiString& file) {
  struct stat st;
  if (::stat(file.c_str(), &st) != 0) return {-1, -1, -1};
  // The time is kept in nanoseconds, so two writes within the same second can still be told apart
  // where the file system records it that finely.
  return {Int64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec, Int64(st.st_size), Int64(st.st_ino)};
}

[[noreturn]] void Fail(const AnsiString& text) { throw ERegistryException(text); }

// The tree together with the file behind it. Locks are taken in one order, first the mutex for
// threads and then the lock file for other programs.
class TStore {
 public:
  explicit TStore(AnsiString file) : fFile(std::move(file)) {}
  const AnsiString& File() const { return fFile; }

  // f(top) on the store as it is now.
  template <class F> auto Read(F f) {
    std::lock_guard lock(fMutex);
    Refresh();
    // The result is returned by value, and it must not be a pointer into the tree, which another
    // thread may replace once the mutex is released.
    return f(fTop);
  }

  // f(top) on the store as it is on disk, under the lock file; the store is
  // written when f answers true. What f or the write raises leaves the
  // store as it was.
  template <class F> void Change(F f) {
    std::lock_guard lock(fMutex);
    TFileLock held(*this);
    // Has to come after the lock file is held. Read earlier, the tree could miss a change saved by
    // another program in between, and Save would then overwrite that change.
    Refresh();
    bool changed = false;
    try {
      // An answer of false skips the write, so f must not have altered the tree in that case.
      changed = f(fTop);
      if (changed) Save();
    } catch (...) {
      fState = TFileState{};  // read again next time: the tree may hold a part of the change
      throw;
    }
  }

  // The time of the last change, as 100 ns steps since 1601.
  UInt64 FileTime() const {
    // No file, or none looked at yet.
    if (fState.Stamp < 0) return 0;
    // Nanoseconds are cut to 100 ns steps and the span from 1601 to 1970 is added: one second
    // after the start of 1970 gives 10000000 + 116444736000000000. Takes no lock, so it is to be
    // called from inside Read.
    return UInt64(fState.Stamp / 100) + 116444736000000000ull;
  }

 private:
  // Holds the lock file for a scope. It may be nested under the store's mutex, as when Change
  // leads to KeepDamaged; the outermost one opens the file and closes it.
  class TFileLock {
   public:
    explicit TFileLock(TStore& s) : fStore(s) {
      if (fStore.fLockDepth++ > 0) return;
      // A constructor that throws gets no destructor call, so the depth has to be put back here.
      TScopeGuard undo([this] { --fStore.fLockDepth; });
      const AnsiString folder = ExtractFilePath(fStore.fFile);
      ForceDirectories(folder);
      // A file of its own, because KeepDamaged may rename the store file, and a lock on that would
      // go with the renamed file.
      const AnsiString name = fStore.fFile + ".lock";
      // Close-on-exec keeps a program started meanwhile from inheriting the descriptor, which
      // would hold the lock on after it is closed here.
      fStore.fLockFd = ::open(name.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
      if (fStore.fLockFd < 0) Fail(Format("Cannot lock the settings store %s: %s", name, OSErrorText(errno)));
      // A writer holds the lock for one write; ten seconds is far past that.
      for (int tries = 0; ::flock(fStore.fLockFd, LOCK_EX | LOCK_NB) != 0; ++tries) {
        // Waiting goes on while the lock is taken or a signal interrupts; 1000 pauses of 10 ms
        // make the ten seconds. Other errors end it at once.
        if ((errno != EWOULDBLOCK && errno != EINTR) || tries >= 1000) {
          ::close(fStore.fLockFd);
          fStore.fLockFd = -1;
          Fail(Format("The settings store %s is locked by another program", fStore.fFile));
        }
        ::usleep(10000);
      }
      undo.Dismiss();
    }
    ~TFileLock() {
      if (--fStore.fLockDepth > 0) return;
      ::close(fStore.fLockFd);  // releases the lock
      fStore.fLockFd = -1;
    }
    TFileLock(const TFileLock&) = delete;
    TFileLock& operator=(const TFileLock&) = delete;

   private:
    TStore& fStore;
  };

  // Reads the file again when it changed since it was read. The root keys
  // are always there.
  void Refresh() {
    // Looked up before the file is read, so a change that falls between the two shows as a
    // difference at the next call.
    TFileState now = StateOf(fFile);
    // The usual case: nothing changed, and the tree in memory is used without opening the file.
    if (now == fState) return;
    fTop = TRegKey();
    for (const char* root : kRootNames) fTop.AddChild(root);
    fState = now;
    // A missing file is an empty store and not an error.
    if (now.Size < 0) return;
    if (size_t(now.Size) > MaxRegStoreSize) {
      // The empty text tells KeepDamaged that the file was not read. A damaged file that was read
      // has at least one line and so is never empty.
      KeepDamaged(AnsiString(), Format("it is larger than %d bytes", Integer(MaxRegStoreSize)));
      return;
    }
    AnsiString text;
    try {
      text = ReadFileBytes(fFile);
    } catch (const Exception& e) {
      Fail(Format("Cannot read the settings store %s: %s", fFile, e.Message));
    }
    size_t damaged = ParseStore(text, fTop);
    if (damaged) KeepDamaged(text, Format("%d line(s) could not be read and were left out", Integer(damaged)));
  }

  // Keeps a copy of a damaged file, tells so, and writes what was read.
  void KeepDamaged(const AnsiString& text, const AnsiString& what) {
    // Read comes here without the lock file, but Save must run under it. Inside Change this only
    // raises the depth.
    TFileLock held(*this);
    if (StateOf(fFile) != fState) {  // another writer came first: read its store
      // The reset state forces the nested Refresh to read the file again.
      fState = TFileState{};
      Refresh();
      return;
    }
    char stamp[32];
    std::time_t t = std::time(nullptr);
    std::tm tm{};
    ::localtime_r(&t, &tm);
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &tm);
    AnsiString copy = fFile + ".damaged-" + stamp;
    // Two damaged files within one second would get the same name, so the second one ends in "-2",
    // the next in "-3".
    for (int n = 2; FileExists(copy); ++n) copy = fFile + ".damaged-" + stamp + "-" + std::to_string(n);
    try {
      // The file too large to read is moved away as a whole; otherwise the text already in memory
      // is written out as the copy.
      if (text.empty()) {
        if (::rename(fFile.c_str(), copy.c_str()) != 0) throw EFCreateError(OSErrorText(errno));
      } else {
        WriteFileAtomic(copy, text, false);
      }
      // Comes after the copy, so the damaged file is kept before its place is taken by the lines
      // that could be read.
      Save();
    } catch (const Exception& e) {
      Notice(Format("The settings store %s is damaged (%s) and could not be repaired: %s", fFile, what, e.Message));
      return;
    }
    Notice(Format("The settings store %s was damaged: %s. The damaged file was kept as %s.", fFile, what, copy));
  }

  // Needs the lock file held by the caller, as Change and KeepDamaged do. The size is tested
  // before the disk is touched, so a store grown too large leaves the file as it was.
  void Save() {
    AnsiString text = StoreText(fTop);
    if (text.size() > MaxRegStoreSize)
      Fail(Format("The settings store would grow past %d bytes", Integer(MaxRegStoreSize)));
    ForceDirectories(ExtractFilePath(fFile));
    try {
      WriteFileAtomic(fFile, text, false);
    } catch (const Exception& e) {
      Fail(Format("Cannot write the settings store %s: %s", fFile, e.Message));
    }
    // Takes note of its own write, so that the next Refresh does not read back what is already in
    // the tree.
    fState = StateOf(fFile);
  }

  AnsiString fFile;
  // Recursive, since a notice handler runs with it held and may use the registry on the same
  // thread.
  std::recursive_mutex fMutex;
  TRegKey fTop;
  TFileState fState;
  int fLockFd = -1;
  // How many TFileLock objects are alive; fLockFd is open while this is above zero.
  int fLockDepth = 0;
};

// The one store object that all TRegistry objects share. The shared pointer keeps a replaced store
// alive until a call still running on it has ended.
std::shared_ptr<TStore> CurrentStore() {
  static std::mutex m;
  static std::shared_ptr<TStore> store;
  // Worked out at each call, so a change of the environment variables behind it leads to another
  // store.
  const AnsiString file = RegistryStoreFile();
  std::lock_guard lock(m);
  if (!store || store->File() != file) store = std::make_shared<TStore>(file);
  return store;
}

// Numbers for open keys. They serve as a sign that a key is open, as 0 means none; nothing is
// looked up by them.
std::atomic<Cardinal> gNextHandle{0x100};

// Puts the root's name in front: HKEY_CURRENT_USER and "Software\A" give
// "HKEY_CURRENT_USER\Software\A", and an empty path gives the root itself.
AnsiString FullPath(HKEY root, const AnsiString& path) {
  const char* r = RootName(root);
  if (!r) return AnsiString();
  return path.empty() ? AnsiString(r) : AnsiString(r) + "\\" + path;
}

// Texts count a closing zero that is not stored, so "abc" has a length of 4, while an integer has
// 4 and binary data its own size.
size_t DataLength(const TRegValue& v) {
  return v.Kind == rdString || v.Kind == rdExpandString ? v.Data.size() + 1 : v.Data.size();
}

}  // namespace

AnsiString RegistryStoreFile() { return ConfigFolder() + "registry"; }

// An empty handler brings back the output to stderr.
void SetRegistryNoticeHandler(std::function<void(const AnsiString&)> handler) {
  std::lock_guard lock(gNoticeMutex);
  gNotice = std::move(handler);
}

}  // namespace terrova

using namespace terrova;

namespace {
constexpr const char* SRegCreateFailed = "Failed to create key %s";
constexpr const char* SRegSetDataFailed = "Failed to set data for '%s'";
constexpr const char* SRegGetDataFailed = "Failed to get data for '%s'";
constexpr const char* SInvalidRegType = "Invalid data type for '%s'";
}  // namespace

// ---- TRegistry --------------------------------------------------------------------------------
TR_CLASS_IMPL(TRegistry) {}

TRegistry::TRegistry() = default;
TRegistry::TRegistry(Cardinal access) : fAccess(access) {}
TRegistry::~TRegistry() { CloseKey(); }

// Forgets the path and touches nothing in the store, since changes were saved when they were made.
void TRegistry::CloseKey() {
  fCurrentKey = 0;
  fCurrentPath.clear();
  fReadOnly = false;
}

void TRegistry::SetRootKey(HKEY value) {
  // The open path is relative to the root, so under another root it would name a different key.
  CloseKey();
  fRootKey = value;
}

// Puts back an earlier open key without looking whether it still exists; the operations find that
// out by themselves.
void TRegistry::RestoreOpenState(const TOpenKey& state) {
  fCurrentKey = state.Key;
  fCurrentPath = state.Path;
  fReadOnly = state.ReadOnly;
}

// Turns a key name into a path below the root. With "Software\A" open, "B" gives "Software\A\B",
// "\B" gives "B", an empty name gives "Software\A", and a single "\" gives the root.
bool TRegistry::ResolvePath(const AnsiString& key, AnsiString& path) const {
  std::string_view s = key;
  const bool relative = s.empty() || s[0] != '\\';
  if (!relative) s.remove_prefix(1);
  // One closing separator is forgiven, so "A\" means "A"; a second one leaves an empty part and
  // fails in SplitPath.
  if (s.size() > 1 && s.back() == '\\') s.remove_suffix(1);
  std::vector<std::string_view> parts;
  if (!RootName(fRootKey) || !SplitPath(s, parts)) return false;
  const AnsiString base = relative && fCurrentKey ? fCurrentPath : AnsiString();
  path = base.empty() ? AnsiString(s) : s.empty() ? base : base + "\\" + AnsiString(s);
  // A path with n separators has n + 1 parts, and the root makes n + 2, so n has to be below the
  // depth limit less one. This also covers the open path joined in front, which SplitPath did not
  // see here.
  return std::count(path.begin(), path.end(), '\\') < Integer(MaxRegKeyDepth) - 1;
}

// The open key changes only when everything has succeeded; after a false the one opened before
// stays current.
bool TRegistry::OpenPath(const AnsiString& key, bool canCreate, bool readOnly) {
  AnsiString path;
  if (!ResolvePath(key, path)) return false;
  const AnsiString full = FullPath(fRootKey, path);
  bool found = false;
  try {
    // A root is never created, so it goes the reading way even when creating is allowed.
    if (canCreate && !path.empty()) {
      CurrentStore()->Change([&](TRegKey& top) {
        bool existed = FindKey(top, full) != nullptr;
        found = MakeKey(top, full) != nullptr;
        // Opening a key that was there already causes no write.
        return found && !existed;
      });
    } else {
      found = CurrentStore()->Read([&](TRegKey& top) { return FindKey(top, full) || path.empty(); });
    }
  } catch (const ERegistryException&) {
    return false;
  }
  if (!found) return false;
  // Even a key opened again gets a new number.
  fCurrentKey = gNextHandle.fetch_add(4);
  fCurrentPath = path;
  fReadOnly = readOnly;
  return true;
}

bool TRegistry::OpenKey(const AnsiString& key, bool canCreate) { return OpenPath(key, canCreate, false); }
bool TRegistry::OpenKeyReadOnly(const AnsiString& key) { return OpenPath(key, false, true); }

// Creates the key without opening it. One that exists counts as success and leaves the file alone.
bool TRegistry::CreateKey(const AnsiString& key) {
  AnsiString path;
  if (!ResolvePath(key, path) || path.empty()) throw ERegistryException(Format(SRegCreateFailed, key));
  const AnsiString full = FullPath(fRootKey, path);
  try {
    CurrentStore()->Change([&](TRegKey& top) {
      bool existed = FindKey(top, full) != nullptr;
      MakeKey(top, full);
      return !existed;
    });
  } catch (const ERegistryException& e) {
    throw ERegistryException(Format(SRegCreateFailed, key) + ": " + e.Message);
  }
  return true;
}

// Takes the subkeys and values along. It does not close the key if that was the open one; later
// reads then find nothing.
bool TRegistry::DeleteKey(const AnsiString& key) {
  AnsiString path;
  if (!ResolvePath(key, path) || path.empty()) return false;  // a root stays
  const AnsiString full = FullPath(fRootKey, path);
  // There is a separator to find, because path is not empty and the root's name stands before it.
  const size_t cut = full.rfind('\\');
  const AnsiString parent = full.substr(0, cut), name = full.substr(cut + 1);
  bool deleted = false;
  CurrentStore()->Change([&](TRegKey& top) {
    TRegKey* p = FindKey(top, parent);
    deleted = p && p->Keys.erase(Folded(name)) > 0;
    return deleted;
  });
  return deleted;
}

// False covers a missing value, a deleted key, no open key and one opened for reading.
bool TRegistry::DeleteValue(const AnsiString& name) {
  if (!fCurrentKey || fReadOnly) return false;
  const AnsiString full = FullPath(fRootKey, fCurrentPath);
  bool deleted = false;
  CurrentStore()->Change([&](TRegKey& top) {
    TRegKey* k = FindKey(top, full);
    if (!k) return false;
    auto it = std::find_if(k->Values.begin(), k->Values.end(), [&](auto& v) { return SameTextAscii(v.Name, name); });
    if (it == k->Values.end()) return false;
    k->Values.erase(it);
    deleted = true;
    return true;
  });
  return deleted;
}

// Copies kind and data out in one Read, so they belong together. On false both are left untouched.
bool TRegistry::GetData(const AnsiString& name, TRegDataType& kind, AnsiString& data) {
  if (!fCurrentKey) return false;
  const AnsiString full = FullPath(fRootKey, fCurrentPath);
  return CurrentStore()->Read([&](TRegKey& top) {
    TRegKey* k = FindKey(top, full);
    TRegValue* v = k ? k->Value(name) : nullptr;
    if (!v) return false;
    kind = v->Kind;
    data = v->Data;
    return true;
  });
}

// The result is reset first, so after a false it holds defaults and nothing from an earlier call.
bool TRegistry::GetDataInfo(const AnsiString& valueName, TRegDataInfo& value) {
  value = TRegDataInfo();
  if (!fCurrentKey) return false;
  const AnsiString full = FullPath(fRootKey, fCurrentPath);
  return CurrentStore()->Read([&](TRegKey& top) {
    TRegKey* k = FindKey(top, full);
    TRegValue* v = k ? k->Value(valueName) : nullptr;
    if (!v) return false;
    value.RegData = v->Kind;
    value.DataSize = Integer(DataLength(*v));
    return true;
  });
}

// Gives -1 for a missing value, which keeps it apart from empty binary data with a size of 0.
Integer TRegistry::GetDataSize(const AnsiString& valueName) {
  TRegDataInfo info;
  return GetDataInfo(valueName, info) ? info.DataSize : -1;
}

TRegDataType TRegistry::GetDataType(const AnsiString& valueName) {
  TRegDataInfo info;
  return GetDataInfo(valueName, info) ? info.RegData : rdUnknown;
}

bool TRegistry::GetKeyInfo(TRegKeyInfo& value) {
  value = TRegKeyInfo();
  if (!fCurrentKey) return false;
  const AnsiString full = FullPath(fRootKey, fCurrentPath);
  // Held in a variable because the time has to come from the very store whose tree is being read.
  auto store = CurrentStore();
  return store->Read([&](TRegKey& top) {
    const TRegKey* k = FindKey(top, full);
    if (!k) return false;
    value.NumSubKeys = Integer(k->Keys.size());
    for (auto& [folded, child] : k->Keys)
      value.MaxSubKeyLen = std::max(value.MaxSubKeyLen, Integer(child->Name.size()));
    value.NumValues = Integer(k->Values.size());
    for (const TRegValue& v : k->Values) {
      value.MaxValueLen = std::max(value.MaxValueLen, Integer(v.Name.size()));
      value.MaxDataLen = std::max(value.MaxDataLen, Integer(DataLength(v)));
    }
    // The time belongs to the store file as a whole, so a change to any key shows up here. It is
    // split into two halves of 32 bits.
    const UInt64 t = store->FileTime();
    value.FileTime.dwLowDateTime = Cardinal(t);
    value.FileTime.dwHighDateTime = Cardinal(t >> 32);
    return true;
  });
}

// Names come in the order of their folded form but with the spelling they were created with.
void TRegistry::GetKeyNames(TStrings* strings) {
  std::vector<AnsiString> names;
  if (fCurrentKey) {
    const AnsiString full = FullPath(fRootKey, fCurrentPath);
    CurrentStore()->Read([&](TRegKey& top) {
      if (const TRegKey* k = FindKey(top, full))
        for (auto& [folded, child] : k->Keys) names.push_back(child->Name);
      return 0;
    });
  }
  // Filled after Read has returned, so what the list sets off by its changes does not run under
  // the store's mutex. Without an open key the list ends up empty.
  InUpdate(strings, [&] {
    strings->Clear();
    for (const AnsiString& n : names) strings->Add(n);
  });
}

// Unlike key names, these keep the order in which the values were added.
void TRegistry::GetValueNames(TStrings* strings) {
  std::vector<AnsiString> names;
  if (fCurrentKey) {
    const AnsiString full = FullPath(fRootKey, fCurrentPath);
    CurrentStore()->Read([&](TRegKey& top) {
      if (const TRegKey* k = FindKey(top, full))
        for (const TRegValue& v : k->Values) names.push_back(v.Name);
      return 0;
    });
  }
  InUpdate(strings, [&] {
    strings->Clear();
    for (const AnsiString& n : names) strings->Add(n);
  });
}

bool TRegistry::HasSubKeys() {
  TRegKeyInfo info;
  return GetKeyInfo(info) && info.NumSubKeys > 0;
}

// A root itself counts as existing, since Refresh puts all roots into the tree.
bool TRegistry::KeyExists(const AnsiString& key) {
  AnsiString path;
  if (!ResolvePath(key, path)) return false;
  const AnsiString full = FullPath(fRootKey, path);
  return CurrentStore()->Read([&](TRegKey& top) { return FindKey(top, full) != nullptr; });
}

// Hives, backups and other machines are the system's, which this store never reaches.
bool TRegistry::LoadKey(const AnsiString&, const AnsiString&) { return false; }
bool TRegistry::ReplaceKey(const AnsiString&, const AnsiString&, const AnsiString&) { return false; }
bool TRegistry::RestoreKey(const AnsiString&, const AnsiString&) { return false; }
bool TRegistry::SaveKey(const AnsiString&, const AnsiString&) { return false; }
bool TRegistry::UnLoadKey(const AnsiString&) { return false; }
bool TRegistry::RegistryConnect(const AnsiString&) { return false; }

// Copies a key with all below it to a new place and then drops the old one if asked. Names that
// cannot be resolved, a missing source and an existing target are passed over silently.
void TRegistry::MoveKey(const AnsiString& oldName, const AnsiString& newName, bool deleteOld) {
  AnsiString from, to;
  if (!ResolvePath(oldName, from) || !ResolvePath(newName, to) || from.empty() || to.empty()) return;
  const AnsiString src = FullPath(fRootKey, from), dst = FullPath(fRootKey, to);
  const AnsiString srcFolded = Folded(src), dstFolded = Folded(dst);
  // The added separator keeps siblings apart: "AB" begins with "A" but not with "A\". Without this
  // test the new copy would be erased together with the old key.
  if (deleteOld && (dstFolded == srcFolded || dstFolded.starts_with(srcFolded + "\\")))
    throw ERegistryException(Format("Cannot move key %s into itself", oldName));
  CurrentStore()->Change([&](TRegKey& top) {
    const TRegKey* s = FindKey(top, src);
    if (!s || FindKey(top, dst)) return false;
    std::unique_ptr<TRegKey> copy = s->Copy();  // the tree as it is, also when dst lies inside it
    const size_t cut = dst.rfind('\\');
    // Missing keys above the target are made too.
    TRegKey* parent = MakeKey(top, dst.substr(0, cut));
    copy->Name = dst.substr(cut + 1);
    // The index is worked out before the assignment takes the pointer over, so copy still has its
    // name at that moment.
    parent->Keys[Folded(copy->Name)] = std::move(copy);
    if (deleteOld) {
      const size_t at = src.rfind('\\');
      if (TRegKey* p = FindKey(top, src.substr(0, at))) p->Keys.erase(Folded(src.substr(at + 1)));
    }
    return true;
  });
}

// The way in for the Write methods. Limits are checked before the store is locked, and the bytes
// are copied first, so the caller's buffer is not needed inside Change.
void TRegistry::PutData(const AnsiString& name, TRegDataType kind, const void* data, size_t size) {
  if (!fCurrentKey || fReadOnly || name.size() > MaxRegValueNameLength)
    throw ERegistryException(Format(SRegSetDataFailed, name));
  if (size > MaxRegDataSize)
    throw ERegistryException(Format(SRegSetDataFailed, name) +
                             Format(": the value is larger than %d bytes", Integer(MaxRegDataSize)));
  const AnsiString full = FullPath(fRootKey, fCurrentPath);
  TRegValue v{name, kind, AnsiString(static_cast<const char*>(data), size)};
  try {
    CurrentStore()->Change([&](TRegKey& top) {
      // The key may have been deleted since it was opened, by another object or another program.
      // It is not made again here.
      TRegKey* k = FindKey(top, full);
      if (!k) throw ERegistryException("the key was deleted");
      // An existing value keeps its position and the spelling of its name, even when its kind
      // changes.
      if (TRegValue* old = k->Value(name)) {
        old->Kind = v.Kind;
        old->Data = std::move(v.Data);
      } else {
        k->Values.push_back(std::move(v));
      }
      return true;
    });
  } catch (const ERegistryException& e) {
    throw ERegistryException(Format(SRegSetDataFailed, name) + ": " + e.Message);
  }
}

// Reads a value stored as raw bytes. The exact size is demanded, so a shorter or longer one raises
// before anything is written to value.
void TRegistry::ReadFixed(const AnsiString& name, void* value, size_t size) {
  TRegDataType kind;
  AnsiString data;
  if (!GetData(name, kind, data)) throw ERegistryException(Format(SRegGetDataFailed, name));
  if (kind != rdBinary || data.size() != size) throw ERegistryException(Format(SInvalidRegType, name));
  std::memcpy(value, data.data(), size);
}

Currency TRegistry::ReadCurrency(const AnsiString& name) {
  Int64 scaled;
  ReadFixed(name, &scaled, sizeof scaled);
  return Currency::FromScaled(scaled);
}

// A missing value gives 0, the same as an empty one, while one that does not fit the buffer raises
// and is not cut.
Integer TRegistry::ReadBinaryData(const AnsiString& name, void* buffer, Integer bufSize) {
  TRegDataType kind;
  AnsiString data;
  if (!GetData(name, kind, data)) return 0;
  // A negative bufSize counts as 0; converted as it is, it would become a huge size and let any
  // data pass.
  if ((kind != rdBinary && kind != rdUnknown) || data.size() > size_t(std::max(bufSize, 0)))
    throw ERegistryException(Format(SInvalidRegType, name));
  // With nothing to copy, buffer is not touched and may be null.
  if (!data.empty()) std::memcpy(buffer, data.data(), data.size());
  return Integer(data.size());
}

bool TRegistry::ReadBool(const AnsiString& name) { return ReadInteger(name) != 0; }

// Dates and times share one stored form, the bytes of a whole TDateTime; neither part is cut off
// here.
TDateTime TRegistry::ReadDate(const AnsiString& name) { return ReadDateTime(name); }
TDateTime TRegistry::ReadTime(const AnsiString& name) { return ReadDateTime(name); }
TDateTime TRegistry::ReadDateTime(const AnsiString& name) {
  TDateTime d;
  ReadFixed(name, &d, sizeof d);
  return d;
}

Double TRegistry::ReadFloat(const AnsiString& name) {
  Double d;
  ReadFixed(name, &d, sizeof d);
  return d;
}

// A missing value raises here, whereas ReadString gives an empty text for one. A stored 4294967295
// comes back as -1.
Integer TRegistry::ReadInteger(const AnsiString& name) {
  TRegDataType kind;
  AnsiString data;
  if (!GetData(name, kind, data)) throw ERegistryException(Format(SRegGetDataFailed, name));
  if (kind != rdInteger) throw ERegistryException(Format(SInvalidRegType, name));
  return Integer(LoadInteger(data));
}

// Expandable texts come back as stored, with names such as %HOME% still in them.
AnsiString TRegistry::ReadString(const AnsiString& name) {
  TRegDataType kind;
  AnsiString data;
  if (!GetData(name, kind, data)) return AnsiString();
  if (kind != rdString && kind != rdExpandString) throw ERegistryException(Format(SInvalidRegType, name));
  return data;
}

void TRegistry::RenameValue(const AnsiString& oldName, const AnsiString& newName) {
  if (!fCurrentKey || fReadOnly || newName.size() > MaxRegValueNameLength) return;
  const AnsiString full = FullPath(fRootKey, fCurrentPath);
  CurrentStore()->Change([&](TRegKey& top) {
    TRegKey* k = FindKey(top, full);
    TRegValue* v = k ? k->Value(oldName) : nullptr;
    // An existing value is not overwritten. A new name that differs just in ASCII case finds the
    // value itself, so such a rename changes nothing.
    if (!v || k->Value(newName)) return false;
    // Taken out before the erase, which shifts the later values and makes v stale.
    TRegValue moved = std::move(*v);
    moved.Name = newName;
    k->Values.erase(k->Values.begin() + (v - k->Values.data()));
    // The renamed value goes to the end of the list.
    k->Values.push_back(std::move(moved));
    return true;
  });
}

bool TRegistry::ValueExists(const AnsiString& name) {
  TRegDataInfo info;
  return GetDataInfo(name, info);
}

void TRegistry::WriteCurrency(const AnsiString& name, Currency value) {
  // Stores the scaled integer, which ReadCurrency hands to FromScaled, so no rounding through a
  // floating-point number takes place.
  const Int64 scaled = value.Value;
  PutData(name, rdBinary, &scaled, sizeof scaled);
}

void TRegistry::WriteBinaryData(const AnsiString& name, const void* buffer, Integer bufSize) {
  // A negative size is taken as 0 and stores an empty value.
  PutData(name, rdBinary, buffer, size_t(std::max(bufSize, 0)));
}

void TRegistry::WriteBool(const AnsiString& name, bool value) { WriteInteger(name, value ? 1 : 0); }
void TRegistry::WriteDate(const AnsiString& name, TDateTime value) { WriteDateTime(name, value); }
void TRegistry::WriteTime(const AnsiString& name, TDateTime value) { WriteDateTime(name, value); }
void TRegistry::WriteDateTime(const AnsiString& name, TDateTime value) {
  PutData(name, rdBinary, &value, sizeof value);
}
void TRegistry::WriteFloat(const AnsiString& name, Double value) { PutData(name, rdBinary, &value, sizeof value); }

void TRegistry::WriteInteger(const AnsiString& name, Integer value) {
  AnsiString data;
  StoreInteger(data, uint32_t(value));
  PutData(name, rdInteger, data.data(), data.size());
}

void TRegistry::WriteString(const AnsiString& name, const AnsiString& value) {
  PutData(name, rdString, value.data(), value.size());
}

void TRegistry::WriteExpandString(const AnsiString& name, const AnsiString& value) {
  PutData(name, rdExpandString, value.data(), value.size());
}

// ---- TRegIniFile ------------------------------------------------------------------------------
TR_CLASS_IMPL(TRegIniFile) {}

// The key opened here stays the current one between calls, and section names are looked up below
// it.
TRegIniFile::TRegIniFile(const AnsiString& fileName, Cardinal access) : TRegistry(access), fFileName(fileName) {
  OpenKey(fileName, true);
}

// Runs f with the section as the open key and then goes back to the key before. A false means that
// the section could not be opened and f did not run. An empty section runs f on the current key.
bool TRegIniFile::InSection(const AnsiString& section, bool create, const std::function<void()>& f) {
  const TOpenKey back = OpenState();
  // Needs no restoring, as a failed OpenKey leaves the open key alone.
  if (!section.empty() && !OpenKey(section, create)) return false;
  // As a guard, this goes back to the former key also when f raises.
  TScopeGuard restore([&] { RestoreOpenState(back); });
  f();
  return true;
}

namespace {
// For writing, a section that cannot be opened or created is an error, where the reading methods
// fall back to their default.
void WriteInSection(TRegIniFile& ini, const AnsiString& section, const std::function<void()>& f) {
  if (!ini.InSection(section, true, f)) throw ERegistryException(Format(SRegCreateFailed, section));
}
}  // namespace

AnsiString TRegIniFile::ReadString(const AnsiString& section, const AnsiString& ident, const AnsiString& def) {
  AnsiString r = def;
  InSection(section, false, [&] {
    // The call with one argument is the inherited one and reads from the key InSection opened. The
    // default stands in for a missing value alone; an integer or binary one raises.
    if (ValueExists(ident)) r = ReadString(ident);
  });
  return r;
}

Integer TRegIniFile::ReadInteger(const AnsiString& section, const AnsiString& ident, Integer def) {
  Integer r = def;
  InSection(section, false, [&] {
    if (!ValueExists(ident)) return;
    // Accepts both forms, as WriteInteger below stores text while the inherited one stores a real
    // integer. Text that is no number gives def.
    r = GetDataType(ident) == rdString ? StrToIntDef(ReadString(ident), def) : ReadInteger(ident);
  });
  return r;
}

void TRegIniFile::WriteInteger(const AnsiString& section, const AnsiString& ident, Integer value) {
  WriteString(section, ident, IntToStr(value));
}

void TRegIniFile::WriteString(const AnsiString& section, const AnsiString& ident, const AnsiString& value) {
  WriteInSection(*this, section, [&] { WriteString(ident, value); });
}

bool TRegIniFile::ReadBool(const AnsiString& section, const AnsiString& ident, bool def) {
  // Any number other than 0 is true, and text that is no number gives the default.
  return ReadInteger(section, ident, def ? 1 : 0) != 0;
}

void TRegIniFile::WriteBool(const AnsiString& section, const AnsiString& ident, bool value) {
  WriteString(section, ident, value ? "1" : "0");
}

void TRegIniFile::ReadSection(const AnsiString& section, TStrings* strings) {
  // Cleared up front, because for a missing section the function below is not run and old entries
  // would remain.
  strings->Clear();
  InSection(section, false, [&] { GetValueNames(strings); });
}

// The sections are the subkeys of the current key, one level deep.
void TRegIniFile::ReadSections(TStrings* strings) { GetKeyNames(strings); }

// Gives lines of the form name=value. Integers are shown in decimal and binary data as hex digits,
// so the bytes 00 and ff become "00FF"; both kinds of text are shown as stored.
void TRegIniFile::ReadSectionValues(const AnsiString& section, TStrings* strings) {
  static const char digits[] = "0123456789ABCDEF";
  TStringList names;
  std::vector<AnsiString> lines;
  InSection(section, false, [&] {
    GetValueNames(&names);
    for (Integer i = 0; i < names.Count(); ++i) {
      const AnsiString name = names.Get(i);
      TRegDataType kind;
      AnsiString data, text;
      // Names and data are read in separate steps, so a value deleted in between is left out.
      if (!GetData(name, kind, data)) continue;
      if (kind == rdInteger) {
        text = IntToStr(ReadInteger(name));
      } else if (kind == rdBinary) {
        for (unsigned char c : data) {
          text += digits[c >> 4];
          text += digits[c & 15];
        }
      } else {
        text = data;
      }
      lines.push_back(name + "=" + text);
    }
  });
  // The section is closed again by now, so the list is changed with the former key current.
  InUpdate(strings, [&] {
    strings->Clear();
    for (const AnsiString& l : lines) strings->Add(l);
  });
}

// Named with its class because DeleteKey in this class takes a section and a value name.
void TRegIniFile::EraseSection(const AnsiString& section) { TRegistry::DeleteKey(section); }

// Deletes a single value, not a key. A missing section is not created for it.
void TRegIniFile::DeleteKey(const AnsiString& section, const AnsiString& ident) {
  InSection(section, false, [&] { DeleteValue(ident); });
}

// ---- TRegistryIniFile ---------------------------------------------------------------------------
TR_CLASS_IMPL(TRegistryIniFile) {}

// The inner object does the storing; the base class gets the same name and serves below for
// reading values kept as text.
TRegistryIniFile::TRegistryIniFile(const AnsiString& fileName, Cardinal access)
    : TCustomIniFile(fileName), fRegIniFile(std::make_unique<TRegIniFile>(fileName, access)) {}

TRegistryIniFile::~TRegistryIniFile() = default;

AnsiString TRegistryIniFile::ReadString(const AnsiString& section, const AnsiString& ident, const AnsiString& def) {
  return fRegIniFile->ReadString(section, ident, def);
}
void TRegistryIniFile::WriteString(const AnsiString& section, const AnsiString& ident, const AnsiString& value) {
  fRegIniFile->WriteString(section, ident, value);
}
void TRegistryIniFile::ReadSection(const AnsiString& section, TStrings* strings) {
  fRegIniFile->ReadSection(section, strings);
}
void TRegistryIniFile::ReadSections(TStrings* strings) { fRegIniFile->ReadSections(strings); }
void TRegistryIniFile::ReadSectionValues(const AnsiString& section, TStrings* strings) {
  fRegIniFile->ReadSectionValues(section, strings);
}
void TRegistryIniFile::EraseSection(const AnsiString& section) { fRegIniFile->EraseSection(section); }
void TRegistryIniFile::DeleteKey(const AnsiString& section, const AnsiString& ident) {
  fRegIniFile->DeleteKey(section, ident);
}
// Nothing is left to do, since each write is saved to the store file before it returns.
void TRegistryIniFile::UpdateFile() {}

bool TRegistryIniFile::ValueExists(const AnsiString& section, const AnsiString& ident) {
  bool r = false;
  // A missing section leaves r at false and is not created.
  fRegIniFile->InSection(section, false, [&] { r = fRegIniFile->ValueExists(ident); });
  return r;
}

Integer TRegistryIniFile::ReadInteger(const AnsiString& section, const AnsiString& ident, Integer def) {
  return fRegIniFile->ReadInteger(section, ident, def);
}

void TRegistryIniFile::WriteInteger(const AnsiString& section, const AnsiString& ident, Integer value) {
  // Stored as a real integer, unlike the call on TRegIniFile that takes a section, which stores
  // text. ReadInteger understands both.
  WriteInSection(*fRegIniFile, section, [&] { fRegIniFile->WriteInteger(ident, value); });
}

// A missing section or value gives def, text is left to the base class, and any other kind has to
// be binary data of the right size or ReadFloat raises.
Double TRegistryIniFile::ReadEight(const AnsiString& section, const AnsiString& ident, Double def) {
  Double r = def;
  bool text = false;
  fRegIniFile->InSection(section, false, [&] {
    if (!fRegIniFile->ValueExists(ident)) return;
    if (fRegIniFile->GetDataType(ident) == rdString) text = true;
    else r = fRegIniFile->ReadFloat(ident);
  });
  // Done after InSection has gone back to the base key. A read that names the section again would
  // otherwise look for it below the section already open.
  return text ? TCustomIniFile::ReadFloat(section, ident, def) : r;
}

void TRegistryIniFile::WriteEight(const AnsiString& section, const AnsiString& ident, Double value) {
  WriteInSection(*fRegIniFile, section, [&] { fRegIniFile->WriteFloat(ident, value); });
}

// Floats and dates are binary values of 8 bytes; one written as text is read as text.
Double TRegistryIniFile::ReadFloat(const AnsiString& section, const AnsiString& ident, Double def) {
  return ReadEight(section, ident, def);
}
void TRegistryIniFile::WriteFloat(const AnsiString& section, const AnsiString& ident, Double value) {
  WriteEight(section, ident, value);
}

namespace {
// The same choice for dates as in ReadEight. The three callers differ in how they read text, so
// each passes that in as a function.
template <class Text>
TDateTime ReadDateIn(TRegIniFile& reg, const AnsiString& section, const AnsiString& ident, TDateTime def, Text text) {
  TDateTime r = def;
  bool asText = false;
  reg.InSection(section, false, [&] {
    if (!reg.ValueExists(ident)) return;
    if (reg.GetDataType(ident) == rdString) asText = true;
    else r = reg.ReadDateTime(ident);
  });
  return asText ? text() : r;
}
}  // namespace

TDateTime TRegistryIniFile::ReadDate(const AnsiString& section, const AnsiString& ident, TDateTime def) {
  // Named with its class to reach the text version of the base class; a plain ReadDate would come
  // back here without end.
  return ReadDateIn(*fRegIniFile, section, ident, def, [&] { return TCustomIniFile::ReadDate(section, ident, def); });
}
TDateTime TRegistryIniFile::ReadDateTime(const AnsiString& section, const AnsiString& ident, TDateTime def) {
  return ReadDateIn(*fRegIniFile, section, ident, def,
                    [&] { return TCustomIniFile::ReadDateTime(section, ident, def); });
}
TDateTime TRegistryIniFile::ReadTime(const AnsiString& section, const AnsiString& ident, TDateTime def) {
  return ReadDateIn(*fRegIniFile, section, ident, def, [&] { return TCustomIniFile::ReadTime(section, ident, def); });
}
void TRegistryIniFile::WriteDate(const AnsiString& section, const AnsiString& ident, TDateTime value) {
  // The date travels as a Double and is stored as its bytes, in the form that ReadDateTime
  // expects.
  WriteEight(section, ident, value);
}
void TRegistryIniFile::WriteDateTime(const AnsiString& section, const AnsiString& ident, TDateTime value) {
  WriteEight(section, ident, value);
}
void TRegistryIniFile::WriteTime(const AnsiString& section, const AnsiString& ident, TDateTime value) {
  WriteEight(section, ident, value);
}

// Appends the value to the stream at its position and gives the number of bytes, or 0 for a
// missing or empty value.
Integer TRegistryIniFile::ReadBinaryStream(const AnsiString& section, const AnsiString& ident, TStream* value) {
  AnsiString data;
  bool text = false, found = false;
  fRegIniFile->InSection(section, false, [&] {
    if (!fRegIniFile->ValueExists(ident)) return;
    if (fRegIniFile->GetDataType(ident) == rdString) {
      text = true;
      return;
    }
    data.resize(size_t(std::max(fRegIniFile->GetDataSize(ident), 0)));
    // Size and data are read separately. If the value shrank in between, data is cut to what came;
    // if it grew, ReadBinaryData raises.
    data.resize(size_t(fRegIniFile->ReadBinaryData(ident, data.data(), Integer(data.size()))));
    found = true;
  });
  // Text goes to the base class once the section is closed again, for the same reason as in
  // ReadEight.
  if (text) return TCustomIniFile::ReadBinaryStream(section, ident, value);
  if (!found || data.empty()) return 0;
  const Int64 pos = value->GetPosition();
  value->WriteBuffer(data.data(), LongInt(data.size()));
  if (Cast<TMemoryStream>(value)) value->SetPosition(pos);  // a memory stream is left at the data
  return Integer(data.size());
}

void TRegistryIniFile::WriteBinaryStream(const AnsiString& section, const AnsiString& ident, TStream* value) {
  // Takes what lies between the current position and the end, so a stream standing at its end
  // stores an empty value.
  const Int64 n = value->GetSize() - value->GetPosition();
  // Tested before the buffer is allocated, so a huge stream is refused without being read. It also
  // keeps the later conversions of n to a smaller type in range.
  if (n > Int64(MaxRegDataSize))
    throw ERegistryException(Format(SRegSetDataFailed, ident) +
                             Format(": the value is larger than %d bytes", Integer(MaxRegDataSize)));
  AnsiString data(size_t(std::max<Int64>(n, 0)), '\0');
  if (n > 0) value->ReadBuffer(data.data(), LongInt(n));
  // The stream has been read by now, so one that fails to read creates no section.
  WriteInSection(*fRegIniFile, section,
                 [&] { fRegIniFile->WriteBinaryData(ident, data.data(), Integer(data.size())); });
}
