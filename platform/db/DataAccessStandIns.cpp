/*
 * Keeps data-access components intact through a read and a write of their component stream without
 * giving them any behaviour. A table names the reference properties of each class, and these
 * become records that hold a target name and, once resolved, the component itself. Reading a root
 * first scans its bytes to find where values and children lie, then reads it for real while
 * collecting the names of unknown properties, whose bytes are stored with those of the children.
 * Writing emits the references and the stored values through DefineProperties and puts the child
 * bytes back before the final list end. ResolveReferences has to run after reading, since a read
 * leaves only names.
 */
#include "DataAccessStandIns.h"

#include <algorithm>
#include <cstdint>

#include "ClassesStreams.h"
#include "FilerSkip.h"
#include "ScopeGuard.h"

TR_CLASS_IMPL(TDataAccessStandIn) {}
#define TR_STAND_IN_IMPL(T) \
  TR_CLASS_IMPL(T) {}
namespace terrova::standin {
TR_DATA_ACCESS_STAND_INS(TR_STAND_IN_IMPL)
}  // namespace terrova::standin
#undef TR_STAND_IN_IMPL

namespace {

// One class and the names of its properties that refer to other components. Properties not listed
// here are kept as bytes instead.
struct TStandInKind {
  TClass Class;
  std::vector<const char*> References;
};

// The order of the rows is also the order DataAccessStandInClasses reports. The table is built on
// the first call.
const std::vector<TStandInKind>& Kinds() {
  static const std::vector<TStandInKind> kinds = {
      {TTable::StaticClass(), {"MasterSource"}},
      {TQuery::StaticClass(), {"DataSource", "UpdateObject"}},
      {TDatabase::StaticClass(), {}},
      {TStoredProc::StaticClass(), {}},
      {TSession::StaticClass(), {}},
      {TBatchMove::StaticClass(), {"Destination", "Source"}},
      {TNestedTable::StaticClass(), {}},
      {TUpdateSQL::StaticClass(), {}},
      {TDataSource::StaticClass(), {"DataSet"}},
      {TClientDataSet::StaticClass(), {"MasterSource", "RemoteServer"}},
      {TDataSetProvider::StaticClass(), {"DataSet"}},
      {TLocalConnection::StaticClass(), {}},
      {TDCOMConnection::StaticClass(), {}},
      {TSocketConnection::StaticClass(), {}},
      {TWebConnection::StaticClass(), {}},
      {TConnectionBroker::StaticClass(), {"Connection"}},
      {TSharedConnection::StaticClass(), {"ParentConnection"}},
      {TSimpleObjectBroker::StaticClass(), {}},
      {TSimpleDataSet::StaticClass(), {"Connection", "MasterSource"}},
      {TADODataSet::StaticClass(), {"Connection", "DataSource", "MasterSource"}},
      {TADOTable::StaticClass(), {"Connection", "MasterSource"}},
      {TADOQuery::StaticClass(), {"Connection", "DataSource"}},
      {TADOConnection::StaticClass(), {}},
      {TADOCommand::StaticClass(), {"Connection"}},
      {TADOStoredProc::StaticClass(), {"Connection", "DataSource"}},
      {TRDSConnection::StaticClass(), {}},
      {TOracleSession::StaticClass(), {}},
      {TOracleSessionPool::StaticClass(), {}},
      {TOracleLogon::StaticClass(), {"Session"}},
      {TOracleQuery::StaticClass(), {"Session"}},
      {TOraclePackage::StaticClass(), {"Session"}},
      {TOracleDataSet::StaticClass(), {"Master", "Session"}},
      {TOracleEvent::StaticClass(), {"Session"}},
      {TOracleQueue::StaticClass(), {"Session"}},
      {TOracleScript::StaticClass(), {"Session"}},
      {TOracleDirectPathLoader::StaticClass(), {"Session"}},
      {TOracleProvider::StaticClass(), {"DataSet"}},
      {TZConnection::StaticClass(), {}},
      {TZReadOnlyQuery::StaticClass(), {"Connection", "DataSource"}},
      {TZQuery::StaticClass(), {"Connection", "DataSource", "Sequence", "UpdateObject"}},
      {TZTable::StaticClass(), {"Connection", "MasterSource"}},
      {TZUpdateSQL::StaticClass(), {}},
      {TZStoredProc::StaticClass(), {"Connection"}},
      {TZSQLMetadata::StaticClass(), {"Connection"}},
      {TZSQLProcessor::StaticClass(), {"Connection"}},
      {TZSQLMonitor::StaticClass(), {}},
      {TZSequence::StaticClass(), {"Connection"}},
      {TEarthLayerDS::StaticClass(), {"Earth"}},
  };
  return kinds;
}

// The name under which the writer refers to c from lookupRoot (as the platform writes references).
AnsiString ReferenceText(TComponent* c, TComponent* lookupRoot) {
  // A component owned by the root is written by its bare name and the root itself as Owner. One
  // owned elsewhere gets its owner's name in front, such as Data1.Query1, provided both names are
  // set.
  if (c->Owner() == lookupRoot) return c->Name();
  if (c == lookupRoot) return "Owner";
  if (c->Owner() && !c->Owner()->Name().empty() && !c->Name().empty()) return c->Owner()->Name() + "." + c->Name();
  return c->Name();
}

}  // namespace

const std::vector<TClass>& DataAccessStandInClasses() {
  static const std::vector<TClass> classes = [] {
    std::vector<TClass> r;
    for (const auto& k : Kinds()) r.push_back(k.Class);
    return r;
  }();
  return classes;
}

// ---- references -------------------------------------------------------------------------------------
TDataAccessStandIn::~TDataAccessStandIn() = default;

// Waits for first use because ClassType() gives the final class only after construction. The class
// must match a row exactly, so a descendant gets no references. The records are allocated one by
// one, which keeps their addresses fixed for the method pointers that DefineProperties hands out.
std::vector<std::unique_ptr<TDataAccessStandIn::TRef>>& TDataAccessStandIn::Refs() {
  if (!fRefsBuilt) {
    // A separate flag, as an empty list is a valid result for classes without references.
    fRefsBuilt = true;
    for (const auto& k : Kinds())
      if (k.Class == ClassType())
        for (const char* name : k.References) {
          auto r = std::make_unique<TRef>();
          r->Owner = this;
          r->Prop = name;
          fRefs.push_back(std::move(r));
        }
  }
  return fRefs;
}

TDataAccessStandIn::TRef* TDataAccessStandIn::FindRef(const AnsiString& prop) {
  for (auto& r : Refs())
    if (SameText(r->Prop, prop)) return r.get();
  return nullptr;
}

std::vector<AnsiString> TDataAccessStandIn::ReferenceNames() {
  std::vector<AnsiString> names;
  for (auto& r : Refs()) names.push_back(r->Prop);
  return names;
}

TComponent* TDataAccessStandIn::Reference(const AnsiString& prop) {
  TRef* r = FindRef(prop);
  return r ? r->Component : nullptr;
}

AnsiString TDataAccessStandIn::ReferenceTarget(const AnsiString& prop) {
  TRef* r = FindRef(prop);
  return r ? r->Target : AnsiString();
}

// Changes only the component and leaves Target to the caller. Notification is asked for on the new
// component before it is given up on the old one.
void TDataAccessStandIn::Link(TRef& ref, TComponent* component) {
  if (ref.Component == component) return;
  TComponent* old = ref.Component;
  ref.Component = component;
  if (component) FreeNotification(component);
  // Two properties may point at the same component, for instance Source and Destination of one
  // TBatchMove. Notification ends only when the last of them lets go, or the other would keep a
  // dangling pointer.
  if (old && std::none_of(fRefs.begin(), fRefs.end(), [old](auto& r) { return r->Component == old; }))
    RemoveFreeNotification(old);
}

void TDataAccessStandIn::SetReference(const AnsiString& prop, TComponent* component) {
  TRef* r = FindRef(prop);
  // Unlike the getters, which answer null or an empty text for an unknown property, setting one
  // raises an error.
  if (!r) throw EPropertyError(Format("Property %s does not exist", prop));
  Link(*r, component);
  r->Target = component ? component->Name() : AnsiString();
}

void TDataAccessStandIn::ResolveReferences(const std::function<TComponent*(const AnsiString& name)>& find) {
  // A reference whose name is not found keeps both its name and its present component, so the call
  // can be repeated when more components exist.
  for (auto& r : Refs())
    if (!r->Target.empty())
      if (TComponent* c = find(r->Target)) Link(*r, c);
}

void TDataAccessStandIn::Notification(TComponent* AComponent, TOperation Operation) {
  TComponent::Notification(AComponent, Operation);
  if (Operation != opRemove) return;
  // Uses fRefs directly, since a list not yet built holds no links. The loop goes on after a match
  // because several references may share the component. Their names are cleared too, so a removed
  // component is not written again.
  for (auto& r : fRefs)
    if (r->Component == AComponent) {
      r->Component = nullptr;
      r->Target.clear();
    }
}

void TDataAccessStandIn::TRef::Read(TReader* reader) {
  if (reader->NextValue() == vaNil) {
    // Takes the nil marker out of the stream; left there, it would be read as the next property's
    // name.
    reader->ReadValue();
    Target.clear();
  } else {
    Target = reader->ReadIdent();
  }
  Owner->Link(*this, nullptr);  // resolved when the owner says so
}

void TDataAccessStandIn::TRef::Write(TWriter* writer) {
  // A linked component is written by its present name, so renaming it after the read is followed.
  // Target serves only unresolved references.
  writer->WriteIdent(Component ? ReferenceText(Component, writer->LookupRoot) : Target);
}

void TDataAccessStandIn::DefineProperties(TFiler* filer) {
  TComponent::DefineProperties(filer);
  for (auto& r : Refs())
    filer->DefineProperty(r->Prop, MakeMethod<&TRef::Read>(r.get()), MakeMethod<&TRef::Write>(r.get()),
                          r->Component || !r->Target.empty());
  // Kept values have no read method here, as ReadRootComponentKeeping collects them. They are
  // defined anew for each write, from records owned by fKept.
  for (auto& k : fKept) filer->DefineProperty(k->Name, {}, MakeMethod<&TKept::Write>(k.get()), true);
}

// ---- reading while keeping what a stand-in does not know ---------------------------------------------------
namespace terrova {
namespace {

// A read-only stream over bytes it does not own.
class TBytesView : public TCustomMemoryStream {
 public:
  // The const is cast away only to suit SetPointer, as Write throws. The bytes must outlive the
  // view.
  TBytesView(const void* p, Int64 size) { SetPointer(const_cast<void*>(p), size); }
  LongInt Write(const void*, LongInt) override { throw EStreamError("Stream write error"); }
};

struct TScannedProp {
  AnsiString Name;
  Int64 Begin, End;  // of the value, from the start of the component stream
};

struct TScan {
  AnsiString ClassName;
  std::vector<TScannedProp> Props;
  Int64 PropsEnd = 0;  // after the end of the property list
  Int64 End = 0;       // after the end of the children's list
};

// A trial read with a reader of its own, so the caller's reader does not move. It notes offsets
// counted from p and creates no component. On false the scan may be partly filled and must not be
// used.
bool ScanRoot(const char* p, Int64 size, TScan& scan) {
  try {
    TBytesView view(p, size);
    TReader r(&view, 4096);
    r.ReadSignature();
    uint8_t flags;
    Integer childPos;
    r.ReadPrefix(flags, childPos);
    scan.ClassName = r.ReadStr();
    // The component's name is read only to get past it.
    r.ReadStr();
    while (!r.EndOfList()) {
      AnsiString name = r.ReadStr();
      // Taken after the name and before the value, so the slice begins with the byte that tells
      // the value's kind.
      Int64 begin = r.Position();
      r.SkipValue();
      scan.Props.push_back({name, begin, r.Position()});
    }
    r.ReadListEnd();
    scan.PropsEnd = r.Position();
    while (!r.EndOfList()) SkipComponent(r);
    r.ReadListEnd();
    scan.End = r.Position();
    return true;
  } catch (const Exception&) {
    return false;  // the real read reports what is wrong
  }
}

// Takes the reader's errors for unknown properties of the root's own list.
struct TUnknownCollector {
  Int64 Limit;
  TReader::TReaderError Previous;
  std::vector<AnsiString> Names;
  // The name of an unknown property is available only inside the message text. "Property Foo does
  // not exist" has 27 characters, 9 before and 15 after the name, which leaves Foo. Marking it
  // handled lets the read go on. Other errors go to the reader's earlier handler, if there is one.
  void Error(TReader* reader, const AnsiString& message, bool& handled) {
    static const AnsiString head = "Property ", tail = " does not exist";
    // The strict size test keeps head and tail from overlapping and rules out an empty name.
    if (reader->Position() <= Limit && message.size() > head.size() + tail.size() &&
        message.compare(0, head.size(), head) == 0 &&
        message.compare(message.size() - tail.size(), tail.size(), tail) == 0) {
      Names.push_back(message.substr(head.size(), message.size() - head.size() - tail.size()));
      handled = true;
      return;
    }
    if (Previous) Previous(reader, message, handled);
  }
};

}  // namespace

TComponent* ReadRootComponentKeeping(TReader& reader, TComponent* root) {
  auto* mem = Cast<TCustomMemoryStream>(reader.Stream());
  // This and the next two early returns come before the reader has moved, so the ordinary read
  // starts from the same place.
  if (!mem) return reader.ReadRootComponent(root);
  Int64 start = reader.Position();
  const char* bytes = static_cast<const char*>(mem->Memory()) + start;
  TScan scan;
  if (!ScanRoot(bytes, mem->GetSize() - start, scan)) return reader.ReadRootComponent(root);
  // A root passed in decides the class; without one, the class named in the stream does.
  TClass cls = root ? root->ClassType() : GetClass(scan.ClassName);
  if (!cls || !cls->InheritsFrom(TDataAccessStandIn::StaticClass())) return reader.ReadRootComponent(root);

  // The component without its children, read with the reader's hooks; the
  // children stay bytes (their classes need not exist here).
  std::string own(bytes, size_t(scan.PropsEnd));
  // vaNull ends a list. Added after the property list, it stands for an empty list of children, so
  // the inner reader finds a complete component.
  own += char(vaNull);
  TBytesView view(own.data(), Int64(own.size()));
  TReader inner(&view, 4096);
  inner.OnFindMethod = reader.OnFindMethod;
  inner.OnFindComponentClass = reader.OnFindComponentClass;
  inner.OnSetName = reader.OnSetName;
  inner.OnReferenceName = reader.OnReferenceName;
  inner.OnFindComponent = reader.OnFindComponent;
  TUnknownCollector collector{scan.PropsEnd, reader.OnError, {}};
  inner.OnError = MakeMethod<&TUnknownCollector::Error>(&collector);
  auto* c = static_cast<TDataAccessStandIn*>(inner.ReadRootComponent(root));
  // The inner reader worked on a copy, so the outer one is moved past the whole component,
  // children included.
  reader.SetPosition(start + scan.End);

  auto isUnknown = [&](const AnsiString& path) {
    // Only the first part of a dotted path is compared: with A reported as unknown, both A.B and
    // A.C are kept under their full paths.
    AnsiString first = path.substr(0, path.find('.'));
    return std::any_of(collector.Names.begin(), collector.Names.end(),
                       [&](const AnsiString& n) { return SameText(n, first); });
  };
  std::vector<std::unique_ptr<TDataAccessStandIn::TKept>> kept;
  for (const auto& p : scan.Props)
    if (isUnknown(p.Name)) {
      auto k = std::make_unique<TDataAccessStandIn::TKept>();
      k->Name = p.Name;
      k->Value.assign(bytes + p.Begin, size_t(p.End - p.Begin));
      kept.push_back(std::move(k));
    }
  c->SetKept(std::move(kept));
  // The last byte before End closes the children's list and is left out, because the writer adds
  // its own. With PropsEnd 120 and End 181, 60 bytes are kept; without children End is 121 and
  // nothing is.
  c->SetKeptChildren(std::string(bytes + scan.PropsEnd, size_t(scan.End - 1 - scan.PropsEnd)));
  return c;
}

void SkipComponent(TReader& r, int depth) { SkipComponent(r, kMaxFilerNesting, depth); }

void WriteRootComponentKeeping(TWriter& writer, TComponent* root) {
  auto* standIn = Cast<TDataAccessStandIn>(root);
  // Without kept children the ordinary writer is enough, since kept properties go out through
  // DefineProperties.
  if (!standIn || standIn->KeptChildren().empty()) {
    writer.WriteRootComponent(root);
    return;
  }
  TMemoryStream own;
  {
    TWriter inner(&own, 4096);
    inner.OnFindMethodName = writer.OnFindMethodName;
    inner.WriteRootComponent(root);
    // Moves what the writer still buffers into the stream before its size and memory are used.
    inner.FlushBuffer();
  }
  // The kept children go before the end of the children's list.
  const std::string& children = standIn->KeptChildren();
  // Leaves off the last byte, the end of the children's list, so that the kept children fall
  // inside that list. Of 200 bytes 199 are written, then the children, then a new list end.
  writer.Write(own.Memory(), Integer(own.GetSize() - 1));
  writer.Write(children.data(), Integer(children.size()));
  writer.WriteListEnd();
}

}  // namespace terrova
