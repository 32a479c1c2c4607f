/*
 * Lookups and list arithmetic over data that callers pass in: identifier maps, component trees,
 * owner chains and pointer lists. The functions share no state and can be called in any order. Map
 * lookups scan from the front, so the first matching entry wins when a name or value occurs twice.
 */
#include "ClassesRecords.h"

#include <algorithm>

#include "ClassesFiler.h"

Integer terrova::CurrentGroup = -1;

bool IdentToInt(const AnsiString& ident, Integer& value, std::span<const TIdentMapEntry> map) {
  for (const TIdentMapEntry& e : map)
    if (SameText(e.Name, ident)) {
      value = e.Value;
      return true;
    }
  return false;
}

bool IntToIdent(Integer value, AnsiString& ident, std::span<const TIdentMapEntry> map) {
  for (const TIdentMapEntry& e : map)
    if (e.Value == value) {
      ident = e.Name;
      return true;
    }
  return false;
}

TComponent* FindNestedComponent(TComponent* root, const AnsiString& namePath) {
  TComponent* c = root;
  size_t from = 0;
  // The `<=` admits one more round after a trailing dot, so "Panel1." (size 7, from 7) yields an
  // empty name and nullptr. "Panel1.Button2" ends with from at 15, past its size of 14. An empty
  // path gives nullptr, not root.
  while (c && from <= namePath.size()) {
    size_t dot = namePath.find('.', from);
    if (dot == AnsiString::npos) dot = namePath.size();
    const AnsiString name = namePath.substr(from, dot - from);
    if (name.empty()) return nullptr;
    c = c->FindComponent(name);
    from = dot + 1;
  }
  return c;
}

TPersistent* GetUltimateOwner(TCollection* collection) {
  TPersistent* o = collection;
  // A chain of owners is finite (each owns the next); the bound guards a cycle.
  for (int i = 0; o && i < 1 << 16; ++i) {
    if (!o->InheritsFrom(TCollection::StaticClass()) && !o->InheritsFrom(TCollectionItem::StaticClass())) return o;
    o = o->GetOwner();
  }
  return nullptr;
}

TPersistent* GetUltimateOwner(TCollectionItem* item) { return item ? GetUltimateOwner(item->Collection()) : nullptr; }

bool AncestorIsValid(TPersistent* ancestor, TComponent* root, TComponent* rootAncestor) {
  return ancestor && rootAncestor && root && root->InheritsFrom(rootAncestor->ClassType());
}

bool IsUniqueGlobalComponentName(const AnsiString& name) { return FindGlobalComponent(name) == nullptr; }

void AssignList(TList* dest, TList* listA, TListAssignOp op, TList* listB) {
  if (!dest || !listA) return;
  // The lists are copied before dest is cleared, which is what lets dest also be listA or listB.
  auto items = [](TList* l) { return std::vector<Pointer>(l->List(), l->List() + l->Count()); };
  std::vector<Pointer> have = items(dest), source = items(listA);
  // With listB given, listA takes the place of dest's items and dest's old contents play no part
  // in the result.
  if (listB) {
    have = source;
    source = items(listB);
  }
  auto in = [](const std::vector<Pointer>& v, Pointer p) { return std::find(v.begin(), v.end(), p) != v.end(); };
  std::vector<Pointer> out;
  switch (op) {
    case laCopy: out = source; break;
    case laAnd:
      for (Pointer p : have)
        if (in(source, p)) out.push_back(p);
      break;
    case laOr:
      // Items are tested against the original lists, not against out, so repeats within one list
      // survive: {1, 2} or {2, 3, 3} gives {1, 2, 3, 3}.
      out = have;
      for (Pointer p : source)
        if (!in(have, p)) out.push_back(p);
      break;
    case laXor:
      for (Pointer p : have)
        if (!in(source, p)) out.push_back(p);
      for (Pointer p : source)
        if (!in(have, p)) out.push_back(p);
      break;
    case laSrcUnique:
      for (Pointer p : source)
        if (!in(have, p)) out.push_back(p);
      break;
    case laDestUnique:
      for (Pointer p : have)
        if (!in(source, p)) out.push_back(p);
      break;
  }
  dest->Clear();
  // Reserves room once for the adds and keeps any larger capacity dest still has after Clear.
  dest->SetCapacity(std::max(dest->Capacity(), Integer(out.size())));
  for (Pointer p : out) dest->Add(p);
}
