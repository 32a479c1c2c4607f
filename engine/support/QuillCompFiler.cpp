/*
 * Turns a stored form or data module, in text or binary form, into a live component whose event
 * properties can hold small method numbers in place of code addresses. CreateModule looks at the
 * stream to choose the kind of instance, then ReadComponent fills it, and FindMethod hands out a
 * number for an event name that the root's class does not publish. The names and numbers live in
 * MethodNames, which ReadComponent clears, so StoredMethodName answers for the latest read.
 * InstallMethodTable publishes those names on the component's class, and RestoreMethodTable must
 * follow to put the saved table back. The form side goes through a shared layer record, so data
 * modules can be made without it.
 */
#include "QuillCompFiler.h"

#include <atomic>
#include <cstring>

#include "ByteOrder.h"
#include "ClassesFiler.h"
#include "ScopeGuard.h"
#include "SysUtils.h"
#include "SysUtilsOS.h"

TR_CLASS_IMPL(TCompFiler) {}

namespace {
// Method numbers stand in for code addresses below this bound (the event
// linker never calls such a "method").
constexpr uintptr_t kMethodNumberLimit = 65536;

// Zero is an unassigned event and not a number, so the range is 1 to 65535.
bool IsNumberedMethod(const TMethod& m) {
  const auto code = reinterpret_cast<uintptr_t>(m.Code);
  return code != 0 && code < kMethodNumberLimit;
}

// The stream position of the call goes back when the scope ends.
struct TKeepPosition {
  TStream* Stream;
  Int64 Start;
  explicit TKeepPosition(TStream* s) : Stream(s), Start(s->Position()) {}
  ~TKeepPosition() { Stream->SetPosition(Start); }
  TKeepPosition(const TKeepPosition&) = delete;
  TKeepPosition& operator=(const TKeepPosition&) = delete;
};

// Nine bytes cover the longer keyword, "inherited". A shorter stream is compared on the bytes it
// gave. The position moves, so callers restore it themselves.
bool StartsWithText(TStream* stream) {
  char head[9] = {};
  const Integer got = stream->Read(head, sizeof(head));
  const std::string_view s(head, size_t(std::max<Integer>(got, 0)));
  return s.starts_with("object") || s.starts_with("inherited");
}

// The binary form of a text stream in memory, or the stream itself (from its position).
TStream* BinaryOf(TStream* stream, TMemoryStream& binary) {
  bool text;
  {
    TKeepPosition keep(stream);
    text = StartsWithText(stream);
  }
  if (!text) return stream;
  {
    TKeepPosition keep(stream);
    ObjectTextToBinary(stream, &binary);
  }
  binary.SetPosition(0);
  return &binary;
}

// Skips a resource header when the stream has one there.
void SkipResourceHeader(TStream* stream) {
  // A binary resource header starts with 0xFF. The byte is put back first because ReadResHeader
  // has to see the header from its start.
  uint8_t first = 0;
  const Int64 at = stream->Position();
  const bool header = stream->Read(&first, 1) == 1 && first == 0xFF;
  stream->SetPosition(at);
  if (header) ReadResHeader(stream);
}

// Counts nested or parallel reads: the step from 0 to 1 registers the finder and the step from 1
// to 0 removes it.
std::atomic<int> gFinderUsers{0};  // module reads with the global finder installed

// The signature and prefix of the root; answers its class name.
AnsiString ReadRootClass(TReader& reader) {
  reader.ReadSignature();
  uint8_t flags = 0;
  Integer childPos = 0;
  reader.ReadPrefix(flags, childPos);
  return reader.ReadStr();
}

// A data module's designer place and size, in the older and the newer form.
bool IsDesignPlaceProperty(const AnsiString& name) {
  for (const char* p : {"Left", "Top", "Width", "Height", "HorizontalOffset", "VerticalOffset"})
    if (SameText(name, p)) return true;
  return false;
}
}  // namespace

// ---- the filer ----------------------------------------------------------------------------

TCompFiler::TCompFiler() : MethodNames(std::make_unique<TStringList>()) {}

TCompFiler::~TCompFiler() = default;

// A name met again gets the number it already has, so several events can share one handler. The
// number is kept in the list's object slot, which therefore holds no object and must never be
// dereferenced or freed. The last number given is 65535; the next new name raises, since 65536
// would pass for a real address.
Integer TCompFiler::MethodIndex(const AnsiString& Name) {
  const Integer i = MethodNames->IndexOf(Name);
  if (i >= 0) return Integer(reinterpret_cast<intptr_t>(MethodNames->Objects(i)));
  if (uintptr_t(NextMethodIndex) >= kMethodNumberLimit) throw EReadError("Too many event methods in a form stream");
  const Integer n = NextMethodIndex++;
  MethodNames->AddObject(Name, reinterpret_cast<TObject*>(intptr_t(n)));
  return n;
}

// The reverse of MethodIndex, by a linear search. An unassigned event, a real code address or an
// unknown number gives an empty string.
AnsiString TCompFiler::StoredMethodName(const TMethod& Method) {
  if (!IsNumberedMethod(Method)) return AnsiString();
  const auto n = intptr_t(reinterpret_cast<uintptr_t>(Method.Code));
  for (Integer i = 0; i < MethodNames->Count(); ++i)
    if (reinterpret_cast<intptr_t>(MethodNames->Objects(i)) == n) return MethodNames->Strings(i);
  return AnsiString();
}

void TCompFiler::FindMethod(TReader*, const AnsiString& Name, TMethod& Method, bool& Error) {
  if (Method.Code) return;  // a published method of the root's class
  Method.Code = reinterpret_cast<void*>(uintptr_t(MethodIndex(Name)));
  // Clearing the error lets the read go on with the number as the method's code.
  Error = false;
}

void TCompFiler::ReadComponent(TStream* Stream, TComponent* Root, AnsiString& Name) {
  // Numbering starts at 1 because a code of 0 would read as an unassigned event.
  NextMethodIndex = 1;
  MethodNames->Clear();
  TMemoryStream binary;
  TStream* source = BinaryOf(Stream, binary);
  SkipResourceHeader(source);
  TReader reader(source, 4096);
  reader.Ancestor = Ancestor;
  reader.OnFindMethod = MakeMethod<&TCompFiler::FindMethod>(this);
  const Int64 start = reader.Position();
  RootClassName = ReadRootClass(reader);
  Name = reader.ReadStr();
  // The class name and the root name were read ahead just to report them; ReadRootComponent needs
  // the signature again, so the reader goes back to it.
  reader.SetPosition(start);
  reader.ReadRootComponent(Root);
}

TComponent* TCompFiler::CreateModule(TStream* Stream, TClass ModuleClass, bool Designing) {
  TComponent* instance = IsDataModuleStream(Stream) ? CreateDataModuleInstance(ModuleClass) : CreateFormInstance(ModuleClass);
  // Frees the half-read instance if anything below throws. The finder's guard is declared later,
  // so it runs first and the finder is gone before the instance is deleted.
  terrova::TScopeGuard freeOnFailure([instance] { delete instance; });
  if (Designing) SetDesigning(instance, true);
  // The finder stays while the outermost read that installed it runs.
  const bool lookup = LookupGlobals;
  if (lookup && gFinderUsers.fetch_add(1) == 0) RegisterFindGlobalComponentProc(&TCompFiler::FindGlobalComponent);
  terrova::TScopeGuard uninstall([lookup] {
    if (lookup && gFinderUsers.fetch_sub(1) == 1)
      UnRegisterFindGlobalComponentProc(&TCompFiler::FindGlobalComponent);
  });
  AnsiString name;
  ReadComponent(Stream, instance, name);
  // The root can come out of the read with a name other than the stored one; the stored name wins.
  if (!SameText(instance->Name(), name)) instance->SetName(name);
  freeOnFailure.Dismiss();
  return instance;
}

// Replacement table: UInt16 count; per new name UInt16 size (name length + 7),
// UInt32 its number, the name with a length byte; then the class's own
// entries, each UInt16 size (name length + 11), UInt64 code, the name.
void TCompFiler::InstallMethodTable(TComponent* Component, bool KeepClass) {
  // The table belongs to the class, so a swap shows in every instance of it until it is restored.
  // With KeepClass the stream is built but the class stays as it was. As an example of the sizes,
  // "Button1Click" has 12 characters: a new entry takes 2 + 4 + 1 + 12 = 19 bytes, a class entry 2
  // + 8 + 1 + 12 = 23.
  if (!Component) return;
  auto* cls = const_cast<TMetaClass*>(Component->ClassType());
  SavedMethodTable = cls->Methods;
  if (MethodNames->Count() == 0) return;
  MethodTableStream = std::make_unique<TMemoryStream>();
  TMemoryStream& s = *MethodTableStream;
  auto putName = [&](const AnsiString& n) {
    // The length must fit one byte, so a longer name is cut to 255 in the stream; the sizes below
    // use the same limit. The table for the class keeps the full name.
    const uint8_t len = uint8_t(std::min<size_t>(n.size(), 255));
    s.WriteBuffer(&len, 1);
    s.WriteBuffer(n.data(), len);
  };
  terrova::WriteLE<uint16_t>(s, uint16_t(MethodNames->Count() + Integer(SavedMethodTable.size())));
  std::vector<TPublishedMethod> table;
  for (Integer i = 0; i < MethodNames->Count(); ++i) {
    const AnsiString& n = MethodNames->Strings(i);
    const auto number = uint32_t(reinterpret_cast<intptr_t>(MethodNames->Objects(i)));
    terrova::WriteLE<uint16_t>(s, uint16_t(std::min<size_t>(n.size(), 255) + 7));
    terrova::WriteLE<uint32_t>(s, number);
    putName(n);
    table.push_back({n, reinterpret_cast<void*>(uintptr_t(number)), nullptr});
  }
  for (const TPublishedMethod& m : SavedMethodTable) {
    terrova::WriteLE<uint16_t>(s, uint16_t(std::min<size_t>(m.Name.size(), 255) + 11));
    terrova::WriteLE<uint64_t>(s, uint64_t(reinterpret_cast<uintptr_t>(m.Code)));
    putName(m.Name);
    table.push_back(m);
  }
  if (KeepClass) return;
  cls->Methods = std::move(table);
  fInstalledClass = cls;
}

void TCompFiler::RestoreMethodTable(TComponent* Component) {
  // Puts the table back only for a component of the very class that was changed; after KeepClass
  // or an empty name list there is nothing to undo.
  if (Component && fInstalledClass == Component->ClassType()) {
    const_cast<TMetaClass*>(fInstalledClass)->Methods = SavedMethodTable;
    fInstalledClass = nullptr;
  }
  MethodTableStream.reset();
}

// The application keeps no list of data modules: only forms are found.
TComponent* TCompFiler::FindGlobalComponent(const AnsiString& Name) {
  const TQuillFormLayer& layer = QuillFormLayer();
  return layer.FindForm && !Name.empty() ? layer.FindForm(Name) : nullptr;
}

// ---- the controls layer ---------------------------------------------------------------------

TQuillFormLayer& QuillFormLayer() {
  // Built on the first call, so start-up code can fill it in whatever the order of initialization.
  static TQuillFormLayer layer;
  return layer;
}

void RequireFormLayer() {
  if (!QuillFormLayer().FormClass) throw Exception("Script forms need the controls layer");
}

// ---- form streams -------------------------------------------------------------------------

bool IsTextFormStream(TStream* Stream) {
  TKeepPosition keep(Stream);
  return StartsWithText(Stream);
}

AnsiString GetFormClassName(TStream* Stream) {
  TKeepPosition keep(Stream);
  if (StartsWithText(Stream)) {
    // The text test has consumed the first bytes. From "object Form1: TForm1" the colon is at
    // index 12, and the text from index 14 is "TForm1"; a line without a colon gives an empty
    // name.
    Stream->SetPosition(keep.Start);
    AnsiString line;
    char c;
    while (line.size() < 4096 && Stream->Read(&c, 1) == 1 && c != '\r' && c != '\n') line += c;
    const size_t colon = line.find(':');
    return colon == AnsiString::npos || colon + 2 > line.size() ? AnsiString() : line.substr(colon + 2);
  }
  Stream->SetPosition(keep.Start);
  SkipResourceHeader(Stream);
  TReader reader(Stream, 4096);
  return ReadRootClass(reader);
}

bool IsDataModuleStream(TStream* Stream) {
  // Declared first, so it is destroyed last and sets the position after the reader is done with
  // the stream.
  TKeepPosition keep(Stream);
  TMemoryStream binary;
  TStream* source = BinaryOf(Stream, binary);
  SkipResourceHeader(source);
  TReader reader(source, 4096);
  ReadRootClass(reader);
  reader.ReadStr();  // name
  // Tells the kinds apart by the root's own properties: the first one a data module would not
  // store, such as "Caption", makes it a form. Each accepted value must be read with the matching
  // call, or the next name would be read from the wrong place. A root with no properties counts as
  // a data module.
  while (!reader.EndOfList()) {
    const AnsiString prop = reader.ReadStr();
    if (IsDesignPlaceProperty(prop))
      reader.ReadInteger();
    else if (SameText(prop, "OldCreateOrder"))
      reader.ReadBoolean();
    else if (prop.size() >= 2 && SameText(prop.substr(0, 2), "On"))
      reader.ReadIdent();
    else
      return false;
  }
  return true;
}

// ---- instances ------------------------------------------------------------------------------

namespace {
TComponent* CreateModuleOf(TClass cls, TClass base) {
  // A missing or unrelated class falls back to the base, so the result is always of the kind asked
  // for.
  if (!cls || !cls->InheritsFrom(base)) cls = base;
  return static_cast<TComponent*>(cls->CreateInstance(nullptr));
}
}  // namespace

TComponent* CreateDataModuleInstance(TClass Class) { return CreateModuleOf(Class, TDataModule::StaticClass()); }

TComponent* CreateFormInstance(TClass Class) {
  // Must come first: without the layer FormClass is nil, and CreateModuleOf would have no class to
  // fall back on.
  RequireFormLayer();
  const TQuillFormLayer& layer = QuillFormLayer();
  if (Class && !Class->InheritsFrom(layer.FormBase)) Class = nullptr;
  return CreateModuleOf(Class, layer.FormClass);
}

void SetDesigning(TComponent* Component, bool Value) {
  if (Component) Component->SetDesigning(Value, true);
}

void CallOnCreate(TComponent* Component) {
  if (!Component) return;
  PPropInfo p = GetPropInfo(Component, "OnCreate");
  if (!p || !p->PropType || p->PropType->Kind != tkMethod) return;
  const TMethod m = GetMethodProp(Component, p);
  // A numbered method has no code behind it, and calling it would jump to an invalid address.
  if (!m.Code || IsNumberedMethod(m)) return;
  try {
    TNotifyEvent::FromMethod(m)(Component);
  } catch (...) {
    const TQuillFormLayer& layer = QuillFormLayer();
    // The layer may take the exception by answering true; otherwise the original one goes on to
    // the caller.
    if (!layer.HandleException || !layer.HandleException(Component)) throw;
  }
}
