/*
 * Runs a script module: source is compiled to a program image, or an image is loaded, and the
 * module's routines, global variables, constants and host items are then reached through a
 * dispatch interface. A name is first resolved to an id, and the id's sign and range tell the
 * invoke step which kind of member is meant. Host items live in a list sorted by name that owns
 * one reference per live entry, while a second list in order of addition borrows those pointers.
 * Run errors are recorded with their script position and then either raised as exceptions or
 * handed to the error handler. Registration and lookup of runner classes by language or extension
 * close the file.
 */
#include "QuillRunner.h"

#include <algorithm>

#include "ByteOrder.h"
#include "ClassesComponents.h"
#include "ComObj.h"
#include "QuillBinProg.h"
#include "QuillCompiler.h"
#include "QuillEval.h"
#include "QuillEvents.h"
#include "QuillLastError.h"
#include "QuillScripter.h"
#include "QuillSystem.h"
#include "RtlConsts.h"
#include "ScopeGuard.h"
#include "TextCodec.h"
#include "TypInfo.h"

TR_CLASS_IMPL(TScriptRunner) {}
TR_CLASS_IMPL(TDelphiRunner) {}
TR_CLASS_IMPL(ECompilerError) {}

// ---- TScriptRunner -------------------------------------------------------------------

TScriptRunner::TScriptRunner(TComponent* scripter, const AnsiString& name)
    : ScripterComponent(scripter), RunnerName(name) {}

namespace {
// CallRoutine sets this and puts the outer runner back afterwards, so a run nested in another
// leaves the outer one current again.
thread_local TScriptRunner* tRunning = nullptr;  // the innermost run on this thread
}  // namespace

TScriptRunner* RunningScriptRunner() { return tRunning; }

TScriptRunner::~TScriptRunner() {
  UnlinkHandlerEvents(RunnerHandler(this));  // nothing may call into the runner once it is gone
  ReleaseItems();
}

// The base class answers S_OK with a nil dispatch, so callers must test the pointer as well as the
// status, as GetDispID does.
HRESULT TScriptRunner::GetDispatch(IDispatch** result) {
  if (result) *result = nullptr;
  return S_OK;
}

void TScriptRunner::DoError(TObject* sender, const EXCEPINFO& info, Integer charNo, Integer lineNo, bool& handled) {
  (void)sender;
  // The position and message are stored before the handler is called, so the handler can already
  // read them from the runner.
  ErrorLine = lineNo;
  ErrorChar = charNo;
  ErrorMessage = terrova::AnsiFromWide(info.bstrDescription);
  if (ErrorHandler) ErrorHandler(this, info, charNo, lineNo, handled);
}

Integer TScriptRunner::FindItem(std::string_view name) const {
  const AnsiString key(name);
  // The binary search needs Items to be sorted by CompareText, the order AddItem keeps. Case is
  // ignored, and of several equal names the first is found.
  auto it = std::lower_bound(Items.begin(), Items.end(), key, [](const TRunnerItem& item, const AnsiString& n) {
    return CompareText(item.Name, n) < 0;
  });
  if (it != Items.end() && CompareText(it->Name, key) == 0) return Integer(it - Items.begin());
  return -1;
}

void TScriptRunner::AddItem(const AnsiString& name, bool membersGlobal, IDispatch* dispatch) {
  if (!dispatch) return;
  // Changes to the two lists raise ItemsVersion; DeleteItem raises it even when no item has the
  // name.
  ++ItemsVersion;
  if (membersGlobal) GlobalItems.push_back({name, dispatch});
  // The upper bound places a duplicate name behind the existing ones, so FindItem goes on
  // answering with the one added first.
  auto it = std::upper_bound(Items.begin(), Items.end(), name, [](const AnsiString& n, const TRunnerItem& item) {
    return CompareText(n, item.Name) < 0;
  });
  Items.insert(it, {name, dispatch});
  // One reference covers both lists; the entry in GlobalItems borrows the one held by Items.
  dispatch->AddRef();
}

// Releases the object but keeps the entry with a nil dispatch. Positions do not move, so ids made
// from them still fit the other items, and a second call finds nothing to release.
void TScriptRunner::RemoveItem(const AnsiString& name) {
  Integer i = FindItem(name);
  if (i < 0) return;
  ++ItemsVersion;
  if (IDispatch* d = Items[size_t(i)].Dispatch) {
    // Cleared before the release, because that may destroy the object and no list should point to
    // it by then.
    Items[size_t(i)].Dispatch = nullptr;
    for (TRunnerItem& g : GlobalItems)  // they hold no reference of their own
      if (g.Dispatch == d && SameText(g.Name, name)) g.Dispatch = nullptr;
    d->Release();
  }
}

// Unlike RemoveItem this erases the entry: items behind it move down one place, and with the place
// their dispatch id changes.
void TScriptRunner::DeleteItem(const AnsiString& name) {
  RemoveItem(name);
  std::erase_if(GlobalItems, [&](const TRunnerItem& item) { return SameText(item.Name, name); });
  ++ItemsVersion;
  Integer i = FindItem(name);
  if (i >= 0) Items.erase(Items.begin() + i);
}

// Empties the entries without erasing them. The borrowed pointers go first, then the owned
// references; a repeated call, as in the destructor after ClearItems, releases nothing twice.
void TScriptRunner::ReleaseItems() {
  ++ItemsVersion;
  for (TRunnerItem& g : GlobalItems) g.Dispatch = nullptr;
  for (auto& item : Items) {
    if (IDispatch* d = item.Dispatch) {
      item.Dispatch = nullptr;
      d->Release();
    }
  }
}

void TScriptRunner::ClearItems() {
  ReleaseItems();
  Items.clear();
  GlobalItems.clear();
  SelfWrapper = nullptr;
}

void TScriptRunner::Release() { delete this; }

Integer TScriptRunner::GetDispID(const AnsiString& name) {
  IDispatch* d = nullptr;
  if (FAILED(GetDispatch(&d)) || !d) return -1;
  WideString w = terrova::WideFromAnsi(name);
  DISPID id = -1;
  if (FAILED(d->GetIDsOfNames(&w, 1, 0, &id))) id = -1;
  return id;
}

// The arguments come last first, as a dispatch call wants them. An unknown name is no error: the
// call returns with an empty result.
void TScriptRunner::CallProc(const AnsiString& name, Integer argCount, Variant* args, Variant& result) {
  result.Clear();
  Integer id = GetDispID(name);
  if (id == -1) return;
  IDispatch* d = nullptr;
  GetDispatch(&d);
  DISPPARAMS params;
  params.rgvarg = args;
  params.cArgs = UINT(argCount);
  EXCEPINFO info;
  TRunCounted counted(RunCount);
  d->Invoke(id, DISPATCH_METHOD, &params, &result, &info, nullptr);
}

void TScriptRunner::RunErrorPosition(Integer& line, Integer& charNo) {
  line = 0;
  charNo = 0;
}

// A runner without a scripter does not use exceptions, so its errors go the way of the error
// handler.
bool TScriptRunner::UseExceptions() const { return Scripter && Scripter->UseExceptions(); }

AnsiString TDelphiRunner::ScripterUnitFormClass() const { return Scripter ? Scripter->UnitFormClassName : AnsiString(); }

void TScriptRunner::SaveToStream(TStream&) { throw Exception("Not implemented"); }
void TScriptRunner::LoadFromStream(TStream&) { throw Exception("Not implemented"); }
void TScriptRunner::Evaluate(const AnsiString&, Variant& result) { result = Variant(Integer(1)); }

// ---- TDelphiRunner -------------------------------------------------------------------

namespace {
// The ids of a module share one number range: identifiers take 1 to 64999 (index + 1), declared
// constants start at 65000, and host items take -1 to -65534. ResolveName makes these ids and
// InvokeMember takes them apart, so both must change together.
constexpr Integer kConstIdBase = 65000;
constexpr Integer kMaxItemId = 65534;

// The code of the program image after the compiler header: raw Int32 size, then the bytes.
void WriteProgramCode(TStream& stream, TMemoryStream& code) {
  Int64 size = code.Size();
  // The size field is a signed 32-bit value, so larger code is refused before the size is written.
  if (size > Int64(INT32_MAX)) throw EWriteError(RtlConsts::SWriteError);
  terrova::WriteLE<int32_t>(stream, int32_t(size));
  // Writing left the position at the end of the code; the copy has to start at the beginning.
  code.SetPosition(0);
  if (size > 0) stream.CopyFrom(&code, size);
}

bool IsRoutine(const TIdentListItem& ident) { return ident.IsRoutine(); }

// The arguments of a dispatch call (last first) as integer indexes in source order.
std::vector<Integer> IndexesOf(Integer count, const Variant* lastFirst) {
  std::vector<Integer> indexes(static_cast<size_t>(count));
  // For a[1, 2] the arguments arrive as 2, 1 and are turned back into 1, 2.
  for (Integer i = 0; i < count; ++i) indexes[size_t(i)] = lastFirst[count - 1 - i].Value().AsInteger();
  return indexes;
}
}  // namespace

TDelphiRunner::TDelphiRunner(TComponent* scripter, const AnsiString& name) : TScriptRunner(scripter, name) {}

TDelphiRunner::~TDelphiRunner() {
  Program.reset();
  Compiler.reset();
}

// Lends the module's dispatch without adding a reference; a caller that keeps it must call AddRef
// itself.
HRESULT TDelphiRunner::GetDispatch(IDispatch** result) {
  if (!result) return E_POINTER;
  *result = &ModuleDispatch;
  return S_OK;
}

// While outside references to the module's dispatch exist, the runner is just marked, and the last
// Release of that dispatch deletes it.
void TDelphiRunner::Release() {
  if (RefCount.load() > 0)
    ReleasePending = true;
  else
    delete this;
}

void TDelphiRunner::Stop() {
  if (Program) Program->Stop();
}

void TDelphiRunner::DropProgram() {
  Program.reset();
  Compiler.reset();
  // The remembered id is an index into the tables of the compiler that has just gone, so it must
  // go with them.
  LastName.clear();
  LastId = -1;
  LastValid = false;
}

// The compiler writes the program image into a memory stream and the program is built from that
// stream. The former program is dropped first, so a failed compile leaves the runner with none.
bool TDelphiRunner::Compile(const AnsiString& source) {
  DropProgram();
  TMemoryStream image;
  Compiler = std::make_unique<THalCompiler>(this, source, &image);
  // An exception from the compiler or from reading the image must not leave a compiler without its
  // program; the guard is dismissed once both exist.
  terrova::TScopeGuard dropOnFailure([this] { DropProgram(); });
  Compiler->Compile();
  image.SetPosition(0);
  Program = std::make_unique<TBinProg>(image, this);
  dropOnFailure.Dismiss();
  SourceText = source;
  return true;
}

void TDelphiRunner::SaveToStream(TStream& stream) {
  if (!Compiler || !Program) throw Exception("Script is not parsed");
  TMemoryStream code;
  // With the source at hand, header and code both come from one fresh compile. A module that was
  // loaded from a stream has no source, so its header and the image of its program are written
  // instead.
  if (!SourceText.empty()) {
    THalCompiler again(this, SourceText, &code);
    again.Compile();
    again.WriteHeader(stream);
  } else {
    Compiler->WriteHeader(stream);
    Program->WriteImage(code);
  }
  WriteProgramCode(stream, code);
}

// Reads what SaveToStream writes: the compiler header, an Int32 size and the code.
void TDelphiRunner::LoadFromStream(TStream& stream) {
  DropProgram();
  // The loaded program does not belong to the old source; with the text cleared, a later
  // SaveToStream writes the loaded image and does not compile the old script.
  SourceText.clear();
  terrova::TScopeGuard dropOnFailure([this] { DropProgram(); });
  Compiler = THalCompiler::CreateFromStream(stream, this);
  const Int64 size = terrova::ReadLE<int32_t>(stream);
  // The size comes from outside: it must be covered by the bytes present.
  if (size < 0 || size > stream.Remaining()) throw EReadError(RtlConsts::SReadError);
  TMemoryStream code;
  // The program reads from a copy of exactly size bytes, so it cannot run on into data that
  // follows in the stream.
  if (size > 0) code.CopyFrom(&stream, size);
  code.SetPosition(0);
  Program = std::make_unique<TBinProg>(code, this);
  dropOnFailure.Dismiss();
}

void TDelphiRunner::Evaluate(const AnsiString& expr, Variant& result) {
  result.Clear();
  if (expr.empty()) return;
  TExprParser parser;
  parser.Runner = this;
  parser.SetExpression(expr);
  parser.Evaluate(result);
}

void TDelphiRunner::GetIdentifiers(TStrings& list) {
  list.Clear();
  if (!Compiler) return;
  const TIdentList& ids = Compiler->Tables().Identifiers;
  for (Integer i = 0; i < ids.Count(); ++i) {
    const AnsiString& name = ids.Name(i);
    // Variables that hold a function's result, such as Sum.Result, are left out of the list; case
    // does not matter.
    if (ids.Item(i).Kind == ikVariable && UpperCase(name).find(".RESULT") == AnsiString::npos) list.Add(name);
  }
}

void TDelphiRunner::TraceInto() {
  CheckCompiled();
  Program->TraceInto();
}

void TDelphiRunner::StepOver() {
  CheckCompiled();
  Program->StepOver();
}

// A line only while the calling thread runs the program or holds a paused run.
Integer TDelphiRunner::GetCurrentLine() {
  if (!Program) return -1;
  const TBinProgThreadVars& tv = Program->GetThreadVars();
  if (tv.RunDepth <= 0 && !tv.Parked) return -1;
  Integer item = tv.CurrentItem;
  return item >= 0 && item < Program->ItemCount() ? Program->ItemLine(item) : -1;
}

// Counts runs of the calling thread; another thread running the same program is not seen here.
Integer TDelphiRunner::RunLevel() { return Program ? Program->GetThreadVars().RunDepth : 0; }

Integer TDelphiRunner::CallDepth() { return Program ? Integer(Program->GetThreadVars().ReturnStack.size()) : 0; }

void TDelphiRunner::CheckCompiled() {
  if (!Program) throw Exception("Compile before run");
}

void TDelphiRunner::RunErrorPosition(Integer& line, Integer& charNo) {
  line = 0;
  charNo = 0;
  if (!Program) return;
  // The item that raised the error, else the one running now.
  Integer item = Program->ErrorItem();
  if (item < 0) item = Program->CurrentItem();
  if (item < 0 || item >= Program->ItemCount()) return;
  line = Program->ItemLine(item);
  charNo = Program->ItemChar(item);
}

// Handler blocks do not count: an error in an except part is the script's error.
bool TDelphiRunner::InScriptTryBlock() {
  if (!Program) return false;
  const auto& tries = Program->GetThreadVars().TryStack;
  return std::any_of(tries.begin(), tries.end(), [](const TFinalInfo& f) { return !f.Handled; });
}

void TDelphiRunner::SetStopRequested(bool stop) {
  if (Program) Program->StopRequested = stop;
}

// Looks among the script's identifiers first, then the host items, then the declared constants, so
// a script name hides a host item of the same name. Index 4 becomes id 5 for an identifier, -5 for
// an item and 65004 for a constant. A name that is not found leaves id as it was.
bool TDelphiRunner::ResolveName(const AnsiString& name, DISPID& id) {
  // Serves repeated calls of one name, as from a linked event. The comparison is exact, so another
  // spelling of the case takes the full search.
  if (LastValid && name == LastName) {
    id = LastId;
    return true;
  }
  bool found = false;
  if (Compiler) {
    const TIdentList& ids = Compiler->Tables().Identifiers;
    Integer i = ids.Find(name);
    // Methods of a class are listed with the class name in front: in a module named Form1,
    // Button1Click is found as TForm1.Button1Click.
    if (i < 0 && Module) i = ids.Find("T" + Module->Name() + "." + name);
    if (i < 0 && Scripter && !ScripterUnitFormClass().empty()) i = ids.Find(ScripterUnitFormClass() + "." + name);
    // An index beyond this limit would give an id in the range of the constants.
    if (i >= 0 && i + 1 < kConstIdBase) {
      id = i + 1;
      found = true;
    }
  }
  if (!found) {
    Integer i = FindItem(name);
    if (i >= 0 && i < kMaxItemId) {
      id = -(i + 1);
      found = true;
    }
  }
  if (!found && Compiler) {
    Integer i = Compiler->DeclConsts().Find(name);
    if (i >= 0) {
      id = kConstIdBase + i;
      found = true;
    }
  }
  if (found) {
    LastName = name;
    LastId = id;
    LastValid = true;
  }
  return found;
}

void TDelphiRunner::CallRoutine(const TIdentListItem& ident, Integer argc, Variant* args, Variant* result) {
  // Runs on an exception as well, so a failed script does not stay marked as the running one.
  terrova::TScopeGuard restore([outer = tRunning] { tRunning = outer; });
  tRunning = this;
  // The entry with an empty name stands for the main block.
  if (ident.Name.empty())
    Program->RunMain();
  else
    Program->CallRoutine(ident.Value, argc, args, &ident, result);
}

Variant* TDelphiRunner::GlobalSlot(const TIdentListItem& ident) {
  if (ident.Kind != ikVariable || ident.Value < kGlobalSlotBase) return nullptr;  // a routine or a local
  // A Value of kGlobalSlotBase + 3 is global variable 3. Program must exist here, which Invoke has
  // checked.
  Integer index = ident.Value - kGlobalSlotBase;
  return index < Program->GlobalCount() ? &Program->Global(index) : nullptr;
}

// Needs at least the value; further arguments are array indexes. For a[1, 2] := 9 the arguments
// are 9, 2, 1: the value is taken from the front and the indexes 1, 2 from the rest.
void TDelphiRunner::SetGlobal(Variant& slot, Integer argc, Variant* args) {
  Variant value = args[0].Value();  // the last argument
  if (argc < 2) {
    slot = value;
    return;
  }
  // Deref reaches the array itself, so the element is changed in place.
  VarArrayPut(slot.Deref(), value, IndexesOf(argc - 1, args + 1));
}

// Reads a variable with an index: an array element, a dispatch value's
// default member, or a character of the value's text.
static void ReadIndexed(const Variant& value, Integer argc, Variant* args, Variant& result) {
  const Variant& v = value.Deref();
  if (VarIsArray(v)) {
    result = VarArrayGet(v, IndexesOf(argc, args));
    return;
  }
  if (IDispatch* d = terrova::VarToDispatch(v)) {
    DISPPARAMS params;
    params.rgvarg = args;
    params.cArgs = UINT(argc);
    EXCEPINFO info;
    Variant out;
    // Id 0 is DISPID_VALUE, the default member; the indexes are passed on in the order they came.
    HRESULT hr = d->Invoke(0, DISPATCH_PROPERTYGET, &params, &out, &info, nullptr);
    if (FAILED(hr)) DispatchInvokeError(hr, info);
    result = out;
    return;
  }
  AnsiString text = v.AsString();
  // The last argument in the array is the first index in the source. Characters count from 1, so
  // index 2 of "abc" gives "b", and 0 or 4 raises a range error.
  Integer at = args[argc - 1].Value().AsInteger();
  if (at < 1 || at > Integer(text.size())) throw ERangeError(RtlConsts::SRangeError);
  result = AnsiString(1, text[size_t(at - 1)]);
}

// Wrong ids, access kinds and argument counts are answered with a status. Exceptions of the script
// pass through when the scripter uses exceptions; otherwise they end as DISP_E_EXCEPTION with the
// message in info, and all but EAbort are reported.
HRESULT TDelphiRunner::InvokeMember(DISPID id, Word flags, DISPPARAMS* params, Variant* result, EXCEPINFO* info) {
  Integer argc = params ? Integer(params->cArgs) : 0;
  Variant* args = params ? params->rgvarg : nullptr;
  if (argc > 0 && !args) return E_INVALIDARG;
  if (id < 0 && id >= -kMaxItemId) {
    // Id -1 is the item at index 0. The value of a removed item is a nil dispatch.
    size_t i = size_t(-id - 1);
    if (i >= Items.size()) return DISP_E_MEMBERNOTFOUND;
    if (result && (flags & (DISPATCH_METHOD | DISPATCH_PROPERTYGET))) *result = Variant(Items[i].Dispatch);
    return S_OK;
  }
  if (id <= 0 || !Compiler) return DISP_E_MEMBERNOTFOUND;
  if (id >= kConstIdBase) {
    const TDeclConstList& consts = Compiler->DeclConsts();
    if (id - kConstIdBase >= consts.Count()) return DISP_E_MEMBERNOTFOUND;
    if (result && (flags & DISPATCH_PROPERTYGET)) *result = consts.Value(id - kConstIdBase);
    return S_OK;
  }
  const TIdentList& ids = Compiler->Tables().Identifiers;
  if (id - 1 >= ids.Count()) return DISP_E_MEMBERNOTFOUND;
  const TIdentListItem& ident = ids.Item(id - 1);
  Variant* slot = IsRoutine(ident) ? nullptr : GlobalSlot(ident);
  // Local variables have identifiers too, but no slot outside a running routine, so they are
  // answered as unknown members.
  if (!IsRoutine(ident) && !slot) return DISP_E_MEMBERNOTFOUND;
  EXCEPINFO local;
  if (!info) info = &local;
  // Callers often ask for method or get in one call. Without the method bit a variable is judged
  // by get or put alone, and a pure method call on it is refused.
  Word access = flags & ~DISPATCH_METHOD;
  try {
    if (IsRoutine(ident)) {
      if (!(flags & (DISPATCH_METHOD | DISPATCH_PROPERTYGET))) return DISP_E_MEMBERNOTFOUND;
      // Every parameter without a default must be given, and no more than all:
      // the frame is laid out for that count.
      Integer n = Integer(ident.Params.size());
      // With three parameters of which one has a default, two or three arguments are accepted.
      Integer required = n - Integer(ident.Defaults.size());
      if (argc < required || argc > n) {
        info->bstrDescription = terrova::WideFromAnsi("Bad parameters count");
        return DISP_E_BADPARAMCOUNT;
      }
      // The result goes through a local, so the caller's Variant is not touched when the routine
      // raises.
      Variant out;
      CallRoutine(ident, argc, args, &out);
      if (result) *result = out;
    } else if (access & DISPATCH_PROPERTYGET) {
      Variant out = *slot;  // a copy of the value slot
      // ReadIndexed holds a reference to its source while it writes the result, so it reads from a
      // temporary copy and not from out itself.
      if (argc > 0) ReadIndexed(Variant(out), argc, args, out);
      if (result) *result = out;
    } else if ((access & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) && argc > 0) {
      SetGlobal(*slot, argc, args);
    } else {
      return DISP_E_MEMBERNOTFOUND;
    }
    return S_OK;
  } catch (const EAbort& e) {
    if (UseExceptions()) throw;
    info->bstrDescription = terrova::WideFromAnsi(e.Message);  // silent: no report
    return DISP_E_EXCEPTION;
  } catch (const Exception& e) {
    if (UseExceptions()) throw;
    info->bstrDescription = terrova::WideFromAnsi(e.Message);
    // Names the routine as the source; ReportRunError puts it in front of the message when it
    // raises.
    info->bstrSource = terrova::WideFromAnsi(ident.Name);
    // This can raise in turn: inside a try block of the script the error must travel on as an
    // exception to reach it.
    ReportRunError(this, "", DISP_E_EXCEPTION, *info);
    return DISP_E_EXCEPTION;
  }
}

// ---- the module's dispatch interface

ULONG TDelphiRunner::TModuleDispatch::AddRef() { return ULONG(++fOwner.RefCount); }

ULONG TDelphiRunner::TModuleDispatch::Release() {
  Integer n = --fOwner.RefCount;
  // The dispatch is a member of the runner and is destroyed with it, so after the delete just the
  // local count may be used.
  if (n == 0 && fOwner.ReleasePending) delete &fOwner;
  return ULONG(n);
}

HRESULT TDelphiRunner::TModuleDispatch::GetIDsOfNames(const WideString* names, UINT count, LCID, DISPID* ids) {
  if (count == 0) return S_OK;
  if (!names || !ids) return E_POINTER;
  // One name is resolved per call, the first; the others get -1 and do not affect the status.
  for (UINT i = 1; i < count; ++i) ids[i] = -1;
  ids[0] = -1;
  return fOwner.ResolveName(terrova::AnsiFromWide(names[0]), ids[0]) ? S_OK : DISP_E_UNKNOWNNAME;
}

HRESULT TDelphiRunner::TModuleDispatch::Invoke(DISPID id, Word flags, DISPPARAMS* params, Variant* result,
                                               EXCEPINFO* info, UINT*) {
  // Without a program this raises "Compile before run" and returns no status.
  fOwner.CheckCompiled();
  return fOwner.InvokeMember(id, flags, params, result, info);
}

// ---- error reporting -----------------------------------------------------------------

void CompileError(TObject* sender, TScriptRunner* runner, const AnsiString& message, Integer line, Integer charNo) {
  // This routine always ends in an exception, so the error is recorded first and can be read
  // afterwards whichever exception follows.
  SetLastScriptError(1, message, line, charNo);
  if (runner) {
    EXCEPINFO info;
    info.bstrDescription = terrova::WideFromAnsi(message);
    bool handled = false;
    runner->DoError(sender, info, charNo, line, handled);
    // A handled error, or a mere syntax check, stops the compiler with the silent EAbort;
    // otherwise ECompilerError carries the position and text.
    if (handled || runner->SyntaxCheckOnly) throw EAbort("Operation aborted");
  }
  throw ECompilerError(Format("Syntax error at Line: %d  Char: %d\r\n%s", line, charNo, message));
}

namespace {
struct TCodeText {
  uint32_t Code;
  const char* Text;
};
// IsDispatchError tests for membership in this table, so a new row changes its answer too.
// DISP_E_EXCEPTION has no row and is therefore not counted as a dispatch error.
constexpr TCodeText kCodeTexts[] = {
    {1001, "Unknown identifier: \"\""},
    {0x80020001u, "Unknown interface"},
    {0x80020003u, "Property does not exist or is Readonly"},
    {0x80020004u, "Parameter not fond"},
    {0x80020005u, "Parameter type mismatch"},
    {0x80020007u, "Named arguments are not supported"},
    {0x80020008u, "One of the params is not a valid variant type"},
    {0x8002000Au, " Wrong  number of params"},
    {0x8002000Eu, " Wrong  number of params"},
    {0x8002000Fu, "A required parameter was omitted"},
    {0x8007000Eu, "Not enough storage is available to complete this operation."},
};
}  // namespace

AnsiString ErrorCodeText(HRESULT code) {
  // The codes are compared unsigned, because an HRESULT such as 0x80020003 is negative as a signed
  // number.
  for (const auto& e : kCodeTexts)
    if (e.Code == uint32_t(code)) return e.Text;
  return "Unknown error";
}

bool IsDispatchError(HRESULT code) {
  return std::any_of(std::begin(kCodeTexts), std::end(kCodeTexts),
                     [&](const TCodeText& e) { return e.Code == uint32_t(code); });
}

// The description of a dispatch answer without one: the code's text and the member.
AnsiString DispatchErrorDescription(const AnsiString& member, HRESULT code) {
  // Trim removes the leading blank that some table texts have. For member Foo and code 0x80020003
  // the result is "Property does not exist or is Readonly: 'Foo'".
  AnsiString text = code == DISP_E_BADPARAMCOUNT ? AnsiString("Bad parameters count") : Trim(ErrorCodeText(code));
  return member.empty() ? text : Format("%s: '%s'", text, member);
}

void ReportRunError(TScriptRunner* runner, const AnsiString& message, HRESULT code, EXCEPINFO& info) {
  Integer line = 0, charNo = 0;
  if (runner) runner->RunErrorPosition(line, charNo);
  // With DISP_E_EXCEPTION the called member has described the error itself, and that text is kept;
  // for other codes message is the member's name and the text is built from the code.
  if (code != DISP_E_EXCEPTION)
    info.bstrDescription = terrova::WideFromAnsi(DispatchErrorDescription(message, code));
  AnsiString description = terrova::AnsiFromWide(info.bstrDescription);
  SetLastScriptError(1, description, line, charNo);
  if (!runner) return;
  // Inside a try block of the script the error has to be raised, or its except part would not see
  // it. The handler is not called in this case.
  if (runner->InScriptTryBlock() || runner->UseExceptions()) {
    AnsiString source = terrova::AnsiFromWide(info.bstrSource);
    throw Exception(source.empty() ? description : source + "\r\n" + description);
  }
  // Without a handler the error stays recorded as the last script error and no stop is requested.
  if (!runner->ErrorHandler) return;
  if (code != DISP_E_EXCEPTION) info.bstrSource = terrova::WideFromAnsi(ErrorCodeText(code));
  bool handled = false;
  runner->ErrorHandler(runner, info, charNo, line, handled);
  // An error the handler did not handle stops the script; a handled one lets it run on.
  runner->SetStopRequested(!handled);
}

// ---- the runner registry -------------------------------------------------------------

void RegisterScriptRunner(TClass runnerClass, const AnsiString& extension, const AnsiString& description) {
  if (!runnerClass || !runnerClass->InheritsFrom(TScriptRunner::StaticClass()))
    throw EInvalidCast(RtlConsts::SInvalidCast);
  // Registering the same class again for the same extension changes nothing.
  if (FindExactClassItem(runnerClass, {kScriptRunExtension}, {Variant(extension)})) return;
  RegisterClassParams(runnerClass, {kScriptRunExtension, kScriptRunDescription}, true,
                      {Variant(extension), Variant(description)});
}

TClass FindScriptRunner(std::string_view languageOrExtension) {
  Variant key{AnsiString(languageOrExtension)};
  TClass base = TScriptRunner::StaticClass();
  // The whole text is tried as a language name first, such as DelphiScript; then it is taken as an
  // extension with or without the dot, so ".pas" and "pas" find the same class.
  if (TObjectParamListItem* item = FindClassItem(base, {kScriptRunDescription}, {key})) return item->ItemClass;
  if (!languageOrExtension.empty() && languageOrExtension.front() == '.') languageOrExtension.remove_prefix(1);
  if (TObjectParamListItem* item = FindClassItem(base, {kScriptRunExtension}, {Variant(AnsiString(languageOrExtension))}))
    return item->ItemClass;
  return nullptr;
}

void RegisterDelphiRunner() { RegisterScriptRunner(TDelphiRunner::StaticClass(), "pas", "DelphiScript"); }

TScriptRunner* CreateRunner(TClass cls, TQuillScripter* scripter, const AnsiString& name) {
  // This check is what makes the static_cast below valid.
  if (!cls || !cls->InheritsFrom(TScriptRunner::StaticClass())) throw EInvalidCast(RtlConsts::SInvalidCast);
  auto* runner = static_cast<TScriptRunner*>(cls->CreateInstance(scripter));
  // The instance is created from its class reference with just the scripter as argument, so the
  // typed link and the name are filled in here.
  runner->Scripter = scripter;
  runner->RunnerName = name;
  return runner;
}
