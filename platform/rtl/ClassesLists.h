// Classes, the lists: TList of pointers, TStrings and TStringList.
#pragma once

#include <vector>

#include "ClassesCore.h"

enum TListNotification { lnAdded, lnExtracted, lnDeleted };
using TListSortCompare = Integer (*)(Pointer item1, Pointer item2);

// A list of untyped pointers. Index errors raise EListError "List index out of bounds (%d)".
class TList : public TObject {
  TR_CLASS(TList, TObject)
  TList() = default;
  ~TList() override;

  Integer Add(Pointer item);
  void Insert(Integer index, Pointer item);
  void Delete(Integer index);
  Integer Remove(Pointer item);   // the index it had, -1 when absent
  Pointer Extract(Pointer item);  // removed without the delete notification; nil when absent
  Integer IndexOf(Pointer item) const;
  void Exchange(Integer index1, Integer index2);
  void Move(Integer curIndex, Integer newIndex);
  void Pack();                    // removes the nil items
  void Sort(TListSortCompare compare);
  Pointer First() const { return Get(0); }
  Pointer Last() const { return Get(Count() - 1); }
  virtual void Clear();
  TList* Expand();

  Pointer Get(Integer index) const;
  void Put(Integer index, Pointer item);
  Pointer Items(Integer index) const { return Get(index); }
  Pointer operator[](Integer index) const { return Get(index); }
  Integer Count() const { return Integer(fItems.size()); }
  void SetCount(Integer newCount);  // new items are nil
  Integer Capacity() const { return fCapacity; }
  void SetCapacity(Integer newCapacity);
  Pointer* List() { return fItems.data(); }
  virtual void Notify(Pointer item, TListNotification action);

 protected:
  [[noreturn]] static void Error(const char* msg, Integer data);
  virtual void Grow();  // the capacity a full list takes next

 private:
  void CheckIndex(Integer index) const;
  std::vector<Pointer> fItems;
  Integer fCapacity = 0;
};

class TStrings;
class TStringList;
class TStringsEnumerator;
using TStringListSortCompare = Integer (*)(TStringList* list, Integer index1, Integer index2);

// A list of strings, each with an object. Text joins lines with LineBreak (CR LF)
// and splits at CR, LF or CR LF; CommaText and DelimitedText quote as the
// platform does. Index errors raise EStringListError.
class TStrings : public TPersistent {
  TR_CLASS(TStrings, TPersistent)
  TStrings() = default;

  virtual Integer Add(const AnsiString& s);
  virtual Integer AddObject(const AnsiString& s, TObject* o);
  void Append(const AnsiString& s) { Add(s); }
  virtual void AddStrings(TStrings* strings);
  virtual void Clear() = 0;
  virtual void Delete(Integer index) = 0;
  virtual void Insert(Integer index, const AnsiString& s) = 0;
  virtual void InsertObject(Integer index, const AnsiString& s, TObject* o);
  virtual void Exchange(Integer index1, Integer index2);
  virtual void Move(Integer curIndex, Integer newIndex);
  virtual Integer IndexOf(const AnsiString& s);
  virtual Integer IndexOfName(const AnsiString& name);
  virtual Integer IndexOfObject(TObject* o);
  bool Equals(TStrings* strings);
  void Assign(TPersistent* source) override;
  // Streams the lines as the defined property "Strings" (in the filer's unit).
  void DefineProperties(TFiler* filer) override;
  void ReadData(class TReader* reader);
  void WriteData(class TWriter* writer);

  void BeginUpdate();
  void EndUpdate();
  Integer UpdateCount() const { return fUpdateCount; }

  virtual void LoadFromFile(const AnsiString& fileName);
  virtual void LoadFromStream(TStream* stream);
  virtual void SaveToFile(const AnsiString& fileName);  // through a temporary file
  virtual void SaveToStream(TStream* stream);

  // Per line.
  virtual AnsiString Get(Integer index) = 0;
  virtual void Put(Integer index, const AnsiString& s);
  virtual TObject* GetObject(Integer index);
  virtual void PutObject(Integer index, TObject* o);
  AnsiString Strings(Integer index) { return Get(index); }
  void SetStrings(Integer index, const AnsiString& s) { Put(index, s); }
  AnsiString operator[](Integer index) { return Get(index); }
  TObject* Objects(Integer index) { return GetObject(index); }
  void SetObjects(Integer index, TObject* o) { PutObject(index, o); }
  virtual Integer GetCount() = 0;
  Integer Count() { return GetCount(); }
  virtual Integer GetCapacity();
  virtual void SetCapacity(Integer newCapacity);
  Integer Capacity() { return GetCapacity(); }

  // Name=value lines.
  AnsiString Names(Integer index);
  AnsiString Values(const AnsiString& name);
  void SetValues(const AnsiString& name, const AnsiString& value);  // "" deletes the line
  AnsiString ValueFromIndex(Integer index);
  void SetValueFromIndex(Integer index, const AnsiString& value);

  // The whole list as text.
  virtual AnsiString GetTextStr();
  virtual void SetTextStr(const AnsiString& text);
  AnsiString Text() { return GetTextStr(); }
  void SetText(const AnsiString& text) { SetTextStr(text); }
  AnsiString CommaText();
  void SetCommaText(const AnsiString& text);
  AnsiString DelimitedText();
  void SetDelimitedText(const AnsiString& text);

  char Delimiter() const { return fDelimiter; }
  void SetDelimiter(char c) { fDelimiter = c; }
  char QuoteChar() const { return fQuoteChar; }
  void SetQuoteChar(char c) { fQuoteChar = c; }
  char NameValueSeparator() const { return fNameValueSeparator; }
  void SetNameValueSeparator(char c) { fNameValueSeparator = c; }
  bool StrictDelimiter() const { return fStrictDelimiter; }
  void SetStrictDelimiter(bool b) { fStrictDelimiter = b; }
  const AnsiString& LineBreak() const { return fLineBreak; }
  void SetLineBreak(const AnsiString& s) { fLineBreak = s; }

  // 0 when equal; the base compares letters of any case.
  virtual Integer CompareStrings(const AnsiString& s1, const AnsiString& s2);
  virtual void SetUpdateState(bool updating);  // called as the outer update begins and ends
  TStringsEnumerator* GetEnumerator();         // the caller frees it

 protected:
  [[noreturn]] static void Error(const char* msg, Integer data);

 private:
  Integer fUpdateCount = 0;
  char fDelimiter = ',';
  char fQuoteChar = '"';
  char fNameValueSeparator = '=';
  bool fStrictDelimiter = false;
  AnsiString fLineBreak = "\r\n";
};

// Walks the lines of a TStrings: MoveNext, then Current.
class TStringsEnumerator : public TObject {
  TR_CLASS(TStringsEnumerator, TObject)
  explicit TStringsEnumerator(TStrings* strings) : fStrings(strings) {}
  AnsiString GetCurrent() { return fStrings->Get(fIndex); }
  AnsiString Current() { return GetCurrent(); }
  bool MoveNext();

 private:
  TStrings* fStrings;
  Integer fIndex = -1;
};

namespace terrova {
// Binary search of the sorted items 0 .. count - 1, where compare(i) orders item
// i against the key (< 0, 0, > 0). True when an item matches, index then being a
// match (the first of equal items when firstOfEqual); else false and index where
// the key would go.
template <class C> bool SortedFind(Integer count, C&& compare, bool firstOfEqual, Integer& index) {
  bool found = false;
  Integer l = 0, h = count - 1;
  while (l <= h) {
    Integer i = (l + h) >> 1;
    Integer c = compare(i);
    if (c < 0) {
      l = i + 1;
    } else {
      h = i - 1;
      if (c == 0) {
        found = true;
        if (!firstOfEqual) l = i;
      }
    }
  }
  index = l;
  return found;
}
}  // namespace terrova

// The string list: optionally sorted (binary search), case-insensitive unless
// CaseSensitive; OnChanging/OnChange around each change, once per outer update.
class TStringList : public TStrings {
  TR_CLASS(TStringList, TStrings)
  TStringList() = default;
  ~TStringList() override;

  Integer Add(const AnsiString& s) override;
  Integer AddObject(const AnsiString& s, TObject* o) override;
  void Clear() override;
  void Delete(Integer index) override;
  void Insert(Integer index, const AnsiString& s) override;
  void InsertObject(Integer index, const AnsiString& s, TObject* o) override;
  void Exchange(Integer index1, Integer index2) override;
  Integer IndexOf(const AnsiString& s) override;
  // Binary search of a sorted list: true and the first match, else false and
  // where s would go.
  virtual bool Find(const AnsiString& s, Integer& index);
  virtual void Sort();
  virtual void CustomSort(TStringListSortCompare compare);

  AnsiString Get(Integer index) override;
  void Put(Integer index, const AnsiString& s) override;
  TObject* GetObject(Integer index) override;
  void PutObject(Integer index, TObject* o) override;
  Integer GetCount() override { return Integer(fItems.size()); }
  Integer GetCapacity() override { return Integer(fItems.capacity()); }
  void SetCapacity(Integer newCapacity) override;
  Integer CompareStrings(const AnsiString& s1, const AnsiString& s2) override;

  bool Sorted() const { return fSorted; }
  void SetSorted(bool value);
  TDuplicates Duplicates() const { return fDuplicates; }
  void SetDuplicates(TDuplicates d) { fDuplicates = d; }
  bool CaseSensitive() const { return fCaseSensitive; }
  void SetCaseSensitive(bool value);

  TNotifyEvent OnChange;
  TNotifyEvent OnChanging;

  virtual void Changed();   // OnChange, unless inside an update
  virtual void Changing();  // OnChanging, unless inside an update
  virtual void InsertItem(Integer index, const AnsiString& s, TObject* o);
  void SetUpdateState(bool updating) override;

 private:
  struct Item {
    AnsiString s;
    TObject* o = nullptr;
  };
  void CheckIndex(Integer index) const;
  void QuickSort(Integer l, Integer r, TStringListSortCompare compare);
  std::vector<Item> fItems;
  TDuplicates fDuplicates = dupIgnore;
  bool fSorted = false;
  bool fCaseSensitive = false;
};
