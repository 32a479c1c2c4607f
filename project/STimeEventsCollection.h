// The polymorphic collection of a timeline, its stream form and the registry
// of time-event kinds (class, caption, menu category).
#pragma once

#include <initializer_list>
#include <vector>

#include "ClassesComponents.h"
#include "ClassesFiler.h"
#include "ClassesLists.h"

class TTimeEventsCollection;

// What the class functions of an item class answer. Classes without an entry
// answer as their nearest ancestor with one.
struct TTimeEventClassInfo {
  AnsiString DefaultName;
  AnsiString DisplayName;  // empty: the default name
  AnsiString Description;
  bool Unique = false;
};
void SetTimeEventClassInfo(TClass c, const TTimeEventClassInfo& info);

class TTimeEventsCollectionItem : public TPersistent {
  TR_CLASS(TTimeEventsCollectionItem, TPersistent)
  using CtorArg = TTimeEventsCollection*;
  // Appends itself to the collection (when there is one).
  explicit TTimeEventsCollectionItem(TTimeEventsCollection* ACollection);
  ~TTimeEventsCollectionItem() override;  // leaves its collection

  TTimeEventsCollection* Collection() const { return fCollection; }
  Integer Index() const;  // -1 without a collection
  const AnsiString& Name() const { return fName; }
  virtual void SetName(const AnsiString& value);
  virtual void WriteData(TWriter* writer);
  virtual void ReadData(TReader* reader);

  // The class functions, for any item class.
  static AnsiString GetDefaultName(TClass c);
  static AnsiString GetDisplayName(TClass c);
  static AnsiString GetDescription(TClass c);
  static bool IsUnique(TClass c);

  void Assign(TPersistent* source) override;
  TPersistent* GetOwner() override;
  AnsiString GetNamePath() override;

 protected:
  AnsiString fName;

 private:
  friend class TTimeEventsCollection;
  TTimeEventsCollection* fCollection = nullptr;
};

class TTimeEventsCollection : public TPersistent {
  TR_CLASS(TTimeEventsCollection, TPersistent)
  using CtorArg = TPersistent*;
  explicit TTimeEventsCollection(TPersistent* AOwner);
  ~TTimeEventsCollection() override;

  TPersistent* Owner() const { return fOwner; }
  Integer Count() const { return Integer(fItems.size()); }
  TTimeEventsCollectionItem* Items(Integer index) const;  // EListError out of range
  void Clear();
  Integer IndexOfName(const AnsiString& name) const;      // case-sensitive, -1 when none
  virtual TClass ItemClass() const;
  virtual bool CanAdd(TClass itemClass) const;

  void Assign(TPersistent* source) override;
  TPersistent* GetOwner() override { return fOwner; }
  AnsiString GetNamePath() override;

  // The stream form: the count, then each item's class (its name at first
  // occurrence, else the index of that first occurrence) and data.
  void WriteItems(TWriter* writer);
  // Clears, then reads; on an error the items read so far stay.
  void ReadItems(TReader* reader);

 private:
  friend class TTimeEventsCollectionItem;
  TPersistent* fOwner;
  std::vector<TTimeEventsCollectionItem*> fItems;
};

// ---- the registry of time-event kinds -------------------------------------------------------
struct TProjectTimeEventRec {
  TClass EventClass = nullptr;
  AnsiString Caption;
  AnsiString Category;
  AnsiString SubCategory;
  Integer Tag = 0;
};

// A nil or already registered class does nothing; a new one is also
// registered for streaming by name.
void RegisterTimeEventClass(const AnsiString& caption, const AnsiString& category, const AnsiString& subCategory,
                            TClass eventClass);
// One category's kinds without subcategory, caption and class each, in their order.
struct TTimeEventKind {
  const char* Caption;
  TClass EventClass;
};
void RegisterTimeEventClasses(const AnsiString& category, std::initializer_list<TTimeEventKind> kinds);
const std::vector<TProjectTimeEventRec>& GetTimeEventsClasses();  // registration order
TClass FindTimeEventClass(const AnsiString& className);           // case-sensitive; nil when none
AnsiString GetTimeEventClassCaption(const AnsiString& className);  // "No Name?" when none

void InitSTimeEventsCollection();
void DoneSTimeEventsCollection();
