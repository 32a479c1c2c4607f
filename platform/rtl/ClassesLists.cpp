/*
 * Implements the pointer list, the abstract string list and its standard in-memory form. TList
 * reports items that come and go through Notify. TStrings builds text, name=value and delimited
 * access on a few primitives such as Get, Insert and Delete, which descendants supply; TStringList
 * stores strings with their objects and can keep them sorted. Changes to a string list are
 * bracketed by Changing and Changed, which stay silent between BeginUpdate and EndUpdate, so a
 * bulk change is reported once at its start and once at its end.
 */
#include "ClassesLists.h"

#include <string>
#include <tuple>
#include <utility>

#include "ClassesStreams.h"
#include "RtlConsts.h"
#include "ScopeGuard.h"
#include "SysUtilsOS.h"
#include "TypInfo.h"

namespace {
// Equals 134217727 items; the sum of two indexes, as the sorts compute it, stays inside Integer.
constexpr Integer kMaxListSize = 0x7FFFFFFF / 16;

AnsiString FormatData(const char* msg, Integer data) {
  return Format(msg, data);
}
}  // namespace

// ---- TList --------------------------------------------------------------------------
TR_CLASS_IMPL(TList) {}

TList::~TList() { Clear(); }

void TList::Error(const char* msg, Integer data) { throw EListError(FormatData(msg, data)); }

void TList::CheckIndex(Integer index) const {
  if (index < 0 || index >= Count()) Error(RtlConsts::SListIndexError, index);
}

// Small lists grow in small steps and large ones by a quarter: from 0 the capacity goes 4, 8, 12,
// 28, 44, 60, 76, 95.
void TList::Grow() {
  Integer delta = fCapacity > 64 ? fCapacity / 4 : fCapacity > 8 ? 16 : 4;
  SetCapacity(fCapacity + delta);
}

void TList::SetCapacity(Integer newCapacity) {
  // A capacity below Count is an error, so this call does not drop items.
  if (newCapacity < Count() || newCapacity > kMaxListSize) Error(RtlConsts::SListCapacityError, newCapacity);
  if (newCapacity == fCapacity) return;
  // std::vector::reserve does not shrink, so a smaller capacity needs a new vector that is swapped
  // in.
  if (newCapacity < Integer(fItems.capacity())) {
    std::vector<Pointer> v;
    v.reserve(size_t(newCapacity));
    v.assign(fItems.begin(), fItems.end());
    fItems.swap(v);
  } else {
    fItems.reserve(size_t(newCapacity));
  }
  // Kept apart from the vector's own capacity, which may be larger than what was asked for.
  fCapacity = newCapacity;
}

// New places are filled with nil and not notified. Shrinking goes through Delete from the end, so
// going from 5 to 2 removes items 4, 3 and 2 and reports those that are not nil.
void TList::SetCount(Integer newCount) {
  if (newCount < 0 || newCount > kMaxListSize) Error(RtlConsts::SListCountError, newCount);
  if (newCount > fCapacity) SetCapacity(newCount);
  if (newCount > Count()) {
    fItems.resize(size_t(newCount), nullptr);
  } else {
    for (Integer i = Count() - 1; i >= newCount; --i) Delete(i);
  }
}

Integer TList::Add(Pointer item) {
  Integer r = Count();
  if (r == fCapacity) Grow();
  fItems.push_back(item);
  if (item) Notify(item, lnAdded);
  return r;
}

void TList::Insert(Integer index, Pointer item) {
  // An index equal to Count is allowed and appends.
  if (index < 0 || index > Count()) Error(RtlConsts::SListIndexError, index);
  if (Count() == fCapacity) Grow();
  fItems.insert(fItems.begin() + index, item);
  if (item) Notify(item, lnAdded);
}

void TList::Delete(Integer index) {
  CheckIndex(index);
  Pointer p = fItems[size_t(index)];
  // The item is out of the list before Notify runs, so a handler sees the list without it.
  fItems.erase(fItems.begin() + index);
  if (p) Notify(p, lnDeleted);
}

Integer TList::IndexOf(Pointer item) const {
  for (size_t i = 0; i < fItems.size(); ++i)
    if (fItems[i] == item) return Integer(i);
  return -1;
}

Integer TList::Remove(Pointer item) {
  Integer i = IndexOf(item);
  if (i >= 0) Delete(i);
  return i;
}

// Takes the item out with lnExtracted instead of lnDeleted, so Notify can tell an item handed back
// to the caller from one that is dropped.
Pointer TList::Extract(Pointer item) {
  Integer i = IndexOf(item);
  if (i < 0) return nullptr;
  fItems.erase(fItems.begin() + i);
  Notify(item, lnExtracted);
  return item;
}

void TList::Exchange(Integer index1, Integer index2) {
  CheckIndex(index1);
  CheckIndex(index2);
  std::swap(fItems[size_t(index1)], fItems[size_t(index2)]);
}

// newIndex is the place after the removal: moving 0 to 2 in A B C D first leaves B C D, then gives
// B C A D. Nothing is notified, as the items stay the same.
void TList::Move(Integer curIndex, Integer newIndex) {
  if (curIndex == newIndex) return;
  CheckIndex(curIndex);
  CheckIndex(newIndex);
  Pointer p = fItems[size_t(curIndex)];
  fItems.erase(fItems.begin() + curIndex);
  fItems.insert(fItems.begin() + newIndex, p);
}

// Removes the nil places and keeps the order of the rest; the capacity stays.
void TList::Pack() { std::erase(fItems, nullptr); }

void TList::Clear() {
  // The count must go first, since SetCapacity refuses a value below Count.
  SetCount(0);
  SetCapacity(0);
}

TList* TList::Expand() {
  if (Count() == fCapacity) Grow();
  return this;
}

Pointer TList::Get(Integer index) const {
  CheckIndex(index);
  return fItems[size_t(index)];
}

void TList::Put(Integer index, Pointer item) {
  CheckIndex(index);
  Pointer old = fItems[size_t(index)];
  // Storing the same pointer again must not report it as deleted, for it is still in the list.
  if (old == item) return;
  fItems[size_t(index)] = item;
  if (old) Notify(old, lnDeleted);
  if (item) Notify(item, lnAdded);
}

void TList::Notify(Pointer, TListNotification) {}

// The platform's quicksort (the pivot is the middle item's value).
static void SortPointers(std::vector<Pointer>& a, Integer l, Integer r, TListSortCompare compare) {
  Integer i, j;
  do {
    i = l;
    j = r;
    // The pivot is copied because the swaps may move it. With 3 1 2 the pivot is 1: the first pass
    // swaps 3 and 1, and the second round sorts 3 2 into 2 3.
    Pointer p = a[size_t((l + r) >> 1)];
    do {
      // The bounds only matter for a compare function that contradicts itself.
      while (i < r && compare(a[size_t(i)], p) < 0) ++i;
      while (j > l && compare(a[size_t(j)], p) > 0) --j;
      if (i <= j) {
        std::swap(a[size_t(i)], a[size_t(j)]);
        ++i;
        --j;
      }
    } while (i <= j);
    // Recurses into the left part and loops over the right one. Equal items may change their
    // order.
    if (l < j) SortPointers(a, l, j, compare);
    l = i;
  } while (i < r);
}

void TList::Sort(TListSortCompare compare) {
  if (compare && Count() > 1) SortPointers(fItems, 0, Count() - 1, compare);
}

// ---- TStrings -----------------------------------------------------------------------
TR_CLASS_IMPL(TStrings) {}

void TStrings::Error(const char* msg, Integer data) { throw EStringListError(FormatData(msg, data)); }

Integer TStrings::Add(const AnsiString& s) {
  Integer r = GetCount();
  Insert(r, s);
  return r;
}

Integer TStrings::AddObject(const AnsiString& s, TObject* o) {
  Integer r = Add(s);
  PutObject(r, o);
  return r;
}

// Runs as one update, so a descendant reports the whole addition as a single change.
void TStrings::AddStrings(TStrings* strings) {
  terrova::InUpdate(this, [&] {
    for (Integer i = 0; i < strings->GetCount(); ++i) AddObject(strings->Get(i), strings->GetObject(i));
  });
}

void TStrings::InsertObject(Integer index, const AnsiString& s, TObject* o) {
  Insert(index, s);
  PutObject(index, o);
}

// For descendants without a Put of their own: the string is replaced by deleting and inserting it,
// with its object carried over.
void TStrings::Put(Integer index, const AnsiString& s) {
  TObject* o = GetObject(index);
  Delete(index);
  InsertObject(index, s, o);
}

// A descendant that stores no objects keeps these two: objects read as nil and are dropped when
// set.
TObject* TStrings::GetObject(Integer) { return nullptr; }
void TStrings::PutObject(Integer, TObject*) {}
Integer TStrings::GetCapacity() { return GetCount(); }
void TStrings::SetCapacity(Integer) {}

void TStrings::Exchange(Integer index1, Integer index2) {
  terrova::InUpdate(this, [&] {
    // The first string and its object are saved before Put overwrites them.
    TObject* o = GetObject(index1);
    AnsiString s = Get(index1);
    Put(index1, Get(index2));
    PutObject(index1, GetObject(index2));
    Put(index2, s);
    PutObject(index2, o);
  });
}

void TStrings::Move(Integer curIndex, Integer newIndex) {
  if (curIndex == newIndex) return;
  terrova::InUpdate(this, [&] {
    AnsiString s = Get(curIndex);
    TObject* o = GetObject(curIndex);
    Delete(curIndex);
    // The string is already gone from curIndex, so newIndex counts in the shortened list, as in
    // TList::Move.
    InsertObject(newIndex, s, o);
  });
}

// Ignores case. The searches by string and by name go through here, so an override changes them
// too.
Integer TStrings::CompareStrings(const AnsiString& s1, const AnsiString& s2) {
  return AnsiCompareText(s1, s2);
}

Integer TStrings::IndexOf(const AnsiString& s) {
  for (Integer i = 0, n = GetCount(); i < n; ++i)
    if (CompareStrings(Get(i), s) == 0) return i;
  return -1;
}

Integer TStrings::IndexOfName(const AnsiString& name) {
  for (Integer i = 0, n = GetCount(); i < n; ++i) {
    AnsiString s = Get(i);
    // The first separator splits the string: a=b=c has the name a. Strings without one are passed
    // over.
    size_t p = s.find(fNameValueSeparator);
    if (p != AnsiString::npos && CompareStrings(s.substr(0, p), name) == 0) return i;
  }
  return -1;
}

Integer TStrings::IndexOfObject(TObject* o) {
  for (Integer i = 0, n = GetCount(); i < n; ++i)
    if (GetObject(i) == o) return i;
  return -1;
}

// Compares strings exactly, case included, unlike IndexOf; objects are not compared.
bool TStrings::Equals(TStrings* strings) {
  Integer n = GetCount();
  if (!strings || n != strings->GetCount()) return false;
  for (Integer i = 0; i < n; ++i)
    if (Get(i) != strings->Get(i)) return false;
  return true;
}

void TStrings::Assign(TPersistent* source) {
  auto* src = Cast<TStrings>(source);
  if (!src) {
    TPersistent::Assign(source);
    return;
  }
  terrova::InUpdate(this, [&] {
    Clear();
    terrova::CopyFields(*this, *src, &TStrings::fNameValueSeparator, &TStrings::fQuoteChar, &TStrings::fDelimiter,
                        &TStrings::fStrictDelimiter, &TStrings::fLineBreak);
    AddStrings(src);
  });
}

void TStrings::BeginUpdate() {
  // SetUpdateState runs before the count rises, because TStringList::Changing is silent when the
  // count is not zero. EndUpdate lowers the count first for the same reason. Nested pairs have no
  // effect of their own.
  if (fUpdateCount == 0) SetUpdateState(true);
  ++fUpdateCount;
}

void TStrings::EndUpdate() {
  if (fUpdateCount == 0) return;
  if (--fUpdateCount == 0) SetUpdateState(false);
}

void TStrings::SetUpdateState(bool) {}

void TStrings::LoadFromFile(const AnsiString& fileName) {
  TFileStream fs(fileName, fmOpenRead | fmShareDenyWrite);
  LoadFromStream(&fs);
}

void TStrings::LoadFromStream(TStream* stream) {
  Int64 n = stream->GetSize() - stream->GetPosition();
  if (n < 0) n = 0;
  if (n > 0x7FFFFFFF) throw EReadError(RtlConsts::SReadError);
  // The text is read in full before the list is touched, so a failed read leaves the old strings
  // in place.
  AnsiString text(size_t(n), '\0');
  stream->ReadBuffer(text.data(), LongInt(n));
  terrova::InUpdate(this, [&] {
    SetTextStr(text);
  });
}

void TStrings::SaveToFile(const AnsiString& fileName) {
  TMemoryStream ms;
  SaveToStream(&ms);
  ms.SaveToFile(fileName);
}

void TStrings::SaveToStream(TStream* stream) {
  AnsiString s = GetTextStr();
  stream->WriteBuffer(s.data(), LongInt(s.size()));
}

AnsiString TStrings::Names(Integer index) {
  AnsiString s = Get(index);
  size_t p = s.find(fNameValueSeparator);
  return p == AnsiString::npos ? AnsiString() : s.substr(0, p);
}

AnsiString TStrings::Values(const AnsiString& name) {
  Integer i = IndexOfName(name);
  // Skips the name and one separator: for PATH, the line path=bin gives bin.
  return i >= 0 ? Get(i).substr(name.size() + 1) : AnsiString();
}

// An empty value removes the line, so a name cannot be given an empty value this way. Otherwise
// the line is replaced, or added if the name is new.
void TStrings::SetValues(const AnsiString& name, const AnsiString& value) {
  Integer i = IndexOfName(name);
  if (!value.empty()) {
    if (i < 0) i = Add(AnsiString());
    Put(i, name + fNameValueSeparator + value);
  } else if (i >= 0) {
    Delete(i);
  }
}

AnsiString TStrings::ValueFromIndex(Integer index) {
  if (index < 0) return AnsiString();
  AnsiString s = Get(index);
  size_t p = s.find(fNameValueSeparator);
  return p == AnsiString::npos ? AnsiString() : s.substr(p + 1);
}

void TStrings::SetValueFromIndex(Integer index, const AnsiString& value) {
  if (!value.empty()) {
    // A new line has no name yet, so a negative index with the value x adds "=x".
    if (index < 0) index = Add(AnsiString());
    Put(index, Names(index) + fNameValueSeparator + value);
  } else if (index >= 0) {
    Delete(index);
  }
}

AnsiString TStrings::GetTextStr() {
  AnsiString out;
  for (Integer i = 0, n = GetCount(); i < n; ++i) {
    out += Get(i);
    // The last line gets a break as well; SetTextStr does not turn that break into an extra empty
    // string.
    out += fLineBreak;
  }
  return out;
}

void TStrings::SetTextStr(const AnsiString& text) {
  terrova::InUpdate(this, [&] {
    Clear();
    size_t i = 0, n = text.size();
    // An empty line break must take this way: the search below would find it at i again and again
    // and never move on.
    if (fLineBreak == "\r\n" || fLineBreak.empty()) {
      terrova::ForEachLine(text, [&](std::string_view line) { Add(AnsiString(line)); });
    } else {
      while (i < n) {
        size_t j = text.find(fLineBreak, i);
        if (j == AnsiString::npos) j = n;
        Add(text.substr(i, j - i));
        // With "|" as the break, both a|b and a|b| give a and b, while a||b has an empty string in
        // the middle.
        i = j == n ? n : j + fLineBreak.size();
      }
    }
  });
}

AnsiString TStrings::DelimitedText() {
  Integer n = GetCount();
  // A single empty string is written as two quotes, since empty text would read back as no strings
  // at all.
  if (n == 1 && Get(0).empty()) return AnsiString(2, fQuoteChar);
  AnsiString out;
  for (Integer i = 0; i < n; ++i) {
    AnsiString s = Get(i);
    bool quote = false;
    for (unsigned char c : s) {
      if (c == 0) break;
      // Blanks need quotes only when the delimiter is not strict, because they part items then.
      // With comma and double quote, the items a b and c"d give "a b","c""d".
      if (c == (unsigned char)fQuoteChar || c == (unsigned char)fDelimiter || (!fStrictDelimiter && c <= ' ')) {
        quote = true;
        break;
      }
    }
    if (quote) {
      AnsiString q(1, fQuoteChar);
      for (char c : s) {
        q += c;
        if (c == fQuoteChar) q += c;
      }
      q += fQuoteChar;
      s = std::move(q);
    }
    if (i > 0) out += fDelimiter;
    out += s;
  }
  return out;
}

void TStrings::SetDelimitedText(const AnsiString& text) {
  auto blank = [](unsigned char c) { return c >= 1 && c <= ' '; };
  const bool strict = fStrictDelimiter;
  terrova::InUpdate(this, [&] {
    Clear();
    size_t p = 0, n = text.size();
    // Reads as 0 past the end, so the scans below stop there without a check of their own. A NUL
    // inside the text ends it the same way.
    auto at = [&](size_t k) -> unsigned char { return k < n ? (unsigned char)text[k] : 0; };
    if (!strict)
      while (blank(at(p))) ++p;
    while (p < n && at(p) != 0) {
      AnsiString s;
      if (text[p] == fQuoteChar) {
        // A quoted item: doubled quotes stand for one; it ends at the next single quote.
        ++p;
        // A quote that is not closed takes the rest of the text.
        while (p < n) {
          if (text[p] == fQuoteChar) {
            if (p + 1 < n && text[p + 1] == fQuoteChar) {
              s += fQuoteChar;
              p += 2;
              continue;
            }
            ++p;
            break;
          }
          s += text[p++];
        }
      } else {
        size_t b = p;
        while (p < n && at(p) != 0 && (strict || at(p) > ' ') && text[p] != fDelimiter) ++p;
        s = text.substr(b, p - b);
      }
      Add(s);
      if (!strict)
        while (blank(at(p))) ++p;
      if (p < n && text[p] == fDelimiter) {
        // A delimiter at the very end stands before one more, empty item: "a," gives a and an
        // empty string. The loop would stop without adding it.
        if (p + 1 >= n || at(p + 1) == 0) Add(AnsiString());
        ++p;
        if (!strict)
          while (blank(at(p))) ++p;
      }
    }
  });
}

AnsiString TStrings::CommaText() {
  // DelimitedText works from the fields, so they are switched to the comma format for the call and
  // put back after it.
  auto saved = std::make_tuple(fDelimiter, fQuoteChar, fStrictDelimiter);
  fDelimiter = ',';
  fQuoteChar = '"';
  fStrictDelimiter = false;
  AnsiString s = DelimitedText();
  std::tie(fDelimiter, fQuoteChar, fStrictDelimiter) = saved;
  return s;
}

void TStrings::SetCommaText(const AnsiString& text) {
  auto saved = std::make_tuple(fDelimiter, fQuoteChar, fStrictDelimiter);
  fDelimiter = ',';
  fQuoteChar = '"';
  fStrictDelimiter = false;
  // Restores the list's own settings even if SetDelimitedText throws.
  terrova::TScopeGuard restore([&] { std::tie(fDelimiter, fQuoteChar, fStrictDelimiter) = saved; });
  SetDelimitedText(text);
}

// The enumerator is created with new and handed to the caller.
TStringsEnumerator* TStrings::GetEnumerator() { return new TStringsEnumerator(this); }

TR_CLASS_IMPL(TStringsEnumerator) {}

bool TStringsEnumerator::MoveNext() {
  // At the end fIndex stays on the last string, so further calls return false again.
  if (fIndex + 1 >= fStrings->GetCount()) return false;
  ++fIndex;
  return true;
}

// ---- TStringList --------------------------------------------------------------------
TR_CLASS_IMPL(TStringList) {}

TStringList::~TStringList() {
  // With the handlers gone, nothing done during destruction can call them.
  OnChange.Clear();
  OnChanging.Clear();
}

void TStringList::Changed() {
  if (UpdateCount() == 0 && OnChange) OnChange(this);
}

void TStringList::Changing() {
  if (UpdateCount() == 0 && OnChanging) OnChanging(this);
}

// Called by the outermost BeginUpdate and EndUpdate; it fires the events that Changing and Changed
// held back in between.
void TStringList::SetUpdateState(bool updating) {
  if (updating) Changing();
  else Changed();
}

void TStringList::CheckIndex(Integer index) const {
  if (index < 0 || index >= Integer(fItems.size())) Error(RtlConsts::SListIndexError, index);
}

Integer TStringList::Add(const AnsiString& s) { return AddObject(s, nullptr); }

// In a sorted list Find also yields the place where a new string belongs. If the string is there
// already, dupIgnore returns its index and leaves the stored object alone, dupError throws, and
// dupAccept inserts another.
Integer TStringList::AddObject(const AnsiString& s, TObject* o) {
  Integer r;
  if (!fSorted) {
    r = GetCount();
  } else if (Find(s, r)) {
    if (fDuplicates == dupIgnore) return r;
    if (fDuplicates == dupError) Error(RtlConsts::SDuplicateString, 0);
  }
  InsertItem(r, s, o);
  return r;
}

void TStringList::InsertItem(Integer index, const AnsiString& s, TObject* o) {
  Changing();
  fItems.insert(fItems.begin() + index, Item{s, o});
  Changed();
}

void TStringList::Insert(Integer index, const AnsiString& s) { InsertObject(index, s, nullptr); }

void TStringList::InsertObject(Integer index, const AnsiString& s, TObject* o) {
  // A position chosen by the caller could break the order that Find relies on.
  if (fSorted) Error(RtlConsts::SSortedListError, 0);
  if (index < 0 || index > GetCount()) Error(RtlConsts::SListIndexError, index);
  InsertItem(index, s, o);
}

void TStringList::Clear() {
  // An empty list fires no events.
  if (fItems.empty()) return;
  Changing();
  fItems.clear();
  Changed();
}

void TStringList::Delete(Integer index) {
  CheckIndex(index);
  Changing();
  fItems.erase(fItems.begin() + index);
  Changed();
}

void TStringList::Exchange(Integer index1, Integer index2) {
  CheckIndex(index1);
  CheckIndex(index2);
  Changing();
  std::swap(fItems[size_t(index1)], fItems[size_t(index2)]);
  Changed();
}

bool TStringList::Find(const AnsiString& s, Integer& index) {
  return terrova::SortedFind(
      GetCount(), [&](Integer i) { return CompareStrings(fItems[size_t(i)].s, s); }, fDuplicates == dupAccept, index);
}

Integer TStringList::IndexOf(const AnsiString& s) {
  // An unsorted list is searched from front to back; only a sorted one can use Find.
  if (!fSorted) return TStrings::IndexOf(s);
  Integer i;
  return Find(s, i) ? i : -1;
}

AnsiString TStringList::Get(Integer index) {
  CheckIndex(index);
  return fItems[size_t(index)].s;
}

void TStringList::Put(Integer index, const AnsiString& s) {
  if (fSorted) Error(RtlConsts::SSortedListError, 0);
  CheckIndex(index);
  Changing();
  fItems[size_t(index)].s = s;
  Changed();
}

TObject* TStringList::GetObject(Integer index) {
  CheckIndex(index);
  return fItems[size_t(index)].o;
}

void TStringList::PutObject(Integer index, TObject* o) {
  CheckIndex(index);
  Changing();
  fItems[size_t(index)].o = o;
  Changed();
}

void TStringList::SetCapacity(Integer newCapacity) {
  if (newCapacity < GetCount() || newCapacity > kMaxListSize) Error(RtlConsts::SListCapacityError, newCapacity);
  // Only reserves room; a smaller value does not give memory back.
  fItems.reserve(size_t(newCapacity));
}

Integer TStringList::CompareStrings(const AnsiString& s1, const AnsiString& s2) {
  return fCaseSensitive ? AnsiCompareStr(s1, s2) : AnsiCompareText(s1, s2);
}

static Integer CompareListStrings(TStringList* list, Integer i1, Integer i2) {
  return list->CompareStrings(list->Get(i1), list->Get(i2));
}

// The platform's quicksort over indexes, the pivot followed as items move.
void TStringList::QuickSort(Integer l, Integer r, TStringListSortCompare compare) {
  Integer i, j;
  do {
    i = l;
    j = r;
    // The compare function takes indexes, so the pivot cannot be held as a copy. With c a b the
    // pivot a is at 1; the swap of 0 and 1 moves it, and p becomes 0.
    Integer p = (l + r) >> 1;
    do {
      while (i < r && compare(this, i, p) < 0) ++i;
      while (j > l && compare(this, j, p) > 0) --j;
      if (i <= j) {
        std::swap(fItems[size_t(i)], fItems[size_t(j)]);
        if (p == i) p = j;
        else if (p == j) p = i;
        ++i;
        --j;
      }
    } while (i <= j);
    if (l < j) QuickSort(l, j, compare);
    l = i;
  } while (i < r);
}

void TStringList::CustomSort(TStringListSortCompare compare) {
  // A sorted list is left alone, since another order would mislead Find. This is why the two
  // setters below sort while fSorted is false.
  if (fSorted || GetCount() <= 1) return;
  Changing();
  QuickSort(0, GetCount() - 1, compare);
  Changed();
}

void TStringList::Sort() { CustomSort(&CompareListStrings); }

void TStringList::SetSorted(bool value) {
  if (fSorted == value) return;
  // Sorting comes before the flag is set, as CustomSort does nothing once the list is sorted.
  if (value) Sort();
  fSorted = value;
}

void TStringList::SetCaseSensitive(bool value) {
  if (!terrova::StoreIfChanged(fCaseSensitive, value)) return;
  if (fSorted) {
    // Keep the order Find relies on.
    fSorted = false;
    Sort();
    fSorted = true;
  }
}
