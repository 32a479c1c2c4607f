// Classes: the unit's small records and the routines over them: identifier
// maps, point tests, nested component names and the owners of collection items.
#pragma once

#include <span>

#include "ClassesComponents.h"
#include "ClassesLists.h"
#include "ClassesThreads.h"
#include "Types.h"

// One identifier of an integer value (colours, cursors ...).
struct TIdentMapEntry {
  Integer Value = 0;
  AnsiString Name;
};
// Looks up an identifier (ignoring case) or a value in a map; true and the
// other half set when found, else the output is left as it was.
bool IdentToInt(const AnsiString& ident, Integer& value, std::span<const TIdentMapEntry> map);
bool IntToIdent(Integer value, AnsiString& ident, std::span<const TIdentMapEntry> map);

// A string list's item as the platform lays it out.
struct TStringItem {
  AnsiString FString;
  TObject* FObject = nullptr;
};

// What a thread hands to the main thread to run there.
struct TSynchronizeRecord {
  TObject* FThread = nullptr;
  TThreadMethod FMethod;
  TObject* FSynchronizeException = nullptr;
};

inline bool PointsEqual(const TPoint& a, const TPoint& b) { return a.X == b.X && a.Y == b.Y; }
// The point (-1, -1) that marks "no point".
inline bool InvalidPoint(Integer x, Integer y) { return x == -1 && y == -1; }
inline bool InvalidPoint(const TPoint& p) { return InvalidPoint(p.X, p.Y); }

// The component a dotted path of names ("Panel1.Button2") reaches from root
// through owned components; nullptr when a name on the way is missing.
TComponent* FindNestedComponent(TComponent* root, const AnsiString& namePath);
// The first owner up the chain of a collection item that is no collection
// (nor collection item); nullptr for none.
TPersistent* GetUltimateOwner(TCollectionItem* item);
TPersistent* GetUltimateOwner(TCollection* collection);
// Whether an ancestor may stand for a component of root: both ancestors are
// given and root is of the root ancestor's class.
bool AncestorIsValid(TPersistent* ancestor, TComponent* root, TComponent* rootAncestor);
// True when no global root of that name exists.
bool IsUniqueGlobalComponentName(const AnsiString& name);

namespace terrova {
// The current class group of the streaming system; -1 until set.
extern Integer CurrentGroup;
}  // namespace terrova

// How TList assignment combines lists.
enum TListAssignOp { laCopy, laAnd, laOr, laXor, laSrcUnique, laDestUnique };
// dest becomes listA combined by op with listB, or, without listB, dest
// combined with listA: laCopy the source, laAnd the items in both, laOr
// dest's items then the source's new ones, laXor the items in one only,
// laSrcUnique the source's items that dest lacks, laDestUnique dest's items
// that the source lacks. Any list may be dest itself.
void AssignList(TList* dest, TList* listA, TListAssignOp op = laCopy, TList* listB = nullptr);
