// Text and untyped files of Pascal scripts: the file object that AssignFile
// stores in a script variable, its two records, and the file routines.
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <mutex>

#include "QuillPascal.h"
#include "QuillRights.h"
#include "ReplaceFaults.h"
#include "RtlConsts.h"
#include "ScopeGuard.h"
#include "SysUtilsOS.h"

using namespace terrova::pascal;

namespace {
// Gives scripts text and untyped files, reached through a variable that AssignFile fills with a
// TFileVariant. That object holds one text and one untyped record for the same name; Reset,
// Rewrite and Append choose which is in use, and routines made for one kind do nothing on the
// other. Rewrite sends its bytes to a replacement that takes the old file's place on closing, so a
// file dropped unclosed leaves the old one as it was. Text routines called without a file share
// the process's standard streams under a lock. Argument arrays of count routines run last first.
enum TFileState { fsClosed, fsInput, fsOutput, fsInOut };

// The error codes of the file run time beside the operating system's.
constexpr Integer kReadError = 100;      // read beyond the end
// The same code that InOutCodeOfErrno gives for ENOSPC, so a short write reads "Disk full" as
// well.
constexpr Integer kWriteError = 101;
// InOutErrorText has no entry for 103, 104 or 105, so these errors show the general text with the
// number.
constexpr Integer kNotOpen = 103;
constexpr Integer kNotForInput = 104;
constexpr Integer kNotForOutput = 105;
constexpr Integer kAccessDenied = 5;
constexpr Integer kBadParameter = 87;
// The most one Fill reads, and the amount of pending output at which Put writes it out.
constexpr size_t kTextBuffer = 4096;
}  // namespace

// What both records share: the name, the open descriptor, and the replacement
// a new file is written to until it is closed.
struct TPascalFileBase {
  AnsiString Name;
  int Handle = -1;
  // Decides whether the record counts as open; Handle is not consulted for that. Code that sets
  // one must keep the other in step.
  TFileState State = fsClosed;
  bool ReadOnly = false;
  bool Replacing = false;
  // Set by OpenNew and used while Replacing is true: the path to be replaced and the temporary
  // file holding the new bytes.
  AnsiString Target, TempName;

  TPascalFileBase() = default;
  // A copy would own the same descriptor and close it a second time.
  TPascalFileBase(const TPascalFileBase&) = delete;
  TPascalFileBase& operator=(const TPascalFileBase&) = delete;
  // Abandons rather than closes: output of a Rewrite that no CloseFile or reopening committed is
  // discarded with its temporary file.
  ~TPascalFileBase() { Abandon(); }

  bool IsOpen() const { return State != fsClosed; }
  void RequireOpen() const {
    if (!IsOpen()) RaiseInOutError(kNotOpen);
  }
  void OpenExisting(Word mode, TFileState state) {
    Handle = FileOpen(Name, mode);
    // Raises before State is set, so a failed open leaves the record closed.
    InOutCheck(Handle >= 0);
    State = state;
    // The low two bits of the mode hold the access kind; the mask drops any sharing flags.
    ReadOnly = (mode & 3) == fmOpenRead;
  }
  // A new file: written beside the old one and put in its place on Close.
  void OpenNew(TFileState state) {
    Target = terrova::NativePath(Name);
    Handle = terrova::OpenReplacement(Target, TempName);
    InOutCheck(Handle >= 0);
    Replacing = true;
    State = state;
    ReadOnly = false;
  }
  void CloseHandle() {
    if (!IsOpen()) return;
    // The fields are copied and cleared before the descriptor is given up. Should the commit
    // raise, the record already counts as closed, and neither a second close nor the destructor
    // touches that descriptor again.
    int fd = Handle;
    bool replacing = Replacing;
    Handle = -1;
    State = fsClosed;
    Replacing = false;
    if (replacing) InOutCheck(terrova::CommitReplacement(fd, TempName, Target));
    else FileClose(fd);
  }
  // A new file's bytes go through the replacement's own write.
  Integer WriteBytes(const void* data, LongWord count) {
    if (!Replacing) return FileWrite(Handle, data, count);
    // Turns the yes or no answer into FileWrite's convention, the byte count or -1, so callers
    // need not know which kind of file they write to.
    return terrova::WriteReplacement(Handle, data, count) ? Integer(count) : -1;
  }
  // Drops the file without committing a replacement (the old file stays).
  void Abandon() {
    if (!IsOpen()) return;
    // Without a replacement, descriptors 0 to 2 stay open: the records in TStdText only borrow the
    // process's standard streams, and destroying them must not close those.
    if (Replacing) terrova::DiscardReplacement(Handle, TempName);
    else if (Handle > 2) FileClose(Handle);
    Handle = -1;
    State = fsClosed;
    Replacing = false;
  }
};

struct TPascalFileRec : TPascalFileBase {
  // Open refuses sizes below 1, so the divisions by RecSize in FilePos, FileSize and BlockRoutine
  // cannot divide by 0.
  Integer RecSize = 128;

  void Open(bool create, Integer recSize) {
    if (recSize < 1) RaiseInOutError(kBadParameter);
    ReadOnly = false;
    if (create) {
      OpenNew(fsInOut);
    } else {
      Handle = FileOpen(Name, fmOpenReadWrite);
      // A file that may not be written is opened again for reading only, which sets ReadOnly and
      // makes later writes fail with code 5. Other failures, such as a missing file, go to
      // InOutCheck while errno still belongs to the first attempt.
      if (Handle < 0 && (errno == EACCES || errno == EROFS || errno == EPERM)) OpenExisting(fmOpenRead, fsInOut);
      else InOutCheck(Handle >= 0);
      State = fsInOut;
    }
    RecSize = recSize;
  }
  Int64 BytePos() const {
    RequireOpen();
    // Moving by 0 from the current place (origin 1) changes nothing and answers the position.
    Int64 p = FileSeek(Handle, 0, 1);
    InOutCheck(p >= 0);
    return p;
  }
  Int64 ByteSize() const {
    RequireOpen();
    struct stat st;
    // Asks the open descriptor, not the name: during a Rewrite this is the size of the new file so
    // far, and the file position does not move.
    InOutCheck(::fstat(Handle, &st) == 0);
    return Int64(st.st_size);
  }
  Int64 Transfer(Byte* data, Int64 bytes, bool write) {
    RequireOpen();
    if (write && ReadOnly) RaiseInOutError(kAccessDenied);
    Int64 done = 0;
    while (done < bytes) {
      // Parts of at most 1 GiB keep each count within LongWord and each result within Integer. A
      // request of 2.5 GiB goes in three parts.
      LongWord part = LongWord(std::min<Int64>(bytes - done, 1 << 30));
      Integer n = write ? WriteBytes(data + done, part) : FileRead(Handle, data + done, part);
      InOutCheck(n >= 0);
      // No bytes means the end of the file. The caller then sees a result smaller than it asked
      // for and decides whether that is an error.
      if (n == 0) break;
      done += n;
    }
    return done;
  }
};

struct TPascalTextRec : TPascalFileBase {
  std::string Buffer;  // input: bytes read ahead; output: bytes not written yet
  size_t Next = 0;     // input: the next byte in Buffer
  Int64 Position = 0;  // bytes read or written
  // Sends Put through the C library's stdout instead of Buffer and Handle.
  bool StdOut = false;

  void Open(TFileState state) {
    if (state == fsInput) {
      OpenExisting(fmOpenRead, fsInput);
    } else if (state == fsOutput) {
      OpenNew(fsOutput);
    } else {  // appending
      OpenExisting(fmOpenWrite, fsOutput);
      // Starts the count at the end of the file, so after adding 5 bytes to a file of 100, FilePos
      // answers 105. Appending works on the file itself, not on a replacement.
      Position = FileSeek(Handle, 0, 2);
      InOutCheck(Position >= 0);
      return;
    }
    Position = 0;
  }
  void Close() {
    if (!IsOpen()) return;
    // If the last buffered bytes cannot be written, the file is abandoned and the buffer emptied,
    // so a half-written replacement does not take the old file's place. The guard is dismissed
    // before CloseHandle, which clears its own state before it can raise.
    terrova::TScopeGuard abandonOnFailure([this] {
      Abandon();
      Reset();
    });
    if (State == fsOutput) WriteOut();
    abandonOnFailure.Dismiss();
    CloseHandle();
    Reset();
  }
  void Reset() {
    Buffer.clear();
    Next = 0;
  }
  void RequireInput() const {
    // Tested before the direction, so a closed file reports 103 and not 104.
    RequireOpen();
    if (State != fsInput) RaiseInOutError(kNotForInput);
  }
  void RequireOutput() const {
    RequireOpen();
    if (State != fsOutput) RaiseInOutError(kNotForOutput);
  }

  // ---- input
  int Peek() {
    // The cast to Byte keeps a byte of 255 apart from the -1 that marks the end.
    if (Next < Buffer.size() || Fill()) return Byte(Buffer[Next]);
    return -1;
  }
  bool Fill() {
    // Overwrites the whole buffer, so it may run only once Next has reached its end.
    Buffer.resize(kTextBuffer);
    Integer n = FileRead(Handle, Buffer.data(), LongWord(kTextBuffer));
    // Cut to what was read, and emptied at the end of the file or on an error. This happens before
    // the raise, so a later Peek finds no stale bytes.
    Buffer.resize(n > 0 ? size_t(n) : 0);
    Next = 0;
    if (n < 0) RaiseInOutErrno(errno);
    return n > 0;
  }
  void Skip() {
    // Needs a Peek that answered a byte just before; otherwise Next would pass the end of Buffer.
    ++Next;
    ++Position;
  }
  // The rest of the current line; the line end stays.
  AnsiString RestOfLine() {
    AnsiString s;
    // Each turn takes what the buffer holds and Peek loads more, so a line may be longer than the
    // buffer. With "ab", a line feed and "cd", the first call gives "ab" and stops on the line
    // feed with Position 2. At the end of the file the result is empty.
    while (Peek() >= 0) {
      size_t end = Buffer.find_first_of("\r\n", Next);
      size_t stop = end == std::string::npos ? Buffer.size() : end;
      s.append(Buffer, Next, stop - Next);
      Position += Int64(stop - Next);
      Next = stop;
      if (end != std::string::npos) break;
    }
    return s;
  }
  void SkipLineEnd() {
    int c = Peek();
    // CR LF counts as one line end, as does CR or LF alone. The second Peek may refill the buffer,
    // so a pair split between two reads is still taken together.
    if (c == '\r') {
      Skip();
      if (Peek() == '\n') Skip();
    } else if (c == '\n') {
      Skip();
    }
  }
  // Skips blanks (and line ends too when lineEnds); answers the next byte, -1 at the end.
  int SkipBlanks(bool lineEnds) {
    for (int c = Peek();; c = Peek()) {
      if (c == ' ' || c == '\t' || (lineEnds && (c == '\r' || c == '\n'))) Skip();
      else return c;
    }
  }

  // ---- output
  void Put(std::string_view s) {
    Position += Int64(s.size());
    if (StdOut) {
      // Flushed on every call, so standard output does not wait for a full buffer or for a close.
      if (std::fwrite(s.data(), 1, s.size(), stdout) != s.size() || std::fflush(stdout) != 0)
        RaiseInOutError(kWriteError);
      return;
    }
    Buffer.append(s);
    if (Buffer.size() >= kTextBuffer) WriteOut();
  }
  void WriteOut() {
    size_t done = 0;
    while (done < Buffer.size()) {
      Integer n = WriteBytes(Buffer.data() + done, LongWord(Buffer.size() - done));
      if (n <= 0) {
        // Drops the part already written, so that another attempt does not repeat it: if 3000 of
        // 5000 bytes went out, 2000 remain.
        Buffer.erase(0, done);
        if (n < 0) RaiseInOutErrno(errno);
        // A write that moved nothing without failing leaves no errno to report, so the fixed code
        // is raised. Without this exit the loop would not end.
        RaiseInOutError(kWriteError);
      }
      done += size_t(n);
    }
    Buffer.clear();
  }
};

namespace {
// One script file variable's object, owned by its reference count. New objects have fIsText false
// and so count as untyped until a text open.
class TFileVariant final : public IScriptFile {
 public:
  explicit TFileVariant(const AnsiString& name) {
    fFile.Name = name;
    fText.Name = name;
  }
  HRESULT QueryInterface(const TGUID& iid, void** obj) override {
    if (iid == IID_IUnknown || iid == IScriptFile::IID) {
      *obj = static_cast<IScriptFile*>(this);
      AddRef();
      return S_OK;
    }
    *obj = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return ++fRefCount; }
  ULONG Release() override {
    ULONG n = --fRefCount;
    if (n == 0) delete this;
    return n;
  }
  TPascalFileRec& FileRec() override { return fFile; }
  TPascalTextRec& TextRec() override { return fText; }
  bool GetIsText() override { return fIsText; }
  void SetIsText(bool value) override { fIsText = value; }

 private:
  // Private, so that Release is the way to destroy the object; both records then abandon whatever
  // is still open.
  ~TFileVariant() = default;
  // Starts at 0: the creator must hand the object to something that takes a reference.
  std::atomic<ULONG> fRefCount{0};
  TPascalFileRec fFile;
  TPascalTextRec fText;
  bool fIsText = false;
};

// Standard input and output of the process, shared by every script.
struct TStdText {
  // Held for a whole Read or Write statement, since In and Out are one pair for the process.
  std::mutex Lock;
  TPascalTextRec In, Out;
  TStdText() {
    // The records are set up as already open, so RequireInput and RequireOutput accept them
    // without an Open.
    In.Handle = 0;
    In.State = fsInput;
    Out.Handle = 1;
    Out.State = fsOutput;
    Out.StdOut = true;
  }
};
TStdText& StdText() {
  static TStdText std;
  return std;
}

// Closes both records (committing what they wrote) before one of them opens.
void CloseRecords(IScriptFile& f) {
  // Both records use the same name, so pending output has to be in place before the next open
  // looks at the file. This is how Reset after Rewrite reads back what was just written.
  f.TextRec().Close();
  f.FileRec().CloseHandle();
}

TPascalTextRec* TextFile(const Variant& v) {
  IScriptFile* f = ScriptFileOf(v);
  return f && f->GetIsText() ? &f->TextRec() : nullptr;
}
TPascalFileRec* UntypedFile(const Variant& v) {
  IScriptFile* f = ScriptFileOf(v);
  return f && !f->GetIsText() ? &f->FileRec() : nullptr;
}

// Reset and Rewrite: (F) text, (F; RecSize) untyped, any other count nothing.
void OpenRoutine(Integer argc, Variant* args, bool create) {
  if (argc != 1 && argc != 2) return;
  // The arguments are last first, so the file is args[argc - 1]; with two arguments the record
  // size is args[0].
  IScriptFile* f = ScriptFileOf(args[argc - 1]);
  if (!f) return;
  terrova::CheckFileRight(f->TextRec().Name, create ? "Rewrite" : "Reset");
  CloseRecords(*f);
  if (argc == 1) {
    // Set before Open, so after a failed open the variable is a closed text file and reading it
    // raises 103.
    f->SetIsText(true);
    f->TextRec().Open(create ? fsOutput : fsInput);
  } else {
    f->SetIsText(false);
    f->FileRec().Open(create, terrova::marshal::IntOf(args[0].Deref()));
  }
}

// The bytes BlockRead and BlockWrite move: a record's data, else a memory block.
Byte* BufferOf(const Variant& src, Int64 bytes) {
  const Variant& v = src.Deref();
  if ((v.VType() & varTypeMask) == varDispatch) {
    IDispatch* d = nullptr;
    VarToDispatch(v, d);
    auto* w = dynamic_cast<TZJRecordWrapper*>(d);
    // The transfer must fit inside the record: two file records of 16 bytes into a 16-byte script
    // record ask for 32 and raise.
    if (!w || !w->RecordType() || bytes > Int64(w->RecordType()->Size)) throw EInvalidPointer(RtlConsts::SInvalidPointer);
    return bytes > 0 ? static_cast<Byte*>(w->GetRecordData()) : nullptr;
  }
  Integer address = v.IsNull() || v.IsEmpty() ? 0 : terrova::marshal::IntOf(v);
  return ScriptMemory(address, bytes);
}

// BlockRead and BlockWrite: (F; Buf; Count [; var Done]).
void BlockRoutine(Integer argc, Variant* args, bool write) {
  if (argc != 3 && argc != 4) throw EBadParamCount{};
  TPascalFileRec* f = UntypedFile(args[argc - 1]);
  if (!f) return;
  f->RequireOpen();
  // With four arguments the order is Done, Count, Buf, F, so Count is args[1]; with three it is
  // args[0]. Counting from argc covers both.
  Integer count = terrova::marshal::IntOf(args[argc - 3].Deref());
  // Multiplied as Int64, because 100000 records of 50000 bytes already exceed an Integer. A count
  // of 0 or less moves nothing.
  Int64 bytes = count > 0 ? Int64(count) * f->RecSize : 0;
  Byte* data = BufferOf(args[argc - 2], bytes);
  Int64 done = data ? f->Transfer(data, bytes, write) : 0;
  // Only whole records count: 300 bytes in records of 128 give 2.
  Integer records = Integer(done / f->RecSize);
  // A caller that passes a variable for Done gets the count and must check it. Without one, a
  // short transfer raises an error.
  bool hasDone = argc == 4 && (args[0].VType() & varByRef) != 0;
  if (hasDone) args[0].PutValue(Variant(records));
  else if (done < bytes) RaiseInOutError(write ? kWriteError : kReadError);
}

// The text record and the value arguments (last first) of a text routine:
// the first argument's file when it holds one, else standard input or output
// (`standard`), which is used under its lock.
struct TTextArgs {
  TPascalTextRec* Text = nullptr;
  Integer Count = 0;  // value arguments: args[Count - 1] is the first
  // Empty for a script's own file. For the standard streams it stays locked as long as this struct
  // lives, so a routine must keep the struct until it is finished with Text.
  std::unique_lock<std::mutex> StandardLock;
};
TTextArgs TextArgs(Integer argc, Variant* args, TPascalTextRec TStdText::*standard) {
  TTextArgs a;
  IScriptFile* f = argc > 0 ? ScriptFileOf(args[argc - 1]) : nullptr;
  if (f) {
    a.Count = argc - 1;
    // A file that is not in text mode leaves Text nil, and the calling routine then does nothing;
    // it does not fall back to the standard streams.
    if (f->GetIsText()) a.Text = &f->TextRec();
  } else {
    // The first argument is no file, so it is a value like the others and stays in the count.
    a.Count = argc;
    a.StandardLock = std::unique_lock<std::mutex>(StdText().Lock);
    a.Text = &(StdText().*standard);
  }
  return a;
}

void ReadRoutine(Integer argc, Variant* args, bool lines) {
  TTextArgs a = TextArgs(argc, args, &TStdText::In);
  if (!a.Text) return;
  a.Text->RequireInput();
  if (lines && a.Count == 0) {  // Readln alone or with only a file: skips a line
    a.Text->RestOfLine();
    a.Text->SkipLineEnd();
    return;
  }
  // Counts down because the first variable has the highest index.
  for (Integer i = a.Count - 1; i >= 0; --i) {
    // Readln moves past the line end after each variable, so Readln(F, A, B) fills A and B from
    // two lines. Read leaves the line end in place, so the next variable finds an empty rest.
    AnsiString s = a.Text->RestOfLine();
    if (lines) a.Text->SkipLineEnd();
    // Readln stores Null for an empty line and at the end of the input; Read stores an empty
    // string.
    args[i].PutValue(lines && s.empty() ? Variant::Null() : Variant(s));
  }
}

void WriteRoutine(Integer argc, Variant* args, bool line) {
  TTextArgs a = TextArgs(argc, args, &TStdText::Out);
  if (!a.Text) return;
  a.Text->RequireOutput();
  // The values follow each other with no separator. For standard output the lock in a covers the
  // loop and the line end, so lines of different scripts do not mix.
  for (Integer i = a.Count - 1; i >= 0; --i) a.Text->Put(VarToStr(args[i].Deref()));
  if (line) a.Text->Put("\n");
}

// The text record a text-only routine works on, nil for no file or the other mode.
template <class F> Variant WithText(const Variant& file, F&& fn) {
  TPascalTextRec* t = TextFile(file);
  return t ? fn(*t) : Variant();
}
template <class F> Variant WithUntyped(const Variant& file, F&& fn) {
  TPascalFileRec* f = UntypedFile(file);
  return f ? fn(*f) : Variant();
}
}  // namespace

IScriptFile* ScriptFileOf(const Variant& src) {
  const Variant& v = src.Deref();
  IUnknown* u = nullptr;
  switch (v.VType()) {
    case varUnknown: u = v.RawUnknown(); break;
    case varDispatch: u = v.RawDispatch(); break;
    // Deref follows references to variants; a reference to a bare interface pointer is read here.
    case varByRef | varUnknown: u = *static_cast<IUnknown**>(v.RawRef()); break;
    default: return nullptr;
  }
  void* f = nullptr;
  if (!u || u->QueryInterface(IScriptFile::IID, &f) != S_OK) return nullptr;
  // The cast from void* is valid because QueryInterface stored exactly an IScriptFile pointer
  // under this IID.
  auto* file = static_cast<IScriptFile*>(f);
  // Gives back the reference QueryInterface added. The result is borrowed and lasts only while
  // some variant still holds the object.
  file->Release();  // the value holds a reference
  return file;
}

void RegisterPascalFileRoutines() {
  RegisterPascalProc("Append", [](const Variant& file) {
    if (IScriptFile* f = ScriptFileOf(file)) {
      terrova::CheckFileRight(f->TextRec().Name, "Append");
      CloseRecords(*f);
      f->SetIsText(true);
      // fsInOut selects the appending branch of the text Open; the state becomes fsOutput there.
      f->TextRec().Open(fsInOut);
    }
  }, {"F"});
  RegisterPascalProc("AssignFile", [](Variant& file, const Variant& name) {
    // Nothing on disk is touched yet; the name is only stored. Assigning a variable that holds an
    // open file releases the old object, and if that was its last reference, its uncommitted
    // output is dropped.
    file = Variant(static_cast<IUnknown*>(new TFileVariant(VarToStr(name))));
  }, {"F", "FileName"});
  RegisterPascalProc("BlockRead", [](Integer argc, Variant* args, Variant&) { BlockRoutine(argc, args, false); });
  RegisterPascalProc("BlockWrite", [](Integer argc, Variant* args, Variant&) { BlockRoutine(argc, args, true); });
  RegisterPascalProc("CloseFile", [](const Variant& file) {
    if (IScriptFile* f = ScriptFileOf(file)) {
      // Both closing methods return at once when the record is not open, so closing twice raises
      // nothing.
      if (f->GetIsText()) f->TextRec().Close();
      else f->FileRec().CloseHandle();
    }
  }, {"F"});
  RegisterPascalProc("Eof", [](const Variant& file) -> Variant {
    if (TPascalTextRec* t = TextFile(file)) {
      t->RequireInput();
      // May read the next block to find out, but the byte stays in the buffer for the next Read.
      return Variant(t->Peek() < 0);
    }
    return WithUntyped(file, [](TPascalFileRec& f) { return Variant(f.BytePos() >= f.ByteSize()); });
  }, {"F"});
  RegisterPascalProc("Erase",
                     [](const Variant& file) {
                       if (IScriptFile* f = ScriptFileOf(file)) {
                         terrova::CheckFileRight(f->TextRec().Name, "Erase");
                         InOutCheck(DeleteFile(f->TextRec().Name));
                       }
                     },
                     {"F"});
  RegisterPascalProc("FilePos", [](const Variant& file) -> Variant {
    if (TPascalTextRec* t = TextFile(file)) {
      t->RequireOpen();
      // Text positions count bytes handed to or taken from the script, not the descriptor's place,
      // which is ahead by the buffered input. Untyped files answer in whole records.
      return WholeNumber(t->Position);
    }
    return WithUntyped(file, [](TPascalFileRec& f) { return WholeNumber(f.BytePos() / f.RecSize); });
  }, {"F"});
  RegisterPascalProc("FileSize", [](const Variant& file) {
    return WithUntyped(file, [](TPascalFileRec& f) { return WholeNumber(f.ByteSize() / f.RecSize); });
  }, {"F"});
  RegisterPascalProc("Flush", [](const Variant& file) {
    WithText(file, [](TPascalTextRec& t) {
      t.RequireOpen();
      // After Rewrite the bytes reach only the replacement; the old file is still exchanged on
      // closing.
      if (t.State == fsOutput) t.WriteOut();
      return Variant();
    });
  }, {"F"});
  RegisterPascalProc("Read", [](Integer argc, Variant* args, Variant&) { ReadRoutine(argc, args, false); });
  RegisterPascalProc("Readln", [](Integer argc, Variant* args, Variant&) { ReadRoutine(argc, args, true); });
  RegisterPascalProc("Rename", [](const Variant& file, const Variant& newName) {
    if (IScriptFile* f = ScriptFileOf(file)) {
      AnsiString name = VarToStr(newName);
      // Both names are checked before anything moves, and the records take the new name only after
      // the rename succeeded.
      terrova::CheckFileRight(f->TextRec().Name, "Rename");
      terrova::CheckFileRight(name, "Rename to");
      InOutCheck(RenameFile(f->TextRec().Name, name));
      f->TextRec().Name = name;
      f->FileRec().Name = name;
    }
  }, {"F", "NewName"});
  RegisterPascalProc("Reset", [](Integer argc, Variant* args, Variant&) { OpenRoutine(argc, args, false); });
  RegisterPascalProc("Rewrite", [](Integer argc, Variant* args, Variant&) { OpenRoutine(argc, args, true); });
  RegisterPascalProc("Seek", [](const Variant& file, Integer n) {
    WithUntyped(file, [n](TPascalFileRec& f) {
      f.RequireOpen();
      if (n < 0) RaiseInOutError(kBadParameter);
      // Int64 keeps the offset from overflowing: record 3 with a size of 128 is byte 384. The
      // place is counted from the start of the file (origin 0).
      InOutCheck(FileSeek(f.Handle, Int64(n) * f.RecSize, 0) >= 0);
      return Variant();
    });
  }, {"F", "N"});
  RegisterPascalProc("SeekEof", [](const Variant& file) {
    return WithText(file, [](TPascalTextRec& t) {
      t.RequireInput();
      // Moves past the blanks and line ends it skips, so a following Read starts at the next
      // visible character.
      return Variant(t.SkipBlanks(true) < 0);
    });
  }, {"F"});
  RegisterPascalProc("SeekEoln", [](const Variant& file) {
    return WithText(file, [](TPascalTextRec& t) {
      t.RequireInput();
      int c = t.SkipBlanks(false);
      // The end of the file counts as the end of a line.
      return Variant(c < 0 || c == '\r' || c == '\n');
    });
  }, {"F"});
  RegisterPascalProc("Truncate", [](const Variant& file) {
    WithUntyped(file, [](TPascalFileRec& f) {
      if (f.ReadOnly && f.IsOpen()) RaiseInOutError(kAccessDenied);
      // Cuts at the current position. BytePos raises 103 for a closed file before ftruncate is
      // called, so no invalid descriptor gets that far.
      InOutCheck(::ftruncate(f.Handle, f.BytePos()) == 0);
      return Variant();
    });
  }, {"F"});
  RegisterPascalProc("Write", [](Integer argc, Variant* args, Variant&) { WriteRoutine(argc, args, false); });
  RegisterPascalProc("Writeln", [](Integer argc, Variant* args, Variant&) { WriteRoutine(argc, args, true); });
}
