// DB: the data set's states, navigation, editing, searching and filtering.
#include <algorithm>
#include <cstring>

#include "DB.h"
#include "DBCommon.h"
#include "ScopeGuard.h"
#include "TextCodec.h"

using namespace terrova::dbconsts;
using terrova::db::TExprParser;

// Drives a data set through its states: opening, moving, editing, searching and filtering, while
// the virtual Internal* methods and GetRecord do the storage work. Every read of a record goes
// through FetchRecord, which computes the non-data fields and then applies the master link and the
// filter, so navigation, searches and Resync see the same accepted records. fBuffer holds the
// active record, fTempBuffer takes the candidate and the two are swapped on success. Most public
// moves begin with CheckBrowseMode, which ends a pending edit first. Changes reach the attached
// data sources through DataEvent.
TR_CLASS_IMPL(TDataSet) {
  c.prop("BeforeOpen", &T::BeforeOpen);
  c.prop("AfterOpen", &T::AfterOpen);
  c.prop("BeforeClose", &T::BeforeClose);
  c.prop("AfterClose", &T::AfterClose);
  c.prop("BeforeInsert", &T::BeforeInsert);
  c.prop("AfterInsert", &T::AfterInsert);
  c.prop("BeforeEdit", &T::BeforeEdit);
  c.prop("AfterEdit", &T::AfterEdit);
  c.prop("BeforePost", &T::BeforePost);
  c.prop("AfterPost", &T::AfterPost);
  c.prop("BeforeCancel", &T::BeforeCancel);
  c.prop("AfterCancel", &T::AfterCancel);
  c.prop("BeforeDelete", &T::BeforeDelete);
  c.prop("AfterDelete", &T::AfterDelete);
  c.prop("BeforeScroll", &T::BeforeScroll);
  c.prop("AfterScroll", &T::AfterScroll);
  c.prop("BeforeRefresh", &T::BeforeRefresh);
  c.prop("AfterRefresh", &T::AfterRefresh);
  c.prop("OnCalcFields", &T::OnCalcFields);
  // Assigned through a setter, unlike the other events, because a new handler changes which
  // records are visible and an open, filtered data set must be scanned again.
  c.prop("OnFilterRecord", &T::OnFilterRecord, &T::SetOnFilterRecord);
  c.prop("OnNewRecord", &T::OnNewRecord);
}

namespace {
// "A;B" -> {"A", "B"}, blanks around names dropped.
std::vector<AnsiString> SplitNames(const AnsiString& names) {
  // Empty parts are skipped: "ID; NAME;" gives {"ID", "NAME"}. The loop runs while start equals
  // the size, so the empty tail after a last semicolon is looked at once and dropped.
  std::vector<AnsiString> out;
  size_t start = 0;
  while (start <= names.size()) {
    size_t semi = names.find(';', start);
    if (semi == AnsiString::npos) semi = names.size();
    AnsiString n = Trim(names.substr(start, semi - start));
    if (!n.empty()) out.push_back(n);
    start = semi + 1;
  }
  return out;
}

}  // namespace

TDataSet::TDataSet(TComponent* AOwner)
    : TComponent(AOwner),
      fFieldDefs(std::make_unique<TFieldDefs>(this)),
      fIndexDefs(std::make_unique<TIndexDefs>(this)) {}

TDataSet::~TDataSet() {
  // Descendants close in their own destructors (the cursor is theirs); here only
  // what the base holds goes.
  fState = dsInactive;
  // With the state already inactive, the MasterChanged call inside SetMasterSource does nothing,
  // so no cursor method runs from this destructor.
  SetMasterSource(nullptr);
  for (TDataSource* ds : std::vector<TDataSource*>(fDataSources)) ds->fDataSet = nullptr;
  // Only fields owned by the data set are deleted; those owned by another component are just
  // detached and live on. The loop runs over a copy, since Notification can take a field out of
  // fFields.
  for (TField* f : std::vector<TField*>(fFields.begin(), fFields.end())) {
    f->fDataSet = nullptr;
    if (f->Owner() == this) delete f;
  }
  fFields.Clear();
}

// Drops pointers to components that are being destroyed. The link is released before the master
// source pointer is cleared, and without a link Accepted stops limiting records by the master.
void TDataSet::Notification(TComponent* AComponent, TOperation Operation) {
  TComponent::Notification(AComponent, Operation);
  if (Operation != opRemove) return;
  if (AComponent == fMasterSource) {
    fMasterLink.reset();
    fMasterSource = nullptr;
  }
  if (auto* f = Cast<TField>(AComponent)) fFields.Remove(f);
}

void TDataSet::CheckActive() const {
  if (fState == dsInactive) DatabaseError(SDataSetClosed, const_cast<TDataSet*>(this));
}

void TDataSet::CheckInactive() const {
  if (fState != dsInactive) DatabaseError(SDataSetOpen, const_cast<TDataSet*>(this));
}

// Each real change of state clears fModified, so an edit or insert starts out unmodified. Setting
// the current state again does nothing and sends no event.
void TDataSet::SetState(TDataSetState s) {
  if (fState == s) return;
  fState = s;
  fModified = false;
  DataEvent(deUpdateState, nullptr);
}

// ---- opening and closing -----------------------------------------------------------------
void TDataSet::SetActive(bool v) {
  // Setting the present value is a no-op, so repeated opens or closes fire no events.
  if (v == Active()) return;
  if (v) {
    DoEvent(BeforeOpen);
    // Assigned directly rather than through SetState, so the data sources get no event for the
    // opening phase and hear of the data set only once it is in browse state.
    fState = dsOpening;
    try {
      OpenCursor();
    } catch (...) {
      fState = dsInactive;
      // Cleans up a half-opened cursor. A second error raised by the cleanup is swallowed so that
      // the caller gets the one that made the open fail.
      try {
        CloseCursor();
      } catch (...) {}
      throw;
    }
    fState = dsInactive;
    SetState(dsBrowse);
    try {
      First();
    } catch (...) {
      // A first record that cannot be read leaves the data set closed.
      fState = dsInactive;
      try {
        CloseCursor();
      } catch (...) {}
      // The sources were already told of the browse state, so they must also hear that the data
      // set is closed again. In the failure above no such event was sent.
      DataEvent(deUpdateState, nullptr);
      throw;
    }
    DoEvent(AfterOpen);
  } else {
    DoEvent(BeforeClose);
    // The state changes before the cursor goes, so that code run by InternalClose already finds
    // the data set inactive.
    fState = dsInactive;
    CloseCursor();
    DataEvent(deUpdateState, nullptr);
    DoEvent(AfterClose);
  }
}

void TDataSet::OpenCursor() {
  InternalOpen();
  ResizeBuffers();
  // Parsed only after InternalOpen, since the parser resolves names against the data set's fields.
  // A filter set while closed therefore reports its syntax errors here, and the open fails.
  if (fFiltered && !fFilterText.empty()) fFilterExpr = std::make_unique<TExprParser>(this, fFilterText, fFilterOptions);
}

// Usable after a failed open as well: the record state is always reset, but InternalClose is
// called only if a cursor is really open.
void TDataSet::CloseCursor() {
  fHasRecord = false;
  fBOF = fEOF = true;
  fCalcValues.clear();
  fOldValues.clear();
  fFilterExpr.reset();  // its fields may go with the cursor
  if (IsCursorOpen()) InternalClose();
}

void TDataSet::ResizeBuffers() {
  // At least one byte is kept even if the descendant reports a size of zero, so the buffers always
  // have a valid address.
  size_t n = size_t(std::max(RecordBufferSize(), 1));
  fBuffer.assign(n, 0);
  fTempBuffer.assign(n, 0);
  fSavedBuffer.assign(n, 0);
  // Fields that are not fkData have no place in the record buffer and get consecutive slots in
  // fCalcValues; data fields get -1. For example data, lookup, calculated, data gives -1, 0, 1, -1
  // and two slots. GetFieldValue and SetFieldValue choose their path by this index.
  Integer slots = 0;
  for (TField* f : fFields)
    if (f->fFieldKind != fkData) f->fCalcIndex = slots++;
    else f->fCalcIndex = -1;
  fCalcValues.assign(size_t(slots), Null());
}

void TDataSet::ClearBuffers() {
  fHasRecord = false;
  std::fill(fCalcValues.begin(), fCalcValues.end(), Null());
}

// Default fields: one for each definition, owned by the data set.
void TDataSet::CreateFields() {
  fDefaultFields = true;
  for (Integer i = 0; i < fFieldDefs->Count(); ++i) {
    TFieldDef* d = fFieldDefs->Items(i);
    TField* f = d->CreateField(this, nullptr);
    f->fDataSet = this;
    fFields.Add(f);
  }
}

void TDataSet::DestroyFields() {
  // The loop removes fields from fFields as it goes, so it needs a copy. Fields with another owner
  // are skipped and stay attached.
  for (TField* f : std::vector<TField*>(fFields.begin(), fFields.end())) {
    if (f->Owner() != this) continue;
    fFields.Remove(f);
    f->fDataSet = nullptr;
    delete f;
  }
  fDefaultFields = false;
}

void TDataSet::ClearFields() {
  CheckInactive();
  DestroyFields();
  // After DestroyFields only fields with other owners remain; these are detached, not deleted.
  for (TField* f : std::vector<TField*>(fFields.begin(), fFields.end())) f->SetDataSet(nullptr);
}

// Binds persistent and default fields to their definitions.
void TDataSet::BindFields(bool Binding) {
  for (TField* f : fFields) {
    if (f->fFieldKind != fkData) continue;
    if (!Binding) continue;
    Integer i = fFieldDefs->IndexOf(f->FieldName());
    // A data field without a matching definition raises an error instead of staying unbound.
    // Lookup and calculated fields are skipped above, as they have no definition to match.
    if (i < 0) DatabaseError(Format(SFieldNotFound, f->FieldName()), this);
    TFieldDef* d = fFieldDefs->Items(i);
    f->SetFieldNo(d->FieldNo());
  }
}

// ---- buffers and field access ------------------------------------------------------------
TRecordBuffer TDataSet::ActiveBuffer() const { return fReading ? fReading : const_cast<Byte*>(fBuffer.data()); }

// The base class stores no data: reads report no value and writes raise a read-only error.
// Descendants with real records override both.
bool TDataSet::GetFieldData(TField*, void*) { return false; }

void TDataSet::SetFieldData(TField* Field, const void*) {
  DatabaseError(Format(SFieldReadOnly, Field->DisplayName()), this);
}

// Returns False for a null value and then leaves Value unspecified for the caller to ignore.
// Calculated and lookup values come from their slot, others are converted from the native bytes.
bool TDataSet::GetFieldValue(TField* Field, Variant& Value) {
  if (Field->fCalcIndex >= 0) {
    if (size_t(Field->fCalcIndex) >= fCalcValues.size()) return false;
    Value = fCalcValues[size_t(Field->fCalcIndex)];
    return !(Value.IsNull() || Value.IsEmpty());
  }
  // Without an active record there is nothing to read, unless a candidate is being examined or a
  // new record is being filled in.
  if (!fHasRecord && !fReading && !InEditOrInsert()) return false;
  Integer n = Field->DataSize();
  if (n <= 0) return false;
  // Values up to 64 bytes use the stack, which avoids an allocation for each field read during
  // scans; longer ones use the vector.
  Byte small[64];
  std::vector<Byte> big;
  Byte* buf = small;
  if (size_t(n) > sizeof small) {
    big.assign(size_t(n), 0);
    buf = big.data();
  } else {
    std::memset(small, 0, sizeof small);
  }
  if (!GetFieldData(Field, buf)) return false;
  Value = Field->FromNative(buf);
  return true;
}

void TDataSet::SetFieldValue(TField* Field, const Variant& Value) {
  if (Field->fCalcIndex >= 0) {
    fCalcValues[size_t(Field->fCalcIndex)] = Value;
    // Values assigned while OnCalcFields runs are results, not user changes, so they raise no
    // field change event.
    if (fState != dsCalcFields) DataEvent(deFieldChange, Field);
    return;
  }
  if (Value.IsNull() || Value.IsEmpty()) {
    // A null pointer is how SetFieldData is told to store null; otherwise it gets the value in the
    // field's native form.
    SetFieldData(Field, nullptr);
    return;
  }
  std::vector<Byte> buf(size_t(std::max(Field->DataSize(), 1)), 0);
  Field->ToNative(Value, buf.data());
  SetFieldData(Field, buf.data());
}

// Fills the slots for the record in buffer. The state and fReading are switched for the duration
// and put back by the guard even if a handler raises. Lookup values go stale otherwise, so every
// slot is first reset to Null.
void TDataSet::CalculateFields(TRecordBuffer buffer) {
  if (fCalcValues.empty()) return;
  std::fill(fCalcValues.begin(), fCalcValues.end(), Null());
  TDataSetState saved = fState;
  TRecordBuffer savedReading = fReading;
  fReading = buffer;
  fState = dsCalcFields;
  auto restore = terrova::TScopeGuard([&] {
    fState = saved;
    fReading = savedReading;
  });
  // Lookup fields first: calculated fields may read them.
  for (TField* f : fFields) {
    if (f->fFieldKind != fkLookup || !f->fLookupDataSet || !f->fLookupDataSet->Active()) continue;
    std::vector<Variant> keys;
    for (TField* k : FieldList(f->KeyFields)) keys.push_back(k->GetAsVariant());
    // Lookup moves the other data set's cursor and then returns it to its place, so each lookup
    // field costs a scan of that data set for every record fetched.
    fCalcValues[size_t(f->fCalcIndex)] = f->fLookupDataSet->Lookup(f->LookupKeyFields, keys, f->LookupResultField);
  }
  DoEvent(OnCalcFields);
}

bool TDataSet::Accepted(TRecordBuffer buffer) {
  // Both flags mean "does not restrict": master is True without a link, a master data set or
  // detail fields, filter is True when filtering is off or has neither a handler nor an
  // expression. With both True the record passes without any change of state.
  bool master = !fMasterLink || !fMasterSource || !fMasterSource->DataSet() || fDetailFields.empty();
  bool filter = !fFiltered || (!OnFilterRecord && !fFilterExpr);
  if (master && filter) return true;
  TDataSetState saved = fState;
  TRecordBuffer savedReading = fReading;
  fReading = buffer;
  fState = dsFilter;
  auto restore = terrova::TScopeGuard([&] {
    fState = saved;
    fReading = savedReading;
  });
  bool accept = true;
  if (!master) {
    TDataSet* m = fMasterSource->DataSet();
    // A closed or empty master has no current record to match, so no detail record is accepted.
    if (!m->Active() || m->IsEmpty()) return false;
    for (size_t i = 0; i < fDetailFields.size() && i < fMasterFields.size() && accept; ++i)
      accept =
          VarSameValue(FieldByName(fDetailFields[i])->GetAsVariant(), m->FieldByName(fMasterFields[i])->GetAsVariant());
  }
  // All tests must agree: the master fields first, then the expression, then the event. The
  // handler runs only for records that passed so far and starts with accept set to True.
  if (accept && !filter && fFilterExpr) accept = fFilterExpr->Accepts();
  if (accept && !filter && OnFilterRecord) OnFilterRecord(this, accept);
  return accept;
}

// Reads records in the given direction until one is accepted or GetRecord stops returning grOK.
// Calculation comes before Accepted so that filters can use calculated fields. On failure the
// buffer may hold a rejected record, which is why callers that must keep the active one pass
// fTempBuffer.
bool TDataSet::FetchRecord(TRecordBuffer buffer, TGetMode mode) {
  std::vector<Variant> savedCalc = fCalcValues;
  for (;;) {
    TGetResult r = GetRecord(buffer, mode, false);
    if (r != grOK) break;
    CalculateFields(buffer);
    if (Accepted(buffer)) return true;
    // Asking for the current record again would return the same rejected one for ever, so the
    // search goes on forward.
    if (mode == gmCurrent) mode = gmNext;
  }
  // The slots now describe the last rejected candidate; the saved values belong to the record that
  // is still active.
  fCalcValues = std::move(savedCalc);
  return false;
}

// Re-reads the record at the cursor after a change of the cursor or of the
// data; when that record is gone or filtered out, the next, else the prior one.
void TDataSet::Resync() {
  if (!fHasRecord) InternalFirst();
  if (fHasRecord && FetchRecord(fTempBuffer.data(), gmCurrent)) {
    // When the gmCurrent fetch fails, it has already tried everything after the cursor, so in
    // practice the branch below is what falls back to an earlier record.
    fBuffer.swap(fTempBuffer);
  } else if (FetchRecord(fTempBuffer.data(), gmNext) || FetchRecord(fTempBuffer.data(), gmPrior)) {
    fBuffer.swap(fTempBuffer);
    fHasRecord = true;
  } else {
    ClearBuffers();
  }
  // Both flags are set only when no record is left. Standing on the first or last record after a
  // resync does not set them until a move fails.
  fBOF = fEOF = !fHasRecord;
  DataEvent(deDataSetChange, nullptr);
}

// ---- navigation --------------------------------------------------------------------------
void TDataSet::Scrolled() {
  DataEvent(deDataSetScroll, nullptr);
  DoEvent(AfterScroll);
}

void TDataSet::First() {
  CheckBrowseMode();
  DoEvent(BeforeScroll);
  InternalFirst();
  // The cursor stands before the first record after InternalFirst, so gmNext yields it; records
  // rejected by the filter are passed over.
  fHasRecord = FetchRecord(fBuffer.data(), gmNext);
  if (!fHasRecord) ClearBuffers();
  fBOF = true;
  fEOF = !fHasRecord;
  Scrolled();
}

void TDataSet::Last() {
  CheckBrowseMode();
  DoEvent(BeforeScroll);
  InternalLast();
  fHasRecord = FetchRecord(fBuffer.data(), gmPrior);
  if (!fHasRecord) ClearBuffers();
  fEOF = true;
  fBOF = !fHasRecord;
  Scrolled();
}

// Moves by accepted records and returns the signed number of steps made. With two records before
// the active one, MoveBy(-5) moves two, sets fBOF and returns -2.
Integer TDataSet::MoveBy(Integer Distance) {
  CheckBrowseMode();
  if (Distance == 0 || !fHasRecord) return 0;
  if ((Distance > 0 && fEOF) || (Distance < 0 && fBOF)) return 0;
  DoEvent(BeforeScroll);
  Integer moved = 0;
  TGetMode mode = Distance > 0 ? gmNext : gmPrior;
  Integer todo = Distance > 0 ? Distance : -Distance;
  fBOF = fEOF = false;
  while (moved < todo) {
    // The cursor can have been left elsewhere by a failed or filtered fetch, so each step starts
    // again from the active record's own position.
    InternalSetToRecord(fBuffer.data());
    if (!FetchRecord(fTempBuffer.data(), mode)) {
      (mode == gmNext ? fEOF : fBOF) = true;
      // The cursor stays on the active record.
      InternalSetToRecord(fBuffer.data());
      break;
    }
    fBuffer.swap(fTempBuffer);
    ++moved;
  }
  if (moved) Scrolled();
  return Distance > 0 ? moved : -moved;
}

void TDataSet::Next() {
  // fEOF is set by a step that finds nothing, not by arriving at the last record. A loop from
  // First with Next until the end therefore visits the last record too.
  if (!fEOF) MoveBy(1);
}

void TDataSet::Prior() {
  if (!fBOF) MoveBy(-1);
}

// Counts accepted records by a full scan, so the result depends on the filter and master, and the
// cost grows with the data. The scan fires scroll events and ends a pending edit.
Integer TDataSet::RecordCount() {
  CheckActive();
  // Counted by walking a copy of the cursor's position.
  TBookmark b = GetBookmark();
  DisableControls();
  // The position is restored before the controls are enabled, so the sources see only the final
  // place, also when the scan raises.
  auto restore = terrova::TScopeGuard([&] {
    if (!b.empty()) GotoBookmark(b);
    EnableControls();
  });
  Integer n = 0;
  for (First(); !Eof(); Next()) ++n;
  return n;
}

Integer TDataSet::RecNo() { return -1; }

void TDataSet::Refresh() {
  CheckBrowseMode();
  DoEvent(BeforeRefresh);
  InternalRefresh();
  Resync();
  DoEvent(AfterRefresh);
}

// ---- bookmarks ---------------------------------------------------------------------------
TBookmark TDataSet::GetBookmark() {
  TBookmark b;
  if (!Active() || !fHasRecord || BookmarkSize <= 0) return b;
  if (GetBookmarkFlag(fBuffer.data()) != bfCurrent) return b;
  b.assign(size_t(BookmarkSize), 0);
  GetBookmarkData(fBuffer.data(), b.data());
  return b;
}

bool TDataSet::BookmarkValid(const TBookmark& b) { return b.size() == size_t(BookmarkSize); }

Integer TDataSet::CompareBookmarks(const TBookmark& a, const TBookmark& b) {
  // Two empty bookmarks are equal and an empty one sorts before any other.
  if (a.empty() || b.empty()) return a.empty() == b.empty() ? 0 : (a.empty() ? -1 : 1);
  Integer c = std::memcmp(a.data(), b.data(), std::min(a.size(), b.size()));
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

void TDataSet::GotoBookmark(const TBookmark& b) {
  CheckBrowseMode();
  if (b.empty()) return;
  if (!BookmarkValid(b)) DatabaseError(SBookmarkNotFound, this);
  DoEvent(BeforeScroll);
  InternalGotoBookmark(b.data());
  if (FetchRecord(fTempBuffer.data(), gmCurrent)) {
    fBuffer.swap(fTempBuffer);
    fHasRecord = true;
    fBOF = fEOF = false;
    DataEvent(deDataSetChange, nullptr);
  } else {
    // The bookmarked record and all after it were rejected or could not be read, so Resync looks
    // for an earlier one.
    Resync();
  }
  DoEvent(AfterScroll);
}

// ---- editing -----------------------------------------------------------------------------
void TDataSet::CheckBrowseMode() {
  CheckActive();
  DataEvent(deCheckBrowseMode, nullptr);
  if (InEditOrInsert()) {
    // Must come before the test of fModified: the sources answer deUpdateRecord by writing pending
    // input into the fields, and that may be the first change. An unmodified record is cancelled
    // rather than posted.
    UpdateRecord();
    if (fModified) Post();
    else Cancel();
  }
}

void TDataSet::UpdateRecord() {
  if (!InEditOrInsert()) DatabaseError(SNotEditing, this);
  DataEvent(deUpdateRecord, nullptr);
}

void TDataSet::Edit() {
  if (InEditOrInsert()) return;
  // Editing with no record starts an insert instead.
  if (!fHasRecord) {
    Insert();
    return;
  }
  CheckBrowseMode();
  if (!CanModify()) DatabaseError(SDataSetReadOnly, this);
  DoEvent(BeforeEdit);
  InternalEdit();
  // Old values are kept in the order of fFields, taken before any field can be changed.
  fOldValues.clear();
  for (TField* f : fFields) fOldValues.push_back(f->GetAsVariant());
  SetState(dsEdit);
  DataEvent(deRecordChange, nullptr);
  DoEvent(AfterEdit);
}

void TDataSet::Insert() { BeginInsert(false); }

void TDataSet::Append() { BeginInsert(true); }

// A new record before the active one (at the end with none), or at the end.
void TDataSet::BeginInsert(bool append) {
  CheckBrowseMode();
  if (!CanModify()) DatabaseError(SDataSetReadOnly, this);
  DoEvent(BeforeInsert);
  DoEvent(BeforeScroll);
  // Cancel brings these three back, so a cancelled insert returns to the record that was active
  // before.
  fSavedBuffer = fBuffer;
  fSavedHasRecord = fHasRecord;
  fSavedCalcValues = fCalcValues;
  bool before = !append && fHasRecord && GetBookmarkFlag(fBuffer.data()) == bfCurrent;
  std::vector<Byte> position(size_t(std::max(BookmarkSize, 0)), 0);
  // The bookmark must be taken before InternalInitRecord overwrites the buffer. It is then put
  // into the new record, marking the record before which it is inserted.
  if (before && BookmarkSize > 0) GetBookmarkData(fBuffer.data(), position.data());
  if (append) InternalLast();
  InternalInitRecord(fBuffer.data());
  ClearCalcFields(fBuffer.data());
  std::fill(fCalcValues.begin(), fCalcValues.end(), Null());
  if (before && BookmarkSize > 0) SetBookmarkData(fBuffer.data(), position.data());
  SetBookmarkFlag(fBuffer.data(), before ? bfInserted : bfEOF);
  InternalInsert();
  fOldValues.clear();
  // The state is set before OnNewRecord runs, so that the handler can assign default values to
  // fields.
  SetState(dsInsert);
  fBOF = fEOF = false;
  try {
    DoOnNewRecord();
  } catch (...) {
    Cancel();
    throw;
  }
  // Defaults set by OnNewRecord do not count as changes. Leaving a new record that the user never
  // touched therefore cancels it instead of posting it.
  fModified = false;
  DataEvent(deDataSetChange, nullptr);
  DoEvent(AfterInsert);
  DoEvent(AfterScroll);
}

void TDataSet::DoOnNewRecord() { DoEvent(OnNewRecord); }

void TDataSet::CheckRequiredFields() {
  // Read-only, calculated and auto-increment fields are exempt, as the user cannot supply their
  // values.
  for (TField* f : fFields)
    if (f->Required() && !f->ReadOnly() && f->fFieldKind == fkData && f->DataType() != ftAutoInc && f->IsNull())
      DatabaseError(Format(SFieldRequired, f->DisplayName()), this);
}

void TDataSet::Post() {
  UpdateRecord();
  // Checked again because handlers of the deUpdateRecord event may have ended the edit.
  if (!InEditOrInsert()) DatabaseError(SNotEditing, this);
  DataEvent(deCheckBrowseMode, nullptr);
  DoEvent(BeforePost);
  // Runs after BeforePost, so a handler there can still fill in required fields. An error here or
  // in InternalPost leaves the data set in its edit or insert state.
  CheckRequiredFields();
  bool inserting = fState == dsInsert;
  InternalPost();
  SetState(dsBrowse);
  // Without this, the first record inserted into an empty data set would make Resync restart from
  // the beginning instead of reading the record at the cursor.
  if (inserting) fHasRecord = true;
  Resync();
  DoEvent(AfterPost);
}

void TDataSet::Cancel() {
  if (!InEditOrInsert()) return;
  DataEvent(deCheckBrowseMode, nullptr);
  DoEvent(BeforeCancel);
  bool inserting = fState == dsInsert;
  InternalCancel();
  SetState(dsBrowse);
  if (inserting) {
    // Only an insert replaced the active record by another; after an edit the buffer still belongs
    // to the same record and Resync reads its stored values again.
    fBuffer = fSavedBuffer;
    fHasRecord = fSavedHasRecord;
    fCalcValues = fSavedCalcValues;
  }
  if (fHasRecord) InternalSetToRecord(fBuffer.data());
  Resync();
  DoEvent(AfterCancel);
}

void TDataSet::Delete() {
  CheckActive();
  // A record not yet posted has nothing to delete, so the insert is just dropped.
  if (fState == dsInsert) {
    Cancel();
    return;
  }
  if (!fHasRecord) DatabaseError(SDataSetEmpty, this);
  DataEvent(deCheckBrowseMode, nullptr);
  if (!CanModify()) DatabaseError(SDataSetReadOnly, this);
  DoEvent(BeforeDelete);
  DoEvent(BeforeScroll);
  // The cursor may not be on the active record, and InternalDelete works on the cursor. Resync
  // then shows the following record, or the one before if there is none.
  InternalSetToRecord(fBuffer.data());
  InternalDelete();
  SetState(dsBrowse);
  Resync();
  DoEvent(AfterDelete);
  DoEvent(AfterScroll);
}

// Valid only while an exception is being handled; a bare throw outside a handler ends the program.
void TDataSet::InternalHandleException() { throw; }

// ---- searching ---------------------------------------------------------------------------
std::vector<TField*> TDataSet::FieldList(const AnsiString& names) const {
  std::vector<TField*> out;
  for (const AnsiString& n : SplitNames(names)) out.push_back(FieldByName(n));
  return out;
}

// True if all fields match. The caller must pass as many values as fields. Null matches only Null.
bool TDataSet::RecordMatches(const std::vector<TField*>& fields, const std::vector<Variant>& values,
                             TLocateOptions options) {
  for (size_t i = 0; i < fields.size(); ++i) {
    Variant have = fields[i]->GetAsVariant();
    const Variant& want = values[i];
    bool haveNull = have.IsNull() || have.IsEmpty(), wantNull = want.IsNull() || want.IsEmpty();
    if (haveNull || wantNull) {
      if (haveNull != wantNull) return false;
      continue;
    }
    if (VarIsStr(want) || VarIsStr(have)) {
      AnsiString a = fields[i]->GetAsString(), b = VarToStr(want);
      // Cuts the field's text to the length of the key: "London" with key "Lon" compares as "Lon".
      // A shorter field text is left alone and so cannot match.
      if (options.Contains(loPartialKey) && a.size() > b.size()) a.resize(b.size());
      bool same = options.Contains(loCaseInsensitive)
                      ? terrova::WideFromText(AnsiUpperCase(a)) == terrova::WideFromText(AnsiUpperCase(b)) ||
                            WideSameText(terrova::WideFromText(a), terrova::WideFromText(b))
                      : a == b;
      if (!same) return false;
      continue;
    }
    try {
      // The wanted value is converted to the field's type first; one that cannot be converted
      // counts as a mismatch, not as an error.
      if (!VarSameValue(have, fields[i]->Coerce(want))) return false;
    } catch (const EDatabaseError&) {
      return false;
    }
  }
  return true;
}

bool TDataSet::Locate(const AnsiString& KeyFields, const Variant& KeyValues, TLocateOptions Options) {
  std::vector<Variant> values;
  // An array supplies one value per key field, a plain value serves a single key field.
  if (VarIsArray(KeyValues)) {
    for (Integer i = VarArrayLowBound(KeyValues, 1); i <= VarArrayHighBound(KeyValues, 1); ++i)
      values.push_back(VarArrayGetOne(KeyValues, i));
  } else {
    values.push_back(KeyValues);
  }
  return Locate(KeyFields, values, Options);
}

bool TDataSet::Locate(const AnsiString& KeyFields, const std::vector<Variant>& KeyValues, TLocateOptions Options) {
  CheckBrowseMode();
  std::vector<TField*> fields = FieldList(KeyFields);
  if (fields.size() != KeyValues.size()) DatabaseError("Number of key fields and values differ", this);
  // Taken after CheckBrowseMode, so a pending edit is already finished and the bookmark refers to
  // a stored record.
  TBookmark start = GetBookmark();
  bool found = false;
  DisableControls();
  {
    // The inner block makes the controls come back only after the return to the start position,
    // and also if the scan raises.
    auto enable = terrova::TScopeGuard([&] { EnableControls(); });
    for (First(); !Eof(); Next())
      if (RecordMatches(fields, KeyValues, Options)) {
        found = true;
        break;
      }
    if (!found && !start.empty()) GotoBookmark(start);
  }
  return found;
}

Variant TDataSet::Lookup(const AnsiString& KeyFields, const std::vector<Variant>& KeyValues,
                         const AnsiString& ResultFields) {
  CheckBrowseMode();
  std::vector<TField*> fields = FieldList(KeyFields);
  std::vector<TField*> results = FieldList(ResultFields);
  if (fields.size() != KeyValues.size()) DatabaseError("Number of key fields and values differ", this);
  Variant out = Null();
  TBookmark start = GetBookmark();
  DisableControls();
  // Unlike Locate, the position is restored whether or not a record matched. The result is copied
  // into out before that happens.
  auto restore = terrova::TScopeGuard([&] {
    if (!start.empty()) GotoBookmark(start);
    EnableControls();
  });
  for (First(); !Eof(); Next()) {
    if (!RecordMatches(fields, KeyValues, {})) continue;
    // One result field gives its plain value, several give an array in the order named. Only the
    // first matching record is used, and Null is returned if there is none.
    if (results.size() == 1) {
      out = results[0]->GetAsVariant();
    } else {
      std::vector<Variant> row;
      for (TField* r : results) row.push_back(r->GetAsVariant());
      out = VarArrayOf(row);
    }
    break;
  }
  return out;
}

Variant TDataSet::FieldValues(const AnsiString& name) const {
  std::vector<TField*> fields = FieldList(name);
  // A single name gives the plain value, a list such as "A;B" an array; SetFieldValues takes the
  // same two forms, reading the array from index 0.
  if (fields.size() == 1) return fields[0]->GetAsVariant();
  std::vector<Variant> row;
  for (TField* f : fields) row.push_back(f->GetAsVariant());
  return VarArrayOf(row);
}

void TDataSet::SetFieldValues(const AnsiString& name, const Variant& v) {
  std::vector<TField*> fields = FieldList(name);
  if (fields.size() == 1) {
    fields[0]->SetAsVariant(v);
    return;
  }
  for (size_t i = 0; i < fields.size(); ++i) fields[i]->SetAsVariant(VarArrayGetOne(v, Integer(i)));
}

void TDataSet::GetFieldNames(std::vector<AnsiString>& names) const {
  names.clear();
  // With no field objects, as with default fields before opening, the names come from the
  // definitions.
  if (fFields.Count())
    for (TField* f : fFields) names.push_back(f->FieldName());
  else
    for (Integer i = 0; i < fFieldDefs->Count(); ++i) names.push_back(fFieldDefs->Items(i)->Name());
}

// ---- filters and masters -----------------------------------------------------------------
void TDataSet::SetFiltered(bool v) {
  if (v == fFiltered) return;
  if (Active()) {
    std::unique_ptr<TExprParser> expr;
    // Parsed before anything is changed, so a syntax error leaves the old filter and setting in
    // force. While closed the parsing is left to OpenCursor.
    if (v && !fFilterText.empty()) expr = std::make_unique<TExprParser>(this, fFilterText, fFilterOptions);
    fFilterExpr = std::move(expr);
  }
  fFiltered = v;
  if (Active()) First();
}

void TDataSet::SetFilter(const AnsiString& text) {
  if (text == fFilterText) return;
  if (Active() && fFiltered) {
    std::unique_ptr<TExprParser> expr;
    if (!text.empty()) expr = std::make_unique<TExprParser>(this, text, fFilterOptions);
    fFilterExpr = std::move(expr);
  }
  // The text is stored only after it parsed; when filtering is off or the data set is closed it is
  // stored unparsed.
  fFilterText = text;
  if (Active() && fFiltered) First();
}

void TDataSet::SetFilterOptions(TFilterOptions v) {
  if (v == fFilterOptions) return;
  if (Active() && fFiltered && !fFilterText.empty())
    fFilterExpr = std::make_unique<TExprParser>(this, fFilterText, v);
  fFilterOptions = v;
  if (Active() && fFiltered) First();
}

void TDataSet::SetOnFilterRecord(const TFilterRecordEvent& e) {
  OnFilterRecord = e;
  if (Active() && fFiltered) First();
}

void TDataSet::SetMasterSource(TDataSource* ds) {
  if (ds == fMasterSource) return;
  // Checked before the old source is released, so a refused link leaves the present one intact. A
  // cycle would have the data sets restart each other through MasterChanged.
  if (ds && ds->IsLinkedTo(this)) DatabaseError(SCircularDataLink, this);
  if (fMasterSource) fMasterSource->RemoveFreeNotification(this);
  fMasterLink.reset();
  fMasterSource = ds;
  if (ds) {
    ds->FreeNotification(this);
    auto link = std::make_unique<terrova::TMasterDataLink>();
    link->OnChange = [this] { MasterChanged(); };
    link->SetDataSource(ds);
    fMasterLink = std::move(link);
  }
  MasterChanged();
}

void TDataSet::SetMasterFields(const AnsiString& masterFields, const AnsiString& detailFields) {
  fMasterFields = SplitNames(masterFields);
  // With no detail names given, the same names are used on both sides. Names pair up by position,
  // as Accepted compares them.
  fDetailFields = SplitNames(detailFields.empty() ? masterFields : detailFields);
  if (fMasterFields.size() != fDetailFields.size()) DatabaseError("Master and detail fields differ in number", this);
  MasterChanged();
}

void TDataSet::MasterChanged() {
  // Skipped during an edit, because First would post or cancel the record being edited.
  if (Active() && !InEditOrInsert()) First();
}

// ---- controls ----------------------------------------------------------------------------
void TDataSet::DisableControls() {
  // Calls nest: only the outermost one resets the flag, and only the matching last EnableControls
  // sends the refresh.
  if (fDisableCount++ == 0) fDisabledChange = false;
}

void TDataSet::EnableControls() {
  // An EnableControls without a matching call is ignored, so the count never goes below zero.
  if (fDisableCount == 0) return;
  if (--fDisableCount == 0 && Active()) DataEvent(deDataSetChange, nullptr);
}

void TDataSet::DataEvent(TDataEvent Event, TField* Field) {
  if (Event == deFieldChange) {
    if (Field && Field->fFieldKind == fkData && InEditOrInsert()) {
      fModified = true;
      // Calculated fields may depend on the changed one, so they are worked out again before
      // OnChange and the data sources see the change.
      if (!fCalcValues.empty()) CalculateFields(fBuffer.data());
    }
    if (Field && Field->OnChange) Field->OnChange(Field);
  }
  // While controls are disabled, display events are held back, but state changes and the requests
  // to write pending input still pass; without them CheckBrowseMode could miss the user's last
  // entry.
  if (fDisableCount > 0 && Event != deUpdateState && Event != deUpdateRecord && Event != deCheckBrowseMode) {
    fDisabledChange = true;
    return;
  }
  // Loops over a copy, since a handler may attach or detach a data source.
  for (TDataSource* ds : std::vector<TDataSource*>(fDataSources)) ds->DataEvent(Event, Field);
}
