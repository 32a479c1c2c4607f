/*
 * Owns a set of components, gives them names that do not clash and streams them as one binary
 * property, xVcls. Loading takes two reads of the same data, told apart by fLoadStage: the first
 * creates the components, the second reads into them again with references resolved, since by then
 * they can be found by name.
 */
#include "STVclsLibraryStore.h"

#include "DataAccessStandIns.h"
#include "ScopeGuard.h"

TR_CLASS_IMPL(TVclsLibraryStore) {}

namespace {
// The fewest bytes one component stream takes: signature, class, name, two list ends.
constexpr Int64 kLeastComponentBytes = 4 + 2 + 1 + 1 + 1;
}  // namespace

TVclsLibraryStore::~TVclsLibraryStore() { Clear(); }

void TVclsLibraryStore::Clear() {
  DestroyComponents();
  fLoadStage = 0;
}

// A nameless TTable drops the T of its class and becomes Table1, or Table2 if that is taken. A
// component already named Table keeps the name if it is free and otherwise tries Table1.
void TVclsLibraryStore::VclSetName(TComponent* component) {
  if (!component) return;
  // Counter 0 stands for the name itself, without a number.
  AnsiString base = component->Name();
  Integer counter = 0;
  if (base.empty()) {
    AnsiString cls = component->ClassName();
    base = cls.size() > 1 ? cls.substr(1, cls.size() - 1) : cls;
    counter = 1;
  }
  auto candidate = [&] { return counter == 0 ? base : base + IntToStr(counter); };
  std::vector<TComponent*> scopes{this};
  if (Owner()) {
    scopes.push_back(Owner());
    if (Owner()->Owner()) scopes.push_back(Owner()->Owner());
  }
  auto taken = [&](TComponent* scope) {
    TComponent* other = scope->FindComponent(candidate());
    // The component's own present entry in a scope is no clash.
    return other && other != component;
  };
  // Until the name is free in every scope at once.
  for (bool changed = true; changed;) {
    changed = false;
    // A number raised for one scope may clash in an earlier one. With Table1 in the store and
    // Table in the owner, a new Table moves to Table1 for the owner, then to Table2 for the store,
    // and a last pass finds no change.
    for (TComponent* scope : scopes)
      while (taken(scope)) {
        ++counter;
        changed = true;
      }
  }
  component->SetName(candidate());
}

void TVclsLibraryStore::VclAdd(TComponent* component) {
  if (!component || component->Owner() == this) return;
  if (component->Owner()) component->Owner()->RemoveComponent(component);
  // Named between leaving the old owner and joining the store, so it arrives with a free name.
  VclSetName(component);
  InsertComponent(component);
}

void TVclsLibraryStore::VclDelete(TComponent* component) {
  // Components of another owner are left alone.
  if (component && component->Owner() == this) component->Free();
}

TComponent* TVclsLibraryStore::Lookup(const AnsiString& name) {
  size_t dot = name.rfind('.');
  // Just the part after the last dot counts: "Form1.Table1" is looked up as "Table1", in the
  // store, then its owner, then globally.
  AnsiString n = dot == AnsiString::npos ? name : name.substr(dot + 1);
  TComponent* c = FindComponent(n);
  if (!c && Owner()) c = Owner()->FindComponent(n);
  if (!c) c = FindGlobalComponent(n);
  return c;
}

void TVclsLibraryStore::FindComponentInstance(TReader*, const AnsiString& name, TComponent*& instance) {
  if (TComponent* c = Lookup(name)) instance = c;
}

void TVclsLibraryStore::ReadVcls(TStream* s) {
  Integer count = 0;
  s->ReadBuffer(&count, 4);
  // Rejects a damaged count before anything is created: 5 components need at least 45 bytes. The
  // constant is Int64, so the product cannot overflow.
  if (count < 0 || count * kLeastComponentBytes > s->Remaining())
    throw EReadError(Format("xVcls: %d components cannot be in %d bytes", count, Integer(s->Remaining())));
  TReader reader(s, 4096);
  if (fLoadStage == 0) {
    DestroyComponents();
    for (Integer i = 0; i < count; ++i) {
      TComponent* c = terrova::ReadRootComponentKeeping(reader, nullptr);
      RemoveFixupReferences(c);  // references wait for the second stage
      // Frees the component if inserting it throws, as nobody owns it yet.
      terrova::TScopeGuard freeUnlisted([c] { c->Free(); });
      InsertComponent(c);
      freeUnlisted.Dismiss();
    }
    fLoadStage = 1;
  } else {
    reader.OnFindComponent = MakeMethod<&TVclsLibraryStore::FindComponentInstance>(this);
    // Matches by position, so the components must keep their order between the two reads.
    for (Integer i = 0; i < count; ++i) terrova::ReadRootComponentKeeping(reader, Components(i));
    for (Integer i = 0; i < ComponentCount(); ++i)
      if (auto* standIn = Cast<TDataAccessStandIn>(Components(i)))
        standIn->ResolveReferences([this](const AnsiString& name) { return Lookup(name); });
    fLoadStage = 0;
  }
}

void TVclsLibraryStore::WriteVcls(TStream* s) {
  Integer count = ComponentCount();
  s->WriteBuffer(&count, 4);
  TWriter writer(s, 4096);
  for (Integer i = 0; i < count; ++i) terrova::WriteRootComponentKeeping(writer, Components(i));
}

void TVclsLibraryStore::DefineProperties(TFiler* filer) {
  TComponent::DefineProperties(filer);
  filer->DefineBinaryProperty("xVcls", MakeMethod<&TVclsLibraryStore::ReadVcls>(this),
                              MakeMethod<&TVclsLibraryStore::WriteVcls>(this), ComponentCount() > 0);
}

void InitSTVclsLibraryStore() { RegisterClass(TVclsLibraryStore::StaticClass()); }
