/*
 * Binds the run-time library's Classes unit for scripts: records, routines, class members, event
 * types, the class table and constants. The helpers before the unit body turn what platform
 * members take into what a script can pass: characters as strings, untyped buffers as variants,
 * records as wrappers. Where a script may free a stream or storage that another object still uses,
 * small classes watch for the free notification and hold the object's wrapper. The body then
 * registers everything, putting the helpers in place of the platform's members through methodOf,
 * CtorThrough and PropThrough.
 */
#include <algorithm>
#include <cstring>

#include "Classes.h"
#include "ClassesActions.h"
#include "ClassesFixups.h"
#include "ClassesImp.h"
#include "ClassesRecall.h"
#include "ClassesRecords.h"
#include "ConstArgs.h"
#include "ImportUnit.h"
#include "QuillHook.h"
#include "QuillRights.h"
#include "RtlBind.h"
#include "RtlConsts.h"
#include "RtlImports.h"
#include "RtlRecords.h"
#include "StreamAdapter.h"
#include "SystemRecords.h"

// The unit's method-pointer types that no platform class holds.
namespace classes_events {
using terrova::Delegate;
using TFindAncestorEvent = Delegate<void(TWriter* Writer, TComponent* Component, const AnsiString& Name,
                                         TComponent*& Ancestor, TComponent*& RootAncestor)>;
using TFindComponentInstanceEvent = Delegate<void(TReader* Reader, const AnsiString& Name, Pointer& Instance)>;
using TGetLookupInfoEvent =
    Delegate<void(TPersistent*& Ancestor, TComponent*& Root, TComponent*& LookupRoot, TComponent*& RootAncestor)>;
using TGetModuleProc = Delegate<void(const AnsiString& FileName, const AnsiString& UnitName, const AnsiString& FormName,
                                     const AnsiString& DesignClass, TStrings* CoClasses)>;
using TGetStrProc = Delegate<void(const AnsiString& S)>;
using TParserErrorEvent = Delegate<void(TObject* Sender, const AnsiString& Message, bool& Handled)>;
using TReadComponentsProc = Delegate<void(TComponent* Component)>;
using TFindMethodEvent = Delegate<void(TReader* Reader, const AnsiString& MethodName, Pointer& Address, bool& Error)>;
}  // namespace classes_events

namespace {
using terrova::imports::CtorThrough;
using terrova::imports::MarkVirtual;
using terrova::imports::PropThrough;
using terrova::imports::RecordArg;
using terrova::marshal::Value;
using S = const AnsiString&;

// args holds the arguments last first.
Variant& ArgAt(Variant* args, Integer argc, Integer i) { return args[argc - 1 - i]; }

// ---- characters as one-character strings ------------------------------------------------------
AnsiString CharText(char c) { return AnsiString(1, c); }
// Takes the first character of the value's text: "abc" gives 'a', and an empty string gives '\0'
// instead of reading past its end.
char FirstChar(const Variant& v) {
  const AnsiString s = Value<AnsiString>::From(v);
  return s.empty() ? '\0' : s[0];
}
// The getter is a template argument, so each character property of TStrings gets a plain function
// of its own for PropThrough to bind.
template <char (TStrings::*G)() const> AnsiString StringsChar(TStrings* s) { return CharText((s->*G)()); }
// Text longer than one character is cut to its first, and empty text sets '\0'.
template <void (TStrings::*Set)(char)> void SetStringsChar(TStrings* s, const Variant& v) { (s->*Set)(FirstChar(v)); }

// ---- records ------------------------------------------------------------------------------------
bool PointsEqualOf(Variant a, Variant b) {
  // Either point being nil gives False, and so do two nil points: the first test returns before
  // the second point is looked at.
  const TPoint* p = RecordArg<TPoint>(a);
  if (!p) return false;
  const TPoint* q = RecordArg<TPoint>(b);
  return q && PointsEqual(*p, *q);
}
// The map is one entry; nil gives False.
bool IdentToIntOf(S ident, Integer& value, Variant map) {
  // The entry is passed as a span of length 1, so only its own name can match. Without an entry,
  // value stays as the script had it.
  const TIdentMapEntry* e = RecordArg<TIdentMapEntry>(map);
  return e && IdentToInt(ident, value, std::span<const TIdentMapEntry>(e, 1));
}
// The same one-entry span in the other direction: only the entry's own number can match.
bool IntToIdentOf(Integer value, AnsiString& ident, Variant map) {
  const TIdentMapEntry* e = RecordArg<TIdentMapEntry>(map);
  return e && IntToIdent(value, ident, std::span<const TIdentMapEntry>(e, 1));
}
// The designer's place and size: a copy out; in from a point record, anything else ignored.
template <TPoint TDataModule::*F> TPoint DesignPoint(TDataModule* m) { return m->*F; }
// The tests run from the outside in: a dispatch value, then a record wrapper, then a record large
// enough. A value that fails one of them leaves the point unchanged and raises nothing.
template <TPoint TDataModule::*F> void SetDesignPoint(TDataModule* m, const Variant& v) {
  IDispatch* d = nullptr;
  if (VarType(v) != varDispatch || !VarToDispatch(v, d) || !d) return;
  auto* w = dynamic_cast<TZJRecordWrapper*>(d);
  // The copy below takes sizeof(TPoint) bytes from the record, so a smaller record would be read
  // past its end.
  if (!w || w->RecordType()->Size < sizeof(TPoint)) return;
  m->*F = *static_cast<const TPoint*>(w->GetRecordData());
}

// ---- untyped buffers ------------------------------------------------------------------------------
// A script's buffer is a string (its bytes) or else one Integer (4 bytes);
// transfers never pass its end.
struct TScriptBuffer {
  // The kind of buffer is decided on what the variant refers to, so a var parameter and a plain
  // value are treated alike. Bytes is a copy: the script's variable changes only when a caller
  // stores Result back.
  explicit TScriptBuffer(const Variant& v) {
    const Variant& b = terrova::marshal::Referred(v);
    IsText = VarIsStr(b);
    if (IsText) Bytes = Value<AnsiString>::From(b);
    else {
      // A variable not yet assigned counts as the Integer 0, so a script can use it as a 4-byte
      // buffer without setting it first.
      const Integer i = VarIsEmpty(b) || VarIsNull(b) ? 0 : Value<Integer>::From(b);
      Bytes.assign(reinterpret_cast<const char*>(&i), sizeof i);
    }
  }
  // Limits a transfer to the buffer: for an Integer, a count of 10 gives 4, and a negative count
  // gives 0.
  LongInt Fit(LongInt count) const { return std::clamp<LongInt>(count, 0, LongInt(Bytes.size())); }
  // Text is cut to the n bytes transferred. An Integer ignores n: bytes that were not transferred
  // keep their old value, so 2 bytes read into it replace only the first two in memory.
  Variant Result(LongInt n) const {
    if (IsText) return Variant(Bytes.substr(0, size_t(n)));
    Integer i = 0;
    std::memcpy(&i, Bytes.data(), sizeof i);
    return Variant(i);
  }
  // Set once by the constructor; it decides whether Result gives back text or a number.
  bool IsText = false;
  // The buffer's content; for an Integer exactly its 4 bytes, which Result relies on when it
  // copies them back.
  AnsiString Bytes;
};
// Reading into a string buffer takes up to count bytes whatever its length
// (no more than the source has left); into an Integer at most 4, over its old bytes.
template <class Fill> LongInt ReadInto(Variant& buffer, LongInt count, Int64 left, Fill&& fill) {
  // Shared by the stream, reader and adapter reads. fill gets the buffer and the count that fits,
  // and returns how many bytes it read. With count 100 and 30 bytes left, a string buffer becomes
  // 30 bytes long, fill is asked for 30, and the script's string ends with as many bytes as fill
  // reports.
  TScriptBuffer b(buffer);
  // Limiting by what is left keeps a huge count from allocating a huge string. A negative count or
  // remainder gives an empty buffer, and INT32_MAX keeps the length within a LongInt.
  if (b.IsText) b.Bytes.assign(size_t(std::clamp<Int64>(std::min<Int64>(count, left), 0, INT32_MAX)), '\0');
  const LongInt n = fill(b.Bytes.data(), b.Fit(count));
  // Stored only after fill returned: when it raises, the script's variable keeps its old value.
  buffer = b.Result(n);
  return n;
}
// Bytes from the position to the end; negative when the position lies past the end, which ReadInto
// turns into 0.
Int64 Left(TStream* s) { return s->Size() - s->Position(); }
// Returns the bytes really read, which may be fewer than count; only ReadBuffer insists on all of
// them.
LongInt StreamRead(TStream* s, Variant& buffer, LongInt count) {
  return ReadInto(buffer, count, Left(s), [s](char* p, LongInt n) { return s->Read(p, n); });
}
// Writes at most the buffer's own bytes: a count of 10 with the string "abc" writes 3. The result
// tells the script how many the stream took.
LongInt StreamWrite(TStream* s, Variant buffer, LongInt count) {
  const TScriptBuffer b(buffer);
  return s->Write(b.Bytes.data(), b.Fit(count));
}
// All or nothing, unlike StreamRead. With count 10 and 4 bytes left, the string buffer is made 4
// long, so n is 4 and the error is raised before the stream is read. An Integer buffer fails the
// same way for a count above 4, and a negative count fails for both.
void StreamReadBuffer(TStream* s, Variant& buffer, LongInt count) {
  ReadInto(buffer, count, Left(s), [s, count](char* p, LongInt n) {
    if (n != count) throw EReadError(RtlConsts::SReadError);  // the buffer cannot take that many
    s->ReadBuffer(p, n);
    return n;
  });
}
// The count must fit the buffer exactly as given: 8 bytes from an Integer, or a negative count,
// raise before anything is written.
void StreamWriteBuffer(TStream* s, Variant buffer, LongInt count) {
  const TScriptBuffer b(buffer);
  if (b.Fit(count) != count) throw EWriteError(RtlConsts::SWriteError);
  s->WriteBuffer(b.Bytes.data(), count);
}
// What is left is counted from the reader's position, not the stream's: the reader fills its
// buffer ahead, so the stream may already stand further on. As in StreamReadBuffer, a count that
// cannot be met raises before reading.
void ReaderRead(TReader* r, Variant& buffer, Integer count) {
  ReadInto(buffer, count, r->Stream()->Size() - r->Position(), [r, count](char* p, LongInt n) {
    if (n != count) throw EReadError(RtlConsts::SReadError);
    r->Read(p, n);
    return n;
  });
}
// The same rule as StreamWriteBuffer, for a writer: the buffer must hold count bytes, or nothing
// is written.
void WriterWrite(TWriter* w, Variant buffer, Integer count) {
  const TScriptBuffer b(buffer);
  if (b.Fit(count) != count) throw EWriteError(RtlConsts::SWriteError);
  w->Write(b.Bytes.data(), count);
}

// ---- streams ------------------------------------------------------------------------------------------
Integer StreamSeek(TStream* s, Integer offset, Word origin) {
  // The origin comes from the script as a plain number, so it is checked before the cast to the
  // enumeration.
  if (origin > soFromEnd) throw EStreamError("Invalid stream operation");
  return Integer(s->Seek(offset, TSeekOrigin(origin)));
}
// The method form, with an Integer size. The Size property goes through SetStreamSize below and
// takes an Int64.
void StreamSetSize(TStream* s, Integer size) { s->SetSize(size); }
// The next four give Position and Size as free functions, the form PropThrough binds; both travel
// as Int64.
Int64 StreamPosition(TStream* s) { return s->Position(); }
void SetStreamPosition(TStream* s, const Variant& v) { s->SetPosition(Value<Int64>::From(v)); }
Int64 StreamSize(TStream* s) { return s->Size(); }
void SetStreamSize(TStream* s, const Variant& v) { s->SetSize(Value<Int64>::From(v)); }
// Reading and writing components are free functions on the platform side; these forms take the
// stream first so that they can be bound as its members.
TComponent* StreamReadComponent(TStream* s, TComponent* instance) { return ReadComponent(s, instance); }
TComponent* StreamReadComponentRes(TStream* s, TComponent* instance) { return ReadComponentRes(s, instance); }
void StreamWriteComponent(TStream* s, TComponent* instance) { WriteComponent(s, instance); }
void StreamWriteComponentRes(TStream* s, S resName, TComponent* instance) { WriteComponentRes(s, resName, instance); }
// The writer buffers, and its destructor flushes to the stream at the end of this function, so the
// data is in the stream when the script's call returns.
void StreamWriteDescendent(TStream* s, TComponent* instance, TComponent* ancestor) {
  TWriter w(s);
  w.WriteDescendent(instance, ancestor);
}
// The platform hands out the fixup value as an Int64, while the script's variable is an Integer.
// The script must give it back to FixupResourceHeader once the resource's content is written.
void StreamWriteResourceHeader(TStream* s, S resName, Integer& fixupInfo) {
  Int64 info = 0;
  WriteResourceHeader(s, resName, info);
  fixupInfo = Integer(info);
}
void StreamFixupResourceHeader(TStream* s, Integer fixupInfo) { FixupResourceHeader(s, fixupInfo); }
void StreamReadResHeader(TStream* s) { ReadResHeader(s); }

// Files a script names pass its rights first.
AnsiString Checked(S fileName, const char* what) {
  // Returns the name so that the check can stand around the argument itself: it has run before the
  // call that opens the file is made. The second parameter names the operation being checked.
  terrova::CheckFileRight(fileName, what);
  return fileName;
}
// A handle stream of a script reaches only descriptors the script opened,
// checked at every use (a closed descriptor's number may come back for
// another file).
class TScriptHandleStream : public THandleStream {
  TR_CLASS(TScriptHandleStream, THandleStream)
  explicit TScriptHandleStream(Integer handle) : THandleStream(handle) { Check(); }
  // In this and the next two members the comma operator runs Check first; when it raises, the base
  // member is not reached.
  LongInt Read(void* buffer, LongInt count) override { return Check(), THandleStream::Read(buffer, count); }
  LongInt Write(const void* buffer, LongInt count) override { return Check(), THandleStream::Write(buffer, count); }
  Int64 Seek(Int64 offset, TSeekOrigin origin) override { return Check(), THandleStream::Seek(offset, origin); }
  void SetSize(Int64 newSize) override {
    Check();
    THandleStream::SetSize(newSize);
  }

 private:
  // Raises unless the descriptor is one the script opened. The constructor runs it too, so a
  // stream on a foreign descriptor is never handed out.
  void Check() const {
    if (!terrova::imports::IsScriptFileHandle(fHandle)) throw EStreamError("Invalid stream handle");
  }
};
// The class argument is unused: Create makes the checked stream whichever class it was called on.
THandleStream* MakeHandleStream(TClass, Integer handle) { return new TScriptHandleStream(handle); }
// The rights check is part of the argument, so it comes before the constructor opens or creates
// the file.
TFileStream* MakeFileStream(TClass, S fileName, Word mode) {
  return new TFileStream(Checked(fileName, "TFileStream.Create"), mode);
}
// This and the next three put the rights check in front of the platform's own member and add
// nothing else.
void SaveMemoryToFile(TCustomMemoryStream* m, S fileName) { m->SaveToFile(Checked(fileName, "SaveToFile")); }
void LoadMemoryFromFile(TMemoryStream* m, S fileName) { m->LoadFromFile(Checked(fileName, "LoadFromFile")); }
void LoadStringsFromFile(TStrings* s, S fileName) { s->LoadFromFile(Checked(fileName, "LoadFromFile")); }
void SaveStringsToFile(TStrings* s, S fileName) { s->SaveToFile(Checked(fileName, "SaveToFile")); }

// ---- lists and strings ---------------------------------------------------------------------------------
struct TListAccess : TList {
  using TList::Error;
  using TList::Grow;
};
// Bound as a class method, so there is no list here. TListAccess only makes TList's Error
// reachable by name.
void ListError(S msg, Integer data) { TListAccess::Error(msg.c_str(), data); }
// What the script gets to walk with is its own: it frees it.
Variant Owned(TObject* o) {
  // The object gets a wrapper first, and the wrapper is then made its owner. An enumerator has no
  // other owner, so without the second step nothing would free it.
  Variant r = ObjectToVariant(o);
  GiveObjectToWrapper(r, true);
  return r;
}
// The strings make their own enumerator through GetEnumerator; the template below is for
// containers whose enumerator is constructed directly.
Variant StringsEnumerator(TStrings* s) { return Owned(s->GetEnumerator()); }
// E is the enumerator's class and C its container. The result is a variant, so every registration
// must spell out the enumerator's class in its signature.
template <class E, class C> Variant Enumerator(C* c) { return Owned(new E(c)); }
AnsiString StringsGetText(TStrings* s) { return s->GetTextStr(); }
AnsiString StringsLineBreak(TStrings* s) { return s->LineBreak(); }
// The value is converted to a string before the line break is set, so a value that does not
// convert changes nothing.
void SetStringsLineBreak(TStrings* s, const Variant& v) { s->SetLineBreak(Value<AnsiString>::From(v)); }

// ---- components and collections -----------------------------------------------------------------------------
struct TCollectionAccess : TCollection {
  using TCollection::Notify;
  using TCollection::Update;
};
// The set leaves as its bit mask in an Integer; the registration gives it the set's type name. The
// style mask below works the same way.
Integer ComponentStateMask(TComponent* c) { return Integer(c->ComponentState().Mask()); }
Integer ComponentStyleMask(TComponent* c) { return Integer(c->ComponentStyle().Mask()); }
// Kept as written: nothing calls through it.
Pointer ComponentComObject(TComponent* c) { return c->VCLComObject(); }
void SetComponentComObject(TComponent* c, const Variant& v) { c->SetVCLComObject(terrova::imports::PointerFrom(v)); }

// ---- actions ---------------------------------------------------------------------------------------------------
// Execute([Component]).
void ActionLinkExecuteThunk(TBasicActionLink* self, Integer argc, Variant* args, Variant& result) {
  // More than one argument leaves the result untouched and runs nothing. With none, the link is
  // executed for a nil component.
  if (argc > 1) return;
  result = Variant(self->Execute(argc == 0 ? nullptr : Value<TComponent*>::From(args[0])));
}

// ---- filers ---------------------------------------------------------------------------------------------------
// What a script's filer reads and writes once the script freed its stream:
// every transfer fails (the platform's read and write errors).
class TFreedStream : public TStream {
  TR_CLASS(TFreedStream, TStream)
  LongInt Read(void*, LongInt) override { return 0; }
  // Reporting 0 bytes taken is what makes a writer's flush fail when it insists on the full count.
  LongInt Write(const void*, LongInt) override { return 0; }
  Int64 Seek(Int64, TSeekOrigin) override { return 0; }
};
// One instance serves every filer that lost its stream, which works because it keeps no position
// or data.
TStream* FreedStream() {
  static TFreedStream* s = new TFreedStream();  // stateless, for the whole run
  return s;
}
// A filer a script made holds its stream's wrapper while both live (a stream
// made in the call lasts as long as the filer); a stream freed first is
// replaced by one whose transfers fail, its buffered bytes dropped.
struct TFilerAccess : TFiler {
  // The member pointers are named through TFilerAccess to reach TFiler's protected fields, but
  // their type belongs to TFiler, so they apply to any filer. Both buffer marks go to 0: a writer
  // then has nothing pending to flush to the replaced stream, and a reader has to refill and fails
  // there.
  static void CutOff(TFiler* f) {
    f->*(&TFilerAccess::fStream) = FreedStream();
    f->*(&TFilerAccess::fBufPos) = 0;
    f->*(&TFilerAccess::fBufEnd) = 0;
  }
};
// Ties one filer to its stream through free notifications on both. The object owns itself: Watch
// makes it, and it goes when the filer is freed, so nobody else keeps a pointer to it. If the
// stream goes first, the hold stays and only forgets the stream.
class TFilerStreamHold {
 public:
  static void Watch(TFiler* f) { new TFilerStreamHold(f); }

 private:
  // The filer must be fully built, as its stream is asked for here, and the stream must not be
  // nil, since it is given a notification.
  explicit TFilerStreamHold(TFiler* f) : fFiler(f), fStream(f->Stream()) {
    AddFreeNotification(fFiler, &FilerFreed, this);
    AddFreeNotification(fStream, &StreamFreed, this);
    fKeep = ObjectToVariant(fStream);
  }
  // After the filer's own destructor (which flushed to the stream).
  static void FilerFreed(void* data, TObject*) {
    auto* h = static_cast<TFilerStreamHold*>(data);
    // Must come before the delete: destroying fKeep may free the stream, and its notification
    // would then reach a hold that is being destroyed. If the stream went first, fStream is nil
    // and there is nothing to remove.
    if (h->fStream) RemoveFreeNotification(h->fStream, &StreamFreed, h);
    delete h;  // a stream only the filer held goes now
  }
  static void StreamFreed(void* data, TObject*) {
    auto* h = static_cast<TFilerStreamHold*>(data);
    // Cleared so that FilerFreed does not later touch the freed stream.
    h->fStream = nullptr;
    // The filer is still alive here, since its own notification would have deleted this hold.
    TFilerAccess::CutOff(h->fFiler);
  }
  // Valid for the hold's whole life, which ends with the filer.
  TFiler* fFiler;
  // Nil once the stream has been freed.
  TStream* fStream;
  // The stream's wrapper; holding it keeps a stream that the script made inside the Create call
  // from going away at the end of that call.
  Variant fKeep;
};
// Builds the filer and starts the watch at once, so no filer made for a script runs without one.
template <class F> TFiler* MakeWatched(TStream* stream, Integer bufSize) {
  auto* f = new F(stream, bufSize);
  TFilerStreamHold::Watch(f);
  return f;
}
// TFiler is abstract: Create makes the reader or writer it was called on.
// The buffer a script asks for is kept within 16 bytes and 1 MB.
TFiler* MakeFiler(TClass k, TStream* stream, Integer bufSize) {
  // Checked here because the watch would otherwise be set on a nil stream.
  if (!stream) throw EFilerError("No stream");
  // A size of 0 becomes 16, and 5000000 becomes 1048576.
  bufSize = std::clamp<Integer>(bufSize, 16, 1 << 20);
  // The class comes from the script's call; a class derived from TReader also gets a TReader, and
  // likewise for TWriter below.
  if (k->InheritsFrom(TReader::StaticClass())) return MakeWatched<TReader>(stream, bufSize);
  if (k->InheritsFrom(TWriter::StaticClass())) return MakeWatched<TWriter>(stream, bufSize);
  // Reached for TFiler itself and for any class that descends from neither the reader nor the
  // writer.
  throw EFilerError(AnsiString("Cannot create an instance of the abstract class ") + k->Name);
}
// SetRoot as a method; it writes the same field as the Root property.
void SetFilerRoot(TFiler* f, TComponent* root) { f->Root = root; }
TComponent* FilerLookupRoot(TFiler* f) { return f->LookupRoot; }
AnsiString ReaderReadChar(TReader* r) { return CharText(r->ReadChar()); }
// The platform fills a uint8_t, so the flags pass through a local of that type in both directions.
// If reading raises, the script's flags stay as they were.
void ReaderReadPrefix(TReader* r, Byte& flags, Integer& childPos) {
  uint8_t f = flags;
  r->ReadPrefix(f, childPos);
  flags = f;
}
Int64 ReaderPosition(TReader* r) { return r->Position(); }
void SetReaderPosition(TReader* r, const Variant& v) { r->SetPosition(Value<Int64>::From(v)); }
Int64 WriterPosition(TWriter* w) { return w->Position(); }
void SetWriterPosition(TWriter* w, const Variant& v) { w->SetPosition(Value<Int64>::From(v)); }
// The argument is a variant so that a one-character string, the script's form of a Char, converts
// through FirstChar.
void WriterWriteChar(TWriter* w, Variant c) { w->WriteChar(FirstChar(c)); }
void WriterWriteFloat(TWriter* w, Extended v) { w->WriteFloat(v); }

// The interface a query found reaches the script as the object itself (its
// wrapper holds it); a nil identifier calls nothing.
HRESULT QueryInterfaceOf(TInterfacedPersistent* o, Variant iidArg, Variant& obj) {
  // With a nil identifier obj stays as it was and the result is S_OK.
  const TGUID* iid = RecordArg<TGUID>(iidArg);
  if (!iid) return S_OK;
  void* p = nullptr;
  const HRESULT hr = o->QueryInterface(*iid, &p);
  // On failure obj is emptied, so the script never keeps an object from an earlier query.
  obj = hr == S_OK && p ? ObjectToVariant(o) : Variant();
  // The successful query added a reference that belongs to p. The script holds the object by its
  // wrapper instead, so that reference is given back.
  if (p) o->Release();
  return hr;
}

// ---- filer members the platform keeps to itself -------------------------------------------------------
// A nil method record names nothing.
AnsiString WriterFindMethodName(TWriter* w, Variant method) {
  const TMethod* m = RecordArg<TMethod>(method);
  return m ? w->FindMethodName(*m) : AnsiString();
}
// The handler runs first because it may change the name, which is passed by reference; the
// component then gets the changed one. With a nil component only the handler runs.
void ReaderSetName(TReader* r, TComponent* component, AnsiString& name) {
  if (r->OnSetName) r->OnSetName(r, component, name);
  if (component) component->SetName(name);
}
// Without a handler the name stays as the script gave it.
void ReaderReferenceName(TReader* r, AnsiString& name) {
  if (r->OnReferenceName) r->OnReferenceName(r, name);
}
// A wide string of one character.
WideString ReaderReadWideChar(TReader* r) {
  const WideString s = r->ReadWideString();
  // The character was stored as a wide string, so any other length means the stream holds
  // something else.
  if (s.size() != 1) throw EReadError(RtlConsts::SInvalidPropertyValue);
  return s;
}
// Writes a string of exactly one character, which is what ReaderReadWideChar accepts: longer text
// is cut to its first character, and empty text becomes a null character.
void WriterWriteWideChar(TWriter* w, Variant c) {
  const WideString s = Value<WideString>::From(c);
  w->WriteWideString(WideString(1, s.empty() ? u'\0' : s[0]));
}
// Three steps in fixed order: the header, whose size is not yet known, then the content, then the
// correction of the header with the value the first step gave.
void StreamWriteDescendentRes(TStream* s, S resName, TComponent* instance, TComponent* ancestor) {
  Int64 info = 0;
  WriteResourceHeader(s, resName, info);
  // The temporary writer is destroyed at the end of this statement, which flushes its buffer. A
  // named writer would still hold bytes when the header is corrected, and the size would come out
  // too small.
  TWriter(s).WriteDescendent(instance, ancestor);
  FixupResourceHeader(s, info);
}

// ---- defaults of members the platform has no slot for -------------------------------------------------
void CollectionAdded(TCollection*, TCollectionItem*&) {}
void CollectionItemDefault(TCollection*, TCollectionItem*) {}  // Deleting, SetItemName
void ComponentDefault(TComponent*) {}                          // PaletteCreated, FreeOnRelease (no COM object)
// A collection reports no attributes, so the two functions below have only empty text to give,
// whatever the index.
Integer CollectionAttrCount(TCollection*) { return 0; }
AnsiString CollectionAttr(TCollection*, Integer) { return AnsiString(); }
AnsiString CollectionItemAttr(TCollection*, Integer, Integer) { return AnsiString(); }
void ComponentUpdateRegistry(bool, S, S) {}  // no class registration of its own here
// What the component answers for iid, as TInterfacedPersistent's QueryInterface.
HRESULT ComponentQueryInterface(TComponent* c, Variant iidArg, Variant& obj) {
  // As in QueryInterfaceOf, a nil identifier leaves obj alone and gives S_OK.
  const TGUID* iid = RecordArg<TGUID>(iidArg);
  if (!iid) return S_OK;
  void* p = nullptr;
  const bool found = c->GetInterface(*iid, &p);
  obj = found ? ObjectToVariant(c) : Variant();
  // Returned before the search below, because a query that found nothing took no reference to give
  // back.
  if (!found) return E_NOINTERFACE;
  // Goes from the component's own class up through its parents until an entry has the identifier,
  // since the interface may be declared by an ancestor. That entry's interface on c is then
  // released.
  for (TClass k = c->ClassType(); k; k = k->Parent)
    for (const auto& e : k->Interfaces)
      if (e.IID == *iid) {
        e.Unknown(c)->Release();  // the reference the query took
        return S_OK;
      }
  return S_OK;
}
// Only fires the event, and nothing happens without a handler; DataModuleDoDestroy does the same
// for OnDestroy.
void DataModuleDoCreate(TDataModule* m) {
  if (m->OnCreate) m->OnCreate(m);
}
void DataModuleDoDestroy(TDataModule* m) {
  if (m->OnDestroy) m->OnDestroy(m);
}
bool DataModuleHandleCreateException(TDataModule*) { return false; }  // no application handler: it passes on

// ---- recalls ------------------------------------------------------------------------------------------------
// A recall a script made lets go of what is freed before it: of its storage
// (nothing goes back then) and of its reference. Storage the script's wrapper
// owns stays the wrapper's: the recall holds the wrapper while it lives.
class TScriptRecall : public TRecall {
  TR_CLASS(TScriptRecall, TRecall)
  TScriptRecall(TPersistent* storage, TPersistent* reference) : TRecall(storage, reference) {
    // Without storage there is nothing to watch or hold; the destructor makes the same test before
    // it undoes both steps.
    if (fStorage) {
      AddFreeNotification(fStorage, &Freed, this);
      // Holding the wrapper keeps storage that the wrapper owns alive, even when the script has
      // dropped its own variable.
      fKeep = ObjectToVariant(fStorage);
    }
    // When one object is both storage and reference, a single notification is enough, as Freed
    // clears both fields in one call.
    if (fReference && fReference != fStorage) AddFreeNotification(fReference, &Freed, this);
  }
  // Runs before TRecall's own destructor and settles the case where the script's wrapper owns the
  // storage. In the other cases it only removes the notifications, and the base class does its
  // usual work with the fields as they are.
  ~TScriptRecall() override {
    if (fReference && fReference != fStorage) RemoveFreeNotification(fReference, &Freed, this);
    if (fStorage) {
      // Has to precede the release of fKeep, which may free the storage and would call Freed on an
      // object being destroyed.
      RemoveFreeNotification(fStorage, &Freed, this);
      IDispatch* d = nullptr;
      auto* w = VarToDispatch(fKeep, d) ? dynamic_cast<TZJCompWrapper*>(d) : nullptr;
      // The wrapper will free the storage, so the base class must not. Its assignment back to the
      // reference is done here instead, and both fields are emptied.
      if (w && w->OwnsObject()) {
        // Taken out of the field first, so that the base destructor finds no storage even if
        // Assign raises.
        TPersistent* storage = std::exchange(fStorage, nullptr);
        try {
          if (fReference) fReference->Assign(storage);
        } catch (...) {
          // A destructor cannot raise: what did not assign stays as it was.
        }
        // Stops the base destructor from assigning a second time, now from nil storage.
        fReference = nullptr;
      }
    }
    // Last, because this may free storage that only the recall still held.
    fKeep.Clear();
  }
  // The reference's notification is removed first: after Forget the field no longer names the
  // reference, and the destructor could not remove it. The storage's notification stays, so that
  // Freed clears the field if the storage is freed.
  void Forgetting() {
    if (fReference && fReference != fStorage) RemoveFreeNotification(fReference, &Freed, this);
    Forget();
  }

 private:
  // One callback serves both notifications. The freed object is compared with each field, and only
  // the matching ones are cleared.
  static void Freed(void* data, TObject* o) {
    auto* r = static_cast<TScriptRecall*>(data);
    if (o == r->fStorage) r->fStorage = nullptr;
    if (o == r->fReference) r->fReference = nullptr;
  }
  Variant fKeep;  // the storage's wrapper
};
// The class argument is unused: a recall that a script creates is always a TScriptRecall.
TRecall* MakeRecall(TClass, TPersistent* storage, TPersistent* reference) {
  return new TScriptRecall(storage, reference);
}
// Scripts may also call Forget on a recall the platform made, which has no notifications to remove
// and takes the plain path.
void RecallForget(TRecall* r) {
  if (auto* s = dynamic_cast<TScriptRecall*>(r)) s->Forgetting();
  else r->Forget();
}

// ---- stream adapters -----------------------------------------------------------------------------------------
// An adapter a script made holds the stream's wrapper while it lives and lets
// go of a stream freed before it (its calls fail then).
class TScriptStreamAdapter : public TStreamAdapter {
  TR_CLASS(TScriptStreamAdapter, TStreamAdapter)
  TScriptStreamAdapter(TStream* stream, TStreamOwnership ownership) : TStreamAdapter(stream, ownership) {
    // With a nil stream there is nothing to watch or hold, and fKeep stays empty.
    if (!fStream) return;
    AddFreeNotification(fStream, &Freed, this);
    fKeep = ObjectToVariant(fStream);
  }
  ~TScriptStreamAdapter() override {
    if (fStream) {
      // Removed first, so that deleting the stream on the next line does not call Freed on an
      // adapter being destroyed.
      RemoveFreeNotification(fStream, &Freed, this);
      // The field is emptied as the stream is deleted, so the base destructor has nothing left to
      // delete. A stream the adapter does not own is left alone.
      if (fOwnership == soOwned) delete std::exchange(fStream, nullptr);  // its wrapper is told
    }
    // After the notification is gone, because dropping the wrapper may free the stream as well.
    fKeep.Clear();
  }

 private:
  static void Freed(void* data, TObject* o) {
    auto* a = static_cast<TScriptStreamAdapter*>(data);
    // The adapter stays usable as an object; only its stream is gone.
    if (o == a->fStream) a->fStream = nullptr;
  }
  Variant fKeep;  // the stream's wrapper
};
// Only soOwned gives ownership. Any other number a script passes, such as 7, counts as
// soReference, so an unknown value never makes the adapter delete the stream.
TStreamAdapter* MakeStreamAdapter(TClass, TStream* stream, Integer ownership) {
  return new TScriptStreamAdapter(stream, ownership == soOwned ? soOwned : soReference);
}
HRESULT AdapterRead(TStreamAdapter* a, Variant& buffer, Integer cb, Integer& pcbRead) {
  HRESULT hr = S_OK;
  TStream* s = a->Stream();
  // ReadInto gives back the byte count, so the adapter's result code leaves through hr. With no
  // stream, 0 bytes are left and a string buffer becomes empty, yet Read is still called so that
  // its code reaches the script.
  pcbRead = ReadInto(buffer, cb, s ? Left(s) : 0, [a, &hr](char* p, LongInt n) {
    ULONG got = 0;
    hr = a->Read(p, ULONG(n), &got);
    return LongInt(got);
  });
  return hr;
}
// Fit runs before the cast: a negative cb becomes 0 instead of a huge unsigned number, and a cb
// beyond the buffer is cut to its length.
HRESULT AdapterWrite(TStreamAdapter* a, Variant buffer, Integer cb, Integer& pcbWritten) {
  const TScriptBuffer b(buffer);
  ULONG written = 0;
  const HRESULT hr = a->Write(b.Bytes.data(), ULONG(b.Fit(cb)), &written);
  pcbWritten = Integer(written);
  return hr;
}
// The new position is stored whatever the result code is; it is 0 when Seek left p unset.
HRESULT AdapterSeek(TStreamAdapter* a, Int64 move, Integer origin, Int64& newPosition) {
  UInt64 p = 0;
  const HRESULT hr = a->Seek(move, uint32_t(origin), &p);
  newPosition = Int64(p);
  return hr;
}
// A negative size is refused here, since -1 cast to unsigned would ask for the largest possible
// stream.
HRESULT AdapterSetSize(TStreamAdapter* a, Int64 size) { return size < 0 ? E_INVALIDARG : a->SetSize(UInt64(size)); }
HRESULT AdapterCommit(TStreamAdapter* a, Integer flags) { return a->Commit(uint32_t(flags)); }
HRESULT AdapterRevert(TStreamAdapter* a) { return a->Revert(); }
HRESULT AdapterLockRegion(TStreamAdapter* a, Int64 offset, Int64 cb, Integer lockType) {
  return a->LockRegion(UInt64(offset), UInt64(cb), uint32_t(lockType));
}
HRESULT AdapterUnlockRegion(TStreamAdapter* a, Int64 offset, Int64 cb, Integer lockType) {
  return a->UnlockRegion(UInt64(offset), UInt64(cb), uint32_t(lockType));
}
Integer AdapterOwnership(TStreamAdapter* a) { return a->StreamOwnership(); }
// The same rule as in MakeStreamAdapter: anything but soOwned is a reference.
void SetAdapterOwnership(TStreamAdapter* a, const Variant& v) {
  a->SetStreamOwnership(Value<Integer>::From(v) == soOwned ? soOwned : soReference);
}

// ---- threads ------------------------------------------------------------------------------------------------------
void CheckSynchronizeThunk(Integer argc, Variant* args, Variant& result) {
  // CheckSynchronize([Timeout]): with no argument the timeout is 0, so the call does not wait.
  // More than one argument does nothing.
  if (argc > 1) return;
  result = Variant(CheckSynchronize(argc == 0 ? 0 : Cardinal(Value<Integer>::From(args[0]))));
  // Done after the waiting calls have run, so a thread that has just finished its last one can
  // already be freed here.
  terrova::imports::FreeRetiredScriptThreads();
}

// ---- component resources ---------------------------------------------------------------------------------------------
TComponent* ReadComponentResOf(S resName, TComponent* instance) {
  TResourceStream s(resName, RT_RCDATA);
  return ReadComponentRes(&s, instance);
}
// Answers False where reading would raise for a missing resource, so it looks the resource up
// before opening a stream on it. A nil instance is refused as well, because the reader would make
// a new component that nobody receives.
bool InitComponentResOf(S resName, TComponent* instance) {
  std::string_view bytes;
  if (!instance || !terrova::FindResourceBytes(resName, RT_RCDATA, bytes)) return false;
  ReadComponentResOf(resName, instance);
  return true;
}
// The module handle is ignored. The nil instance makes the reader create the component it returns.
TComponent* ReadComponentResExOf(Cardinal, S resName) { return ReadComponentResOf(resName, nullptr); }
// The rights check comes before the file is opened, and others may read but not write it
// meanwhile.
TComponent* ReadComponentResFileOf(S fileName, TComponent* instance) {
  TFileStream s(Checked(fileName, "ReadComponentResFile"), fmOpenRead | fmShareDenyWrite);
  return ReadComponentRes(&s, instance);
}
// The name is checked before WriteReplacing is called. The resource is named after the instance's
// class, so instance must not be nil.
void WriteComponentResFileOf(S fileName, TComponent* instance) {
  terrova::WriteReplacing(Checked(fileName, "WriteComponentResFile"),
                          [instance](TStream* s) { WriteComponentRes(s, instance->ClassName(), instance); });
}

// ---- bits, parser, lists ---------------------------------------------------------------------------------
TParser* MakeParser(TClass, TStream* stream) {
  // Refused here with the parser's own error class, before the parser tries to read.
  if (!stream) throw EParserError("No source stream");
  return new TParser(stream);
}
void ParserCheckToken(TParser* p, Variant t) { p->CheckToken(FirstChar(t)); }
void ParserErrorFmt(TParser* p, S message, Variant args) {
  // Kept in a local because FormatV reads the arguments through the pointer a.Data() gives.
  const terrova::imports::TConstArgs a(args);
  p->ErrorStr(FormatV(message, a.Data(), a.Count()));
}
// The parser's Char results go out as one-character strings; the token constants registered below
// have the same form, so scripts can compare the two.
AnsiString ParserFloatType(TParser* p) { return CharText(p->FloatType()); }
AnsiString ParserToken(TParser* p) { return CharText(p->Token()); }
AnsiString ParserNextToken(TParser* p) { return CharText(p->NextToken()); }
Integer ParserSourceLine(TParser* p) { return p->SourceLine(); }
Integer ParserLinePos(TParser* p) { return p->LinePos(); }
// Assign(ListA[, Operator[, ListB]]).
void ListAssignThunk(TList* self, Integer argc, Variant* args, Variant&) {
  // A count outside 1 to 3 does nothing and raises nothing.
  if (argc < 1 || argc > 3) return;
  // ArgAt undoes the reversed order: with three arguments ListA is args[2], the operator args[1]
  // and ListB args[0].
  TList* a = Value<TList*>::From(ArgAt(args, argc, 0));
  const TListAssignOp op = argc > 1 ? TListAssignOp(Value<Integer>::From(ArgAt(args, argc, 1))) : laCopy;
  // The operator came as a plain number, so it is checked before AssignList chooses by it.
  if (op < laCopy || op > laDestUnique) throw EListError("Invalid list operator");
  AssignList(self, a, op, argc > 2 ? Value<TList*>::From(ArgAt(args, argc, 2)) : nullptr);
}
}  // namespace

TR_CLASS_IMPL(TScriptHandleStream) {}
TR_CLASS_IMPL(TFreedStream) {}

TR_CLASS_IMPL(TScriptRecall) {}
TR_CLASS_IMPL(TScriptStreamAdapter) {}

TR_IMPORT_UNIT(Classes_imp) {
  // Records: the creators, then the routines.
  u.record<TIdentMapEntry>();
  u.record<TStringItem>();
  u.record<TSynchronizeRecord>();

  // Shorthand for the const parameter mode in the signatures below.
  const Byte c = pmConst;
  u.routine("Point", &Point, {"p0", "p1"});
  // The lambda takes SmallInt, so the script's arguments are converted to 16 bits before the point
  // is made.
  u.routine("SmallPoint", [](SmallInt x, SmallInt y) { return SmallPoint(x, y); }, {"p0", "p1"});
  // The helper takes variants, so the signature must state the types scripts see. The same holds
  // for other helpers with Variant parameters.
  u.routine("PointsEqual", &PointsEqualOf).signature({{"p0", "TPoint", c}, {"p1", "TPoint", c}}, "Boolean");
  // Several C++ functions share this name; bind::overload picks the one with two Integers.
  u.routine("InvalidPoint", bind::overload<Integer, Integer>(&InvalidPoint), {"p0", "p1"});
  u.routine("Rect", &Rect, {"p0", "p1", "p2", "p3"});
  u.routine("Bounds", &Bounds, {"p0", "p1", "p2", "p3"});
  u.routine("UnRegisterModuleClasses", [](Cardinal) {}, {"p0"});  // no modules here
  u.routine("FindGlobalComponent", &FindGlobalComponent, {"p0"});
  u.routine("IsUniqueGlobalComponentName", &IsUniqueGlobalComponentName, {"p0"});
  u.routine("IdentToInt", &IdentToIntOf)
      .signature({{"p0", "string", c}, {"p1", "Integer", pmVar}, {"p2", "TIdentMapEntry", pmArray}}, "Boolean");
  u.routine("IntToIdent", &IntToIdentOf)
      .signature({{"p0", "Integer"}, {"p1", "string", pmVar}, {"p2", "TIdentMapEntry", pmArray}}, "Boolean");
  u.routine("InitComponentRes", &InitComponentResOf, {"p0", "p1"});
  u.routine("ReadComponentRes", &ReadComponentResOf, {"p0", "p1"});
  u.routine("ReadComponentResEx", &ReadComponentResExOf, {"p0", "p1"});
  u.routine("ReadComponentResFile", &ReadComponentResFileOf, {"p0", "p1"});
  u.routine("WriteComponentResFile", &WriteComponentResFileOf, {"p0", "p1"});
  u.routine("GlobalFixupReferences", &GlobalFixupReferences);
  u.routine("GetFixupReferenceNames", &GetFixupReferenceNames, {"p0", "p1"});
  u.routine("GetFixupInstanceNames", &GetFixupInstanceNames, {"p0", "p1", "p2"});
  u.routine("RedirectFixupReferences", &RedirectFixupReferences, {"p0", "p1", "p2"});
  u.routine("RemoveFixupReferences", bind::overload<TComponent*, const AnsiString&>(&RemoveFixupReferences),
            {"p0", "p1"});
  u.routine("RemoveFixups", &RemoveFixups, {"p0"});
  u.routine("FindNestedComponent", &FindNestedComponent, {"p0", "p1"});
  u.routine("BeginGlobalLoading", &BeginGlobalLoading);
  u.routine("NotifyGlobalLoading", &NotifyGlobalLoading);
  u.routine("EndGlobalLoading", &EndGlobalLoading);
  u.routine("CollectionsEqual", &CollectionsEqual, {"p0", "p1", "p2", "p3"});
  u.routine("GetUltimateOwner", bind::overload<TCollectionItem*>(&GetUltimateOwner), {"p0"});
  u.routine("ObjectBinaryToText", &ObjectBinaryToText, {"p0", "p1"});
  u.routine("ObjectTextToBinary", &ObjectTextToBinary, {"p0", "p1"});
  u.routine("ObjectResourceToText", &ObjectResourceToText, {"p0", "p1"});
  u.routine("ObjectTextToResource", &ObjectTextToResource, {"p0", "p1"});
  u.routine("TestStreamFormat", &TestStreamFormat, {"p0"});
  // A thunk has no C++ parameters to derive a signature from, so it is given by hand.
  u.routine("CheckSynchronize", &CheckSynchronizeThunk).signature({{"p0", "Integer"}}, "Boolean");
  // Scripts make no object instances nor windows: there is nothing of theirs to free.
  u.routine("FreeObjectInstance", [](Pointer) {}, {"p0"});
  u.routine("DeallocateHWnd", [](Cardinal) {}, {"p0"});
  u.routine("AncestorIsValid", &AncestorIsValid, {"p0", "p1", "p2"});

  // Class members.
  {
    auto k = u.cls<TBasicAction>();
    MarkVirtual({QB_METHOD(k, Change)});
    MarkVirtual({k.method<&TBasicAction::HandlesTarget>("HandlesTarget", {"p0"}),
                 k.method<&TBasicAction::UpdateTarget>("UpdateTarget", {"p0"}),
                 k.method<&TBasicAction::ExecuteTarget>("ExecuteTarget", {"p0"}), QB_METHOD(k, Execute)});
    k.method<&TBasicAction::RegisterChanges>("RegisterChanges", {"p0"});
    k.method<&TBasicAction::UnRegisterChanges>("UnRegisterChanges", {"p0"});
    MarkVirtual({QB_METHOD(k, Update)});
    k.prop<&TBasicAction::ActionComponent, &TBasicAction::SetActionComponent>("ActionComponent");
  }
  {
    auto k = u.cls<TBasicActionLink>();
    MarkVirtual({k.ctor<TObject*>("Create", {"p0"})});
    MarkVirtual({k.method<&TBasicActionLink::AssignClient>("AssignClient", {"p0"}), QB_METHOD(k, Change),
                 QB_METHOD(k, IsOnExecuteLinked), k.method<&TBasicActionLink::SetAction>("SetAction", {"p0"})});
    // A thunk because the component may be left out; a bound method would fix the number of
    // arguments.
    k.thunk("Execute", &ActionLinkExecuteThunk).signature({{"p0", "TComponent"}}, "Boolean");
    MarkVirtual({QB_METHOD(k, Update)});
    k.prop<&TBasicActionLink::Action, &TBasicActionLink::SetAction>("Action");
  }
  {
    auto k = u.cls<TBits>();
    QB_METHOD(k, OpenBit);
    k.indexed<&TBits::Bits, &TBits::SetBits>("Bits", {"p0"}).isDefault();
    k.prop<&TBits::Size, &TBits::SetSize>("Size");
  }
  {
    auto k = u.cls<TCollection>();
    // The derived access struct makes these protected members nameable, while the calls still go
    // to TCollection.
    MarkVirtual({k.method<&TCollectionAccess::Notify>("Notify", {"p0", "p1"}),
                 k.method<&TCollectionAccess::Update>("Update", {"p0"})});
    QB_METHOD(k, Owner);
    QB_METHOD(k, Add);
    MarkVirtual({QB_METHOD(k, BeginUpdate)});
    QB_METHOD(k, Clear);
    k.method<&TCollection::Delete>("Delete", {"p0"});
    MarkVirtual({QB_METHOD(k, EndUpdate)});
    k.method<&TCollection::FindItemID>("FindItemID", {"p0"});
    // The helper returns a variant, so the signature names the class for scripts, as on the other
    // GetEnumerator lines.
    k.methodOf<&Enumerator<TCollectionEnumerator, TCollection>>("GetEnumerator").signature({}, "TCollectionEnumerator");
    k.method<&TCollection::Insert>("Insert", {"p0"});
    k.methodOf<&CollectionAdded>("Added", {"p0"});
    k.methodOf<&CollectionItemDefault>("Deleting", {"p0"});
    k.methodOf<&CollectionAttrCount>("GetAttrCount");
    k.methodOf<&CollectionAttr>("GetAttr", {"p0"});
    k.methodOf<&CollectionItemAttr>("GetItemAttr", {"p0", "p1"});
    k.methodOf<&CollectionItemDefault>("SetItemName", {"p0"});
    k.prop<&TCollection::Capacity, &TCollection::SetCapacity>("Capacity");
    k.prop<&TCollection::Count>("Count");
    k.indexed<&TCollection::Items, &TCollection::SetItem>("Items", {"p0"});
  }
  {
    auto k = u.cls<TCollectionEnumerator>();
    k.ctor<TCollection*>("Create", {"p0"});
    QB_METHOD(k, GetCurrent);
    QB_METHOD(k, MoveNext);
    k.prop<&TCollectionEnumerator::Current>("Current");
  }
  {
    auto k = u.cls<TCollectionItem>();
    MarkVirtual({k.ctor<TCollection*>("Create", {"p0"})});
    MarkVirtual({QB_METHOD(k, GetDisplayName), k.method<&TCollectionItem::SetCollection>("SetCollection", {"p0"}),
                 k.method<&TCollectionItem::SetIndex>("SetIndex", {"p0"}),
                 k.method<&TCollectionItem::SetDisplayName>("SetDisplayName", {"p0"})});
    k.prop<&TCollectionItem::Collection, &TCollectionItem::SetCollection>("Collection");
    k.prop<&TCollectionItem::ID>("ID");
    k.prop<&TCollectionItem::Index, &TCollectionItem::SetIndex>("Index");
    k.prop<&TCollectionItem::DisplayName, &TCollectionItem::SetDisplayName>("DisplayName");
  }
  {
    auto k = u.cls<TComponent>();
    MarkVirtual({k.ctor<TComponent*>("Create", {"p0"})});
    MarkVirtual({QB_METHOD(k, GetChildOwner), QB_METHOD(k, GetChildParent), QB_METHOD(k, Loaded),
                 k.method<&TComponent::Notification>("Notification", {"p0", "p1"}),
                 k.method<&TComponent::SetName>("SetName", {"p0"}),
                 k.method<&TComponent::SetChildOrder>("SetChildOrder", {"p0", "p1"}),
                 k.method<&TComponent::SetParentComponent>("SetParentComponent", {"p0"}),
                 k.method<&TComponent::ReadState>("ReadState", {"p0"}),
                 k.method<&TComponent::WriteState>("WriteState", {"p0"}),
                 k.method<&TComponent::ExecuteAction>("ExecuteAction", {"p0"}),
                 k.method<&TComponent::UpdateAction>("UpdateAction", {"p0"})});
    k.method<&TComponent::SetSubComponent>("SetSubComponent", {"p0"});
    QB_METHOD(k, Updating);
    QB_METHOD(k, Updated);
    MarkVirtual({k.method<&TComponent::ValidateRename>("ValidateRename", {"p0", "p1", "p2"}),
                 k.method<&TComponent::ValidateContainer>("ValidateContainer", {"p0"}),
                 k.method<&TComponent::ValidateInsert>("ValidateInsert", {"p0"})});
    QB_METHOD(k, DestroyComponents);
    QB_METHOD(k, Destroying);
    k.method<&TComponent::FindComponent>("FindComponent", {"p0"});
    k.method<&TComponent::FreeNotification>("FreeNotification", {"p0"});
    k.method<&TComponent::RemoveFreeNotification>("RemoveFreeNotification", {"p0"});
    k.methodOf<&Enumerator<TComponentEnumerator, TComponent>>("GetEnumerator").signature({}, "TComponentEnumerator");
    MarkVirtual({QB_METHOD(k, GetParentComponent), QB_METHOD(k, HasParent)});
    k.method<&TComponent::InsertComponent>("InsertComponent", {"p0"});
    k.method<&TComponent::RemoveComponent>("RemoveComponent", {"p0"});
    k.methodOf<&ComponentDefault>("PaletteCreated");
    k.methodOf<&ComponentDefault>("FreeOnRelease");
    // Bound to the class, so the helper receives no component.
    k.classMethod<&ComponentUpdateRegistry>("UpdateRegistry", {"p0", "p1", "p2"});
    k.methodOf<&ComponentQueryInterface>("QueryInterface", {"p0", "p1"}).conv(ccStdcall);
    k.indexed<&TComponent::Components>("Components", {"p0"});
    k.prop<&TComponent::ComponentCount>("ComponentCount");
    k.prop<&TComponent::ComponentIndex, &TComponent::SetComponentIndex>("ComponentIndex");
    // Without a setter argument PropThrough registers a read-only property; the second text is the
    // type name scripts see.
    PropThrough<TComponent, &ComponentStateMask>("ComponentState", "TComponentState");
    PropThrough<TComponent, &ComponentStyleMask>("ComponentStyle", "TComponentStyle");
    k.prop<&TComponent::DesignInfo, &TComponent::SetDesignInfo>("DesignInfo");
    k.prop<&TComponent::Owner>("Owner");
    PropThrough<TComponent, &ComponentComObject, &SetComponentComObject>("VCLComObject");
  }
  {
    auto k = u.cls<TComponentEnumerator>();
    k.ctor<TComponent*>("Create", {"p0"});
    QB_METHOD(k, GetCurrent);
    QB_METHOD(k, MoveNext);
    k.prop<&TComponentEnumerator::Current>("Current");
  }
  {
    auto k = u.cls<TCustomMemoryStream>();
    QB_METHOD(k, SaveToStream);
    k.methodOf<&SaveMemoryToFile>("SaveToFile", {"p0"});
    k.prop<&TCustomMemoryStream::Memory>("Memory");
  }
  {
    auto k = u.cls<TDataModule>();
    MarkVirtual({k.ctor<TComponent*>("CreateNew", {"p0"})});
    k.methodOf<&DataModuleDoCreate>("DoCreate");
    k.methodOf<&DataModuleDoDestroy>("DoDestroy");
    k.methodOf<&DataModuleHandleCreateException>("HandleCreateException");
    PropThrough<TDataModule, &DesignPoint<&TDataModule::DesignOffset>, &SetDesignPoint<&TDataModule::DesignOffset>>(
        "DesignOffset", "TPoint");
    PropThrough<TDataModule, &DesignPoint<&TDataModule::DesignSize>, &SetDesignPoint<&TDataModule::DesignSize>>(
        "DesignSize", "TPoint");
  }
  {
    auto k = u.cls<TFiler>();
    // The only Create for filers: the TReader and TWriter blocks register none, and MakeFiler
    // tells them apart by the class it receives.
    CtorThrough<TFiler, &MakeFiler>("Create", {"p0", "p1"});
    k.methodOf<&SetFilerRoot>("SetRoot", {"p0"});
    MarkVirtual({QB_METHOD(k, FlushBuffer)});
    k.prop<&TFiler::Root, &TFiler::Root>("Root");
    PropThrough<TFiler, &FilerLookupRoot>("LookupRoot");
    k.prop<&TFiler::Ancestor, &TFiler::Ancestor>("Ancestor");
    k.prop<&TFiler::IgnoreChildren, &TFiler::IgnoreChildren>("IgnoreChildren");
  }
  {
    auto k = u.cls<TFileStream>();
    CtorThrough<TFileStream, &MakeFileStream>("Create", {"p0", "p1"});
    k.prop<&TFileStream::FileName>("FileName");
  }
  {
    auto k = u.cls<THandleStream>();
    // Goes through MakeHandleStream, so scripts get the stream that checks its descriptor at every
    // use.
    CtorThrough<THandleStream, &MakeHandleStream>("Create", {"p0"});
    k.prop<&THandleStream::Handle>("Handle");
  }
  {
    auto k = u.cls<TInterfacedPersistent>();
    k.methodOf<&QueryInterfaceOf>("QueryInterface", {"p0", "p1"}).conv(ccStdcall);
  }
  {
    auto k = u.cls<TInterfaceList>();
    k.ctor<>("Create");
    QB_METHOD(k, Clear);
    k.method<&TInterfaceList::Delete>("Delete", {"p0"});
    k.method<&TInterfaceList::Exchange>("Exchange", {"p0", "p1"});
    QB_METHOD(k, Expand);
    k.methodOf<&Enumerator<TInterfaceListEnumerator, TInterfaceList>>("GetEnumerator")
        .signature({}, "TInterfaceListEnumerator");
    QB_METHOD(k, Lock);
    QB_METHOD(k, Unlock);
    k.prop<&TInterfaceList::Capacity, &TInterfaceList::SetCapacity>("Capacity");
    k.prop<&TInterfaceList::Count, &TInterfaceList::SetCount>("Count");
  }
  {
    auto k = u.cls<TInterfaceListEnumerator>();
    k.ctor<TInterfaceList*>("Create", {"p0"});
    QB_METHOD(k, MoveNext);
  }
  {
    auto k = u.cls<TList>();
    // Grow is protected in TList and is reached through TListAccess.
    MarkVirtual({k.method<&TListAccess::Grow>("Grow"), k.method<&TList::Notify>("Notify", {"p0", "p1"})});
    k.method<&TList::Add>("Add", {"p0"});
    MarkVirtual({QB_METHOD(k, Clear)});
    k.method<&TList::Delete>("Delete", {"p0"});
    k.classMethod<&ListError>("Error", {"p0", "p1"});
    k.method<&TList::Exchange>("Exchange", {"p0", "p1"});
    QB_METHOD(k, Expand);
    k.method<&TList::Extract>("Extract", {"p0"});
    QB_METHOD(k, First);
    k.methodOf<&Enumerator<TListEnumerator, TList>>("GetEnumerator").signature({}, "TListEnumerator");
    k.method<&TList::IndexOf>("IndexOf", {"p0"});
    k.method<&TList::Insert>("Insert", {"p0", "p1"});
    QB_METHOD(k, Last);
    k.method<&TList::Move>("Move", {"p0", "p1"});
    k.method<&TList::Remove>("Remove", {"p0"});
    QB_METHOD(k, Pack);
    k.thunk("Assign", &ListAssignThunk).signature({{"p0", "TList"}, {"p1", "TListAssignOp"}, {"p2", "TList"}});
    k.prop<&TList::Capacity, &TList::SetCapacity>("Capacity");
    k.prop<&TList::Count, &TList::SetCount>("Count");
    k.indexed<&TList::Get, &TList::Put>("Items", {"p0"}).isDefault();
  }
  {
    auto k = u.cls<TListEnumerator>();
    k.ctor<TList*>("Create", {"p0"});
    QB_METHOD(k, GetCurrent);
    QB_METHOD(k, MoveNext);
    k.prop<&TListEnumerator::Current>("Current");
  }
  {
    auto k = u.cls<TMemoryStream>();
    MarkVirtual({k.method<&TMemoryStream::Realloc>("Realloc", {"p0"})});
    QB_METHOD(k, Clear);
    k.method<&TMemoryStream::LoadFromStream>("LoadFromStream", {"p0"});
    k.methodOf<&LoadMemoryFromFile>("LoadFromFile", {"p0"});
  }
  {
    auto k = u.cls<TParser>();
    CtorThrough<TParser, &MakeParser>("Create", {"p0"});
    k.methodOf<&ParserCheckToken>("CheckToken").signature({{"p0", "Char"}});
    k.method<&TParser::CheckTokenSymbol>("CheckTokenSymbol", {"p0"});
    k.method<&TParser::Error>("Error", {"p0"});
    k.methodOf<&ParserErrorFmt>("ErrorFmt").signature({{"p0", "string", c}, {"p1", "array of const", c}});
    k.method<&TParser::ErrorStr>("ErrorStr", {"p0"});
    k.method<&TParser::HexToBinary>("HexToBinary", {"p0"});
    k.methodOf<&ParserNextToken>("NextToken").signature({}, "Char");
    QB_METHOD(k, SourcePos);
    QB_METHOD(k, TokenComponentIdent);
    QB_METHOD(k, TokenFloat);
    QB_METHOD(k, TokenInt);
    QB_METHOD(k, TokenString);
    QB_METHOD(k, TokenWideString);
    k.method<&TParser::TokenSymbolIs>("TokenSymbolIs", {"p0"});
    PropThrough<TParser, &ParserFloatType>("FloatType", "Char");
    PropThrough<TParser, &ParserSourceLine>("SourceLine");
    PropThrough<TParser, &ParserLinePos>("LinePos");
    PropThrough<TParser, &ParserToken>("Token", "Char");
  }
  {
    auto k = u.cls<TPersistent>();
    MarkVirtual({k.method<&TPersistent::AssignTo>("AssignTo", {"p0"}),
                 k.method<&TPersistent::DefineProperties>("DefineProperties", {"p0"}), QB_METHOD(k, GetOwner),
                 k.method<&TPersistent::Assign>("Assign", {"p0"}), QB_METHOD(k, GetNamePath)});
  }
  {
    auto k = u.cls<TReader>();
    k.method<&TReader::CheckValue>("CheckValue", {"p0"});
    QB_METHOD(k, EndOfList);
    QB_METHOD(k, FixupReferences);
    QB_METHOD(k, NextValue);
    // The empty type name marks an untyped parameter, and pmVar lets ReaderRead store the filled
    // buffer back in the script's variable.
    k.methodOf<&ReaderRead>("Read", {"p0", "p1"}).signature({{"p0", "", pmVar}, {"p1", "Integer"}});
    QB_METHOD(k, ReadBoolean);
    k.methodOf<&ReaderReadChar>("ReadChar").signature({}, "Char");
    k.method<&TReader::ReadCollection>("ReadCollection", {"p0"});
    k.method<&TReader::ReadComponent>("ReadComponent", {"p0"});
    QB_METHOD(k, ReadFloat);
    QB_METHOD(k, ReadSingle);
    QB_METHOD(k, ReadDouble);
    QB_METHOD(k, ReadCurrency);
    QB_METHOD(k, ReadDate);
    QB_METHOD(k, ReadIdent);
    QB_METHOD(k, ReadInteger);
    QB_METHOD(k, ReadInt64);
    QB_METHOD(k, ReadListBegin);
    QB_METHOD(k, ReadListEnd);
    k.methodOf<&ReaderReadPrefix>("ReadPrefix", {"p0", "p1"});
    k.method<&TReader::ReadRootComponent>("ReadRootComponent", {"p0"});
    QB_METHOD(k, ReadSignature);
    QB_METHOD(k, ReadStr);
    QB_METHOD(k, ReadString);
    QB_METHOD(k, ReadWideString);
    QB_METHOD(k, ReadValue);
    QB_METHOD(k, ReadVariant);
    QB_METHOD(k, SkipValue);
    k.method<&TReader::Error>("Error", {"p0"});
    k.method<&TReader::FindMethodInstance>("FindMethodInstance", {"p0", "p1"});
    k.method<&TReader::FindMethod>("FindMethod", {"p0", "p1"});
    QB_METHOD(k, BeginReferences);
    QB_METHOD(k, EndReferences);
    k.method<&TReader::CopyValue>("CopyValue", {"p0"});
    k.methodOf<&ReaderSetName>("SetName", {"p0", "p1"});
    k.methodOf<&ReaderReferenceName>("ReferenceName", {"p0"});
    k.methodOf<&ReaderReadWideChar>("ReadWideChar").signature({}, "WideChar");
    k.prop<&TReader::Owner, &TReader::Owner>("Owner");
    k.prop<&TReader::Parent, &TReader::Parent>("Parent");
    PropThrough<TReader, &ReaderPosition, &SetReaderPosition>("Position");
  }
  {
    auto k = u.cls<TRecall>();
    // Goes through MakeRecall, so a script's recall notices when its storage or reference is
    // freed.
    CtorThrough<TRecall, &MakeRecall>("Create", {"p0", "p1"});
    k.method<&TRecall::Store>("Store");
    k.methodOf<&RecallForget>("Forget");
    k.prop<&TRecall::Reference>("Reference");
  }
  {
    auto k = u.cls<TStream>();
    MarkVirtual({QB_METHOD(k, GetSize), k.methodOf<&StreamSetSize>("SetSize", {"p0"})});
    // Read and Write are bound to the helpers, because the platform's members take raw pointers
    // that a script does not have.
    k.methodOf<&StreamRead>("Read", {"p0", "p1"}).signature({{"p0", "", pmVar}, {"p1", "Integer"}}, "Integer");
    k.methodOf<&StreamWrite>("Write", {"p0", "p1"}).signature({{"p0", "", c}, {"p1", "Integer"}}, "Integer");
    MarkVirtual({k.methodOf<&StreamSeek>("Seek", {"p0", "p1"})});
    k.methodOf<&StreamReadBuffer>("ReadBuffer").signature({{"p0", "", pmVar}, {"p1", "Integer"}});
    k.methodOf<&StreamWriteBuffer>("WriteBuffer").signature({{"p0", "", c}, {"p1", "Integer"}});
    k.method<&TStream::CopyFrom>("CopyFrom", {"p0", "p1"});
    k.methodOf<&StreamReadComponent>("ReadComponent", {"p0"});
    k.methodOf<&StreamReadComponentRes>("ReadComponentRes", {"p0"});
    k.methodOf<&StreamWriteComponent>("WriteComponent", {"p0"});
    k.methodOf<&StreamWriteComponentRes>("WriteComponentRes", {"p0", "p1"});
    k.methodOf<&StreamWriteDescendent>("WriteDescendent", {"p0", "p1"});
    k.methodOf<&StreamWriteDescendentRes>("WriteDescendentRes", {"p0", "p1", "p2"});
    k.methodOf<&StreamWriteResourceHeader>("WriteResourceHeader", {"p0", "p1"});
    k.methodOf<&StreamFixupResourceHeader>("FixupResourceHeader", {"p0"});
    k.methodOf<&StreamReadResHeader>("ReadResHeader");
    // Position and Size go through the Int64 helpers above, so positions beyond the Integer range
    // work, unlike in Seek, which takes an Integer offset.
    PropThrough<TStream, &StreamPosition, &SetStreamPosition>("Position");
    PropThrough<TStream, &StreamSize, &SetStreamSize>("Size");
  }
  {
    auto k = u.cls<TStreamAdapter>();
    // Goes through MakeStreamAdapter, which makes the adapter that watches its stream.
    CtorThrough<TStreamAdapter, &MakeStreamAdapter>("Create", {"p0", "p1"});
    k.methodOf<&AdapterRead>("Read", {"p0", "p1", "p2"})
        .signature({{"p0", "", pmVar}, {"p1", "Integer"}, {"p2", "Integer", pmVar}}, "HResult")
        .conv(ccStdcall);
    k.methodOf<&AdapterWrite>("Write", {"p0", "p1", "p2"})
        .signature({{"p0", "", c}, {"p1", "Integer"}, {"p2", "Integer", pmVar}}, "HResult")
        .conv(ccStdcall);
    k.methodOf<&AdapterSeek>("Seek", {"p0", "p1", "p2"}).conv(ccStdcall);
    k.methodOf<&AdapterSetSize>("SetSize", {"p0"}).conv(ccStdcall);
    k.methodOf<&AdapterCommit>("Commit", {"p0"}).conv(ccStdcall);
    k.methodOf<&AdapterRevert>("Revert").conv(ccStdcall);
    k.methodOf<&AdapterLockRegion>("LockRegion", {"p0", "p1", "p2"}).conv(ccStdcall);
    k.methodOf<&AdapterUnlockRegion>("UnlockRegion", {"p0", "p1", "p2"}).conv(ccStdcall);
    k.prop<&TStreamAdapter::Stream>("Stream");
    // The value travels as an Integer under the enumeration's type name.
    PropThrough<TStreamAdapter, &AdapterOwnership, &SetAdapterOwnership>("StreamOwnership", "TStreamOwnership");
  }
  {
    auto k = u.cls<TStringList>();
    MarkVirtual({QB_METHOD(k, Changed), QB_METHOD(k, Changing),
                 k.method<&TStringList::InsertItem>("InsertItem", {"p0", "p1", "p2"}),
                 k.method<&TStringList::Find>("Find", {"p0", "p1"}), QB_METHOD(k, Sort)});
    k.prop<&TStringList::Duplicates, &TStringList::SetDuplicates>("Duplicates");
    k.prop<&TStringList::Sorted, &TStringList::SetSorted>("Sorted");
    k.prop<&TStringList::CaseSensitive, &TStringList::SetCaseSensitive>("CaseSensitive");
  }
  {
    auto k = u.cls<TStringStream>();
    k.ctor<AnsiString>("Create", {"p0"});
    k.method<&TStringStream::ReadString>("ReadString", {"p0"});
    k.method<&TStringStream::WriteString>("WriteString", {"p0"});
    k.prop<&TStringStream::DataString>("DataString");
  }
  {
    auto k = u.cls<TStrings>();
    MarkVirtual(
        {k.method<&TStrings::Get>("Get", {"p0"}), QB_METHOD(k, GetCapacity), QB_METHOD(k, GetCount),
         k.method<&TStrings::GetObject>("GetObject", {"p0"}), QB_METHOD(k, GetTextStr),
         k.method<&TStrings::Put>("Put", {"p0", "p1"}), k.method<&TStrings::PutObject>("PutObject", {"p0", "p1"}),
         k.method<&TStrings::SetCapacity>("SetCapacity", {"p0"}), k.method<&TStrings::SetTextStr>("SetTextStr", {"p0"}),
         k.method<&TStrings::SetUpdateState>("SetUpdateState", {"p0"}),
         k.method<&TStrings::CompareStrings>("CompareStrings", {"p0", "p1"}), k.method<&TStrings::Add>("Add", {"p0"}),
         k.method<&TStrings::AddObject>("AddObject", {"p0", "p1"})});
    k.method<&TStrings::Append>("Append", {"p0"});
    MarkVirtual({k.method<&TStrings::AddStrings>("AddStrings", {"p0"})});
    QB_METHOD(k, BeginUpdate);
    MarkVirtual({QB_METHOD(k, Clear), k.method<&TStrings::Delete>("Delete", {"p0"})});
    QB_METHOD(k, EndUpdate);
    k.method<&TStrings::Equals>("Equals", {"p0"});
    MarkVirtual({k.method<&TStrings::Exchange>("Exchange", {"p0", "p1"})});
    k.methodOf<&StringsEnumerator>("GetEnumerator").signature({}, "TStringsEnumerator");
    // The helper returns a string; only the type name shown to scripts is PAnsiChar.
    MarkVirtual({k.methodOf<&StringsGetText>("GetText").signature({}, "PAnsiChar"),
                 k.method<&TStrings::IndexOf>("IndexOf", {"p0"}),
                 k.method<&TStrings::IndexOfName>("IndexOfName", {"p0"}),
                 k.method<&TStrings::IndexOfObject>("IndexOfObject", {"p0"}),
                 k.method<&TStrings::Insert>("Insert", {"p0", "p1"}),
                 k.method<&TStrings::InsertObject>("InsertObject", {"p0", "p1", "p2"}),
                 k.methodOf<&LoadStringsFromFile>("LoadFromFile", {"p0"}),
                 k.method<&TStrings::LoadFromStream>("LoadFromStream", {"p0"}),
                 k.method<&TStrings::Move>("Move", {"p0", "p1"}), k.methodOf<&SaveStringsToFile>("SaveToFile", {"p0"}),
                 k.method<&TStrings::SaveToStream>("SaveToStream", {"p0"})});
    k.prop<&TStrings::Capacity, &TStrings::SetCapacity>("Capacity");
    k.prop<&TStrings::CommaText, &TStrings::SetCommaText>("CommaText");
    k.prop<&TStrings::Count>("Count");
    // One pair of templates serves the three character properties Delimiter, QuoteChar and
    // NameValueSeparator.
    PropThrough<TStrings, &StringsChar<&TStrings::Delimiter>, &SetStringsChar<&TStrings::SetDelimiter>>("Delimiter",
                                                                                                        "Char");
    k.prop<&TStrings::DelimitedText, &TStrings::SetDelimitedText>("DelimitedText");
    PropThrough<TStrings, &StringsLineBreak, &SetStringsLineBreak>("LineBreak");
    k.indexed<&TStrings::Names>("Names", {"p0"});
    k.indexed<&TStrings::Objects, &TStrings::SetObjects>("Objects", {"p0"});
    PropThrough<TStrings, &StringsChar<&TStrings::QuoteChar>, &SetStringsChar<&TStrings::SetQuoteChar>>("QuoteChar",
                                                                                                        "Char");
    k.indexed<&TStrings::Values, &TStrings::SetValues>("Values", {"p0"});
    k.indexed<&TStrings::ValueFromIndex, &TStrings::SetValueFromIndex>("ValueFromIndex", {"p0"});
    PropThrough<TStrings, &StringsChar<&TStrings::NameValueSeparator>,
                &SetStringsChar<&TStrings::SetNameValueSeparator>>("NameValueSeparator", "Char");
    k.prop<&TStrings::StrictDelimiter, &TStrings::SetStrictDelimiter>("StrictDelimiter");
    k.indexed<&TStrings::Strings, &TStrings::SetStrings>("Strings", {"p0"}).isDefault();
    k.prop<&TStrings::Text, &TStrings::SetText>("Text");
  }
  {
    auto k = u.cls<TStringsEnumerator>();
    k.ctor<TStrings*>("Create", {"p0"});
    QB_METHOD(k, GetCurrent);
    QB_METHOD(k, MoveNext);
    k.prop<&TStringsEnumerator::Current>("Current");
  }
  // The thread members are registered from their own file, at this place among the classes.
  terrova::imports::RegisterClassesThread(u);
  {
    auto k = u.cls<TThreadList>();
    k.ctor<>("Create");
    k.method<&TThreadList::Add>("Add", {"p0"});
    QB_METHOD(k, Clear);
    QB_METHOD(k, LockList);
    k.method<&TThreadList::Remove>("Remove", {"p0"});
    QB_METHOD(k, UnlockList);
    k.prop<&TThreadList::Duplicates, &TThreadList::Duplicates>("Duplicates");
  }
  {
    auto k = u.cls<TWriter>();
    k.method<&TWriter::WriteData>("WriteData", {"p0"});
    k.methodOf<&WriterFindMethodName>("FindMethodName").signature({{"p0", "TMethod", c}}, "string");
    k.methodOf<&WriterWrite>("Write", {"p0", "p1"}).signature({{"p0", "", c}, {"p1", "Integer"}});
    QB_METHOD(k, WriteBoolean);
    k.method<&TWriter::WriteCollection>("WriteCollection", {"p0"});
    k.method<&TWriter::WriteComponent>("WriteComponent", {"p0"});
    k.methodOf<&WriterWriteChar>("WriteChar").signature({{"p0", "Char"}});
    k.methodOf<&WriterWriteWideChar>("WriteWideChar").signature({{"p0", "WideChar"}});
    k.method<&TWriter::WriteDescendent>("WriteDescendent", {"p0", "p1"});
    k.methodOf<&WriterWriteFloat>("WriteFloat", {"p0"});
    k.method<&TWriter::WriteSingle>("WriteSingle", {"p0"});
    k.method<&TWriter::WriteDouble>("WriteDouble", {"p0"});
    k.method<&TWriter::WriteCurrency>("WriteCurrency", {"p0"});
    k.method<&TWriter::WriteDate>("WriteDate", {"p0"});
    k.method<&TWriter::WriteIdent>("WriteIdent", {"p0"});
    k.method<&TWriter::WriteInteger>("WriteInteger", {"p0"});
    QB_METHOD(k, WriteListBegin);
    QB_METHOD(k, WriteListEnd);
    k.method<&TWriter::WriteRootComponent>("WriteRootComponent", {"p0"});
    QB_METHOD(k, WriteSignature);
    k.method<&TWriter::WriteStr>("WriteStr", {"p0"});
    k.method<&TWriter::WriteString>("WriteString", {"p0"});
    k.method<&TWriter::WriteWideString>("WriteWideString", {"p0"});
    k.method<&TWriter::WriteVariant>("WriteVariant", {"p0"});
    PropThrough<TWriter, &WriterPosition, &SetWriterPosition>("Position");
    k.prop<&TWriter::RootAncestor, &TWriter::RootAncestor>("RootAncestor");
    k.prop<&TWriter::UseQualifiedNames, &TWriter::UseQualifiedNames>("UseQualifiedNames");
  }

  // Event types, alphabetically.
  namespace ev = classes_events;
  u.event<ev::TFindAncestorEvent>("TFindAncestorEvent", {"Writer", "Component", "Name", "Ancestor", "RootAncestor"});
  u.event<ev::TFindComponentInstanceEvent>("TFindComponentInstanceEvent", {"Reader", "Name", "Instance"});
  u.event<ev::TFindMethodEvent>("TFindMethodEvent", {"Reader", "MethodName", "Address", "Error"});
  {
    // TGetChildProc (Child: TComponent) has TReadComponentsProc's shape, one C++
    // delegate type: it stands under a key of its own, and properties of that
    // shape link through the adapter TReadComponentsProc registers.
    struct TGetChildProcKey {};
    auto* e = new TEventInfo();
    e->Name = "TGetChildProc";
    // A local type used only as a key, so that this entry and TReadComponentsProc do not claim the
    // same one.
    e->Type = &typeid(TGetChildProcKey);
    // The method info is built from a function pointer type with the same single parameter, as
    // u.event is not used here.
    e->Method = bind::detail::NewMethod<void (*)(TComponent*)>(mbMethod, {"Child"});
    RegisterEvent(e);
  }
  u.event<ev::TGetLookupInfoEvent>("TGetLookupInfoEvent", {"Ancestor", "Root", "LookupRoot", "RootAncestor"});
  u.event<ev::TGetModuleProc>("TGetModuleProc", {"FileName", "UnitName", "FormName", "DesignClass", "CoClasses"});
  u.event<ev::TGetStrProc>("TGetStrProc", {"S"});
  u.event<TNotifyEvent>("TNotifyEvent", {"Sender"});
  u.event<ev::TParserErrorEvent>("TParserErrorEvent", {"Sender", "Message", "Handled"});
  u.event<ev::TReadComponentsProc>("TReadComponentsProc", {"Component"});
  u.event<TReader::TReaderError>("TReaderError", {"Reader", "Message", "Handled"});
  u.event<TReaderProc>("TReaderProc", {"Reader"});
  u.event<TReader::TReferenceNameEvent>("TReferenceNameEvent", {"Reader", "Name"});
  u.event<TReader::TSetNameEvent>("TSetNameEvent", {"Reader", "Component", "Name"});
  u.event<TStreamProc>("TStreamProc", {"Stream"});
  u.event<TThreadMethod>("TThreadMethod", {});
  u.event<TWriterProc>("TWriterProc", {"Writer"});

  // The class table.
  u.classes({EBitsError::StaticClass(),
             EClassNotFound::StaticClass(),
             EComponentError::StaticClass(),
             EFCreateError::StaticClass(),
             EFilerError::StaticClass(),
             EFileStreamError::StaticClass(),
             EFOpenError::StaticClass(),
             EInvalidImage::StaticClass(),
             EInvalidOperation::StaticClass(),
             EListError::StaticClass(),
             EMethodNotFound::StaticClass(),
             EOutOfResources::StaticClass(),
             EParserError::StaticClass(),
             EReadError::StaticClass(),
             EResNotFound::StaticClass(),
             EStreamError::StaticClass(),
             EStringListError::StaticClass(),
             EThread::StaticClass(),
             EWriteError::StaticClass(),
             TBasicAction::StaticClass(),
             TBasicActionLink::StaticClass(),
             TBits::StaticClass(),
             TClassFinder::StaticClass(),
             TCollection::StaticClass(),
             TCollectionEnumerator::StaticClass(),
             TCollectionItem::StaticClass(),
             TComponent::StaticClass(),
             TComponentEnumerator::StaticClass(),
             TCustomMemoryStream::StaticClass(),
             TDataModule::StaticClass(),
             TFiler::StaticClass(),
             TFileStream::StaticClass(),
             THandleStream::StaticClass(),
             TInterfacedPersistent::StaticClass(),
             TInterfaceList::StaticClass(),
             TInterfaceListEnumerator::StaticClass(),
             TList::StaticClass(),
             TListEnumerator::StaticClass(),
             TMemoryStream::StaticClass(),
             TOwnedCollection::StaticClass(),
             TParser::StaticClass(),
             TPersistent::StaticClass(),
             TReader::StaticClass(),
             TRecall::StaticClass(),
             TResourceStream::StaticClass(),
             TStream::StaticClass(),
             TStreamAdapter::StaticClass(),
             TStringList::StaticClass(),
             TStrings::StaticClass(),
             TStringsEnumerator::StaticClass(),
             TStringStream::StaticClass(),
             TThread::StaticClass(),
             TThreadList::StaticClass(),
             TWriter::StaticClass()});

  // Constants.
  auto ord = [](const char* name, Int64 v) { RegisterConst(name, terrova::imports::OrdinalValue(v)); };
  ord("MaxListSize", 134217727);
  // Both spellings of the seek origins are registered; StreamSeek accepts no number above
  // soFromEnd.
  ord("soFromBeginning", soFromBeginning);
  ord("soFromCurrent", soFromCurrent);
  ord("soFromEnd", soFromEnd);
  ord("soBeginning", soBeginning);
  ord("soCurrent", soCurrent);
  ord("soEnd", soEnd);
  ord("fmCreate", fmCreate);
  const char* const tokens[] = {"toEOF", "toSymbol", "toString", "toInteger", "toFloat", "toWString"};
  // Tokens reach scripts as one-character strings, so these constants are strings too: toEOF is
  // the character 0, toSymbol the character 1, up to toWString with 5. A test such as Token =
  // toSymbol then compares like with like.
  for (char i = 0; i < 6; ++i) RegisterConst(tokens[size_t(i)], Variant(AnsiString(1, i)));
  ord("scShift", 0x2000);
  ord("scCtrl", 0x4000);
  ord("scAlt", 0x8000);
  ord("scNone", 0);
  // Members of enumerations and sets, by ordinal.
  const std::initializer_list<const char*> members[] = {
      {"taLeftJustify", "taRightJustify", "taCenter"},
      {"bdLeftToRight", "bdRightToLeft", "bdRightToLeftNoAlign", "bdRightToLeftReadingOnly"},
      {"taAlignTop", "taAlignBottom", "taVerticalCenter"},
      {"ssShift", "ssAlt", "ssCtrl", "ssLeft", "ssRight", "ssMiddle", "ssDouble"},
      {"htKeyword", "htContext"},
      {"dupIgnore", "dupAccept", "dupError"},
      {"lnAdded", "lnExtracted", "lnDeleted"},
      {"laCopy", "laAnd", "laOr", "laXor", "laSrcUnique", "laDestUnique"},
      {"cnAdded", "cnExtracting", "cnDeleting"},
      {"sdDelimiter", "sdQuoteChar", "sdNameValueSeparator", "sdLineBreak", "sdStrictDelimiter"},
      {"soReference", "soOwned"},
      {"vaNull",     "vaList", "vaInt8",    "vaInt16", "vaInt32",      "vaExtended", "vaString",     "vaIdent",
       "vaFalse",    "vaTrue", "vaBinary",  "vaSet",   "vaLString",    "vaNil",      "vaCollection", "vaSingle",
       "vaCurrency", "vaDate", "vaWString", "vaInt64", "vaUTF8String", "vaDouble"},
      {"ffInherited", "ffChildPos", "ffInline"},
      {"tpIdle", "tpLowest", "tpLower", "tpNormal", "tpHigher", "tpHighest", "tpTimeCritical"},
      {"opInsert", "opRemove"},
      {"csLoading", "csReading", "csWriting", "csDestroying", "csDesigning", "csAncestor", "csUpdating", "csFixups",
       "csFreeNotification", "csInline", "csDesignInstance"},
      {"csInheritable", "csCheckPropAvail", "csSubComponent", "csTransient"},
      {"axrComponentOnly", "axrIncludeDescendants"},
      {"sofUnknown", "sofBinary", "sofText"},
  };
  // A name's place in its list is its value: taCenter is 2 and vaDouble is 21. The lists are not
  // checked against the C++ enumerations, so a name put in or moved shifts the values of those
  // after it.
  for (const auto& list : members) {
    Integer i = 0;
    for (const char* name : list) ord(name, i++);
  }

  // The variable.
  u.var<&terrova::CurrentGroup>("CurrentGroup");
}
