// DB: data sources, data links and parameters.
#include <algorithm>

#include "DB.h"

using namespace terrova::dbconsts;

// DataSet and Enabled go through their setters, so assigning them by property also updates the
// registration with the data set and tells the links.
TR_CLASS_IMPL(TDataSource) {
  c.prop("AutoEdit", &T::AutoEdit).Default(true);
  c.prop("DataSet", &T::DataSet, &T::SetDataSet);
  c.prop("Enabled", &T::Enabled, &T::SetEnabled).Default(true);
  c.prop("OnStateChange", &T::OnStateChange);
  c.prop("OnDataChange", &T::OnDataChange);
  c.prop("OnUpdateData", &T::OnUpdateData);
}
TR_CLASS_IMPL(TParam) {}
TR_CLASS_IMPL(TParams) {}

// ---- TDataLink ---------------------------------------------------------------------------
TDataLink::~TDataLink() { SetDataSource(nullptr); }

// The old source lets go before the new one takes over: RemoveLink clears fDataSource and AddLink
// sets it, so the reverse order would end with a null source. UpdateState runs last, on the final
// source.
void TDataLink::SetDataSource(TDataSource* ds) {
  if (ds == fDataSource) return;
  if (fDataSource) fDataSource->RemoveLink(this);
  if (ds) ds->AddLink(this);
  UpdateState();
}

TDataSet* TDataLink::DataSet() const { return fDataSource ? fDataSource->DataSet() : nullptr; }

// Compares the state of source and data set with the two stored flags and calls a hook only when
// its flag changes. Each flag is stored before its hook, so the hook reads the new value. Going
// from browse to edit leaves active true and turns editing true, so only EditingChanged runs. A
// ReadOnly link is active but not editing.
void TDataLink::UpdateState() {
  bool active = fDataSource && fDataSource->Enabled() && DataSet() && DataSet()->Active();
  if (active != fActive) {
    fActive = active;
    ActiveChanged();
  }
  bool editing = active && DataSet()->InEditOrInsert() && !ReadOnly;
  if (editing != fEditing) {
    fEditing = editing;
    EditingChanged();
  }
}

// Returns the flag that UpdateState last stored, not the outcome of the call. A source that
// declines, with AutoEdit off for example, leaves it as it was.
bool TDataLink::Edit() {
  if (!ReadOnly && fDataSource) fDataSource->Edit();
  return fEditing;
}

// While fUpdating is set, DataEvent holds back RecordChanged, so the field changes made by
// UpdateData do not reload the control that is handing over its text. The flag is also cleared
// when UpdateData throws, or the link would stay deaf to later changes.
void TDataLink::UpdateRecord() {
  fUpdating = true;
  try {
    UpdateData();
  } catch (...) {
    fUpdating = false;
    throw;
  }
  fUpdating = false;
}

void TDataLink::DataEvent(TDataEvent Event, TField* Field) {
  switch (Event) {
    case deUpdateState: UpdateState(); break;
    case deFieldChange:
    case deRecordChange:
      if (!fUpdating) RecordChanged(Field);
      break;
    case deDataSetChange: DataSetChanged(); break;
    case deDataSetScroll: DataSetScrolled(0); break;
    case deLayoutChange: LayoutChanged(); break;
    case deUpdateRecord: UpdateRecord(); break;
    case deCheckBrowseMode: CheckBrowseMode(); break;
  }
}

// Changes are passed on only while the master is outside edit and insert, so details do not follow
// a half-entered key.
void terrova::TMasterDataLink::Changed() {
  if (OnChange && DataSet() && !DataSet()->InEditOrInsert()) OnChange();
}

// ---- TDataSource -------------------------------------------------------------------------
TDataSource::TDataSource(TComponent* AOwner) : TComponent(AOwner) {}

TDataSource::~TDataSource() {
  SetDataSet(nullptr);
  // Loops over a copy, because SetDataSource(nullptr) erases the link from fLinks through
  // RemoveLink.
  for (TDataLink* l : std::vector<TDataLink*>(fLinks)) l->SetDataSource(nullptr);
}

bool TDataSource::IsLinkedTo(TDataSet* ds) const {
  // Walks the master chain upwards; bounded by the number of data sets met.
  std::vector<const TDataSet*> seen;
  for (TDataSet* d = fDataSet; d; d = d->MasterSource() ? d->MasterSource()->DataSet() : nullptr) {
    if (d == ds) return true;
    // A data set met twice means a ring that may not contain ds. It is answered as linked, which
    // ends the walk and makes SetDataSet refuse.
    if (std::find(seen.begin(), seen.end(), d) != seen.end()) return true;
    seen.push_back(d);
  }
  return false;
}

void TDataSource::SetDataSet(TDataSet* ds) {
  if (ds == fDataSet) return;
  // Both checks come before any change, so a refused data set leaves the present connection whole.
  if (ds && ds->MasterSource() == this) DatabaseError(SCircularDataLink, this);
  if (ds && ds->MasterSource() && ds->MasterSource()->IsLinkedTo(ds)) DatabaseError(SCircularDataLink, this);
  if (fDataSet) {
    std::erase(fDataSet->fDataSources, this);
    fDataSet->RemoveFreeNotification(this);
  }
  fDataSet = ds;
  if (ds) {
    ds->fDataSources.push_back(this);
    ds->FreeNotification(this);
  }
  // Sent after both sides know each other, since the links read the new data set while handling
  // it.
  DataEvent(deUpdateState, nullptr);
}

void TDataSource::Notification(TComponent* AComponent, TOperation Operation) {
  TComponent::Notification(AComponent, Operation);
  // The data set is leaving, so only the pointer is dropped and its fDataSources list is not
  // touched.
  if (Operation == opRemove && AComponent == fDataSet) {
    fDataSet = nullptr;
    DataEvent(deUpdateState, nullptr);
  }
}

void TDataSource::SetEnabled(bool v) {
  fEnabled = v;
  // Reaches the links even when v is false, because DataEvent handles deUpdateState before it
  // tests fEnabled. Setting the same value again is harmless, as the receivers compare with what
  // they stored.
  DataEvent(deUpdateState, nullptr);
}

// A disabled source looks the same as one without a data set.
TDataSetState TDataSource::State() const { return fDataSet && fEnabled ? fDataSet->State() : dsInactive; }

void TDataSource::Edit() {
  // State() gives dsBrowse only with a data set present, so fDataSet needs no test of its own.
  if (AutoEdit && State() == dsBrowse) fDataSet->Edit();
}

void TDataSource::AddLink(TDataLink* l) {
  fLinks.push_back(l);
  l->fDataSource = this;
}

void TDataSource::RemoveLink(TDataLink* l) {
  std::erase(fLinks, l);
  l->fDataSource = nullptr;
}

void TDataSource::NotifyLinks(TDataEvent Event, TField* Field) {
  // A handler may remove or destroy links, so the loop runs over a copy and looks each pointer up
  // in the live list before using it. Links added meanwhile miss this event.
  for (TDataLink* l : std::vector<TDataLink*>(fLinks))
    if (std::find(fLinks.begin(), fLinks.end(), l) != fLinks.end()) l->DataEvent(Event, Field);
}

void TDataSource::DataEvent(TDataEvent Event, TField* Field) {
  // A source being destroyed (with its owner, whose methods its events are)
  // still tells its links, never its events.
  const bool quiet = ComponentState().Contains(csDestroying);
  if (Event == deUpdateState) {
    TDataSetState s = State();
    NotifyLinks(Event, Field);
    if (s != fLastState) {
      // Stored before the event, so a handler that causes another state event is compared with the
      // new state.
      fLastState = s;
      if (OnStateChange && !quiet) OnStateChange(this);
    }
    return;
  }
  if (!fEnabled) return;
  NotifyLinks(Event, Field);
  if (quiet) return;
  if ((Event == deFieldChange || Event == deRecordChange || Event == deDataSetChange || Event == deDataSetScroll) &&
      OnDataChange)
    OnDataChange(this, Field);
  // The links have already written their pending data by now, so the handler sees it in the
  // record.
  if (Event == deUpdateRecord && OnUpdateData) OnUpdateData(this);
}

// ---- parameters --------------------------------------------------------------------------
void TParam::SetValue(const Variant& v) {
  // Unassigned is stored as Null. The type is then inferred from v only while it is unknown: a
  // first value of 5 makes the parameter ftInteger, and a later text leaves it so.
  fValue = v.IsEmpty() ? Null() : v;
  if (DataType != ftUnknown) return;
  // The mask removes the by-reference flag, so a reference to a string counts as varString.
  switch (VarType(v) & varTypeMask) {
    case varSmallint:
    case varShortInt:
    case varByte:
    case varWord:
    case varInteger: DataType = ftInteger; break;
    case varInt64:
    // Unsigned 32-bit values go up to 4294967295, beyond what ftInteger holds.
    case varLongWord: DataType = ftLargeint; break;
    case varSingle:
    case varDouble: DataType = ftFloat; break;
    case varCurrency: DataType = ftCurrency; break;
    case varDate: DataType = ftDateTime; break;
    case varBoolean: DataType = ftBoolean; break;
    case varOleStr: DataType = ftWideString; break;
    case varString: DataType = ftString; break;
    // Null and unassigned leave the type unknown, so a later value can still decide it.
    default: break;
  }
}

void TParam::AssignField(TField* f) {
  // A parameter does not count by itself, so an auto-increment field becomes a plain integer. A
  // name already given is kept.
  DataType = f->DataType() == ftAutoInc ? ftInteger : f->DataType();
  fValue = f->GetAsVariant();
  if (Name.empty()) Name = f->FieldName();
}

void TParam::Assign(TPersistent* Source) {
  if (auto* s = Cast<TParam>(Source)) {
    // Copies fValue directly, so the type comes from the source and is not inferred anew.
    terrova::CopyFields(*this, *s, &TParam::Name, &TParam::DataType, &TParam::ParamType, &TParam::fValue);
    return;
  }
  if (auto* f = Cast<TField>(Source)) {
    AssignField(f);
    return;
  }
  TCollectionItem::Assign(Source);
}

TParams::TParams() : TCollection(TParam::StaticClass()) {}

TParam* TParams::CreateParam(TFieldType t, const AnsiString& name, TParamType pt) {
  // The cast holds because the constructor gives TParam to the collection as its item class.
  auto* p = static_cast<TParam*>(Add());
  p->Name = name;
  p->DataType = t;
  p->ParamType = pt;
  return p;
}

// Case is ignored and the first match wins.
TParam* TParams::FindParam(const AnsiString& name) const {
  for (Integer i = 0; i < Count(); ++i)
    if (AnsiSameText(Items(i)->Name, name)) return Items(i);
  return nullptr;
}

TParam* TParams::ParamByName(const AnsiString& name) const {
  TParam* p = FindParam(name);
  if (!p) DatabaseError(Format(SParameterNotFound, name));
  return p;
}

// Replaces each :name outside quotes and comments with ? and returns the new text. names gets one
// entry per marker, repeats included, so its order matches the question marks; the collection gets
// each name once. "a=:x or b=:x" becomes "a=? or b=?" with names x, x and one parameter.
AnsiString TParams::ParseSQL(const AnsiString& sql, bool createParams, std::vector<AnsiString>* names) {
  AnsiString out;
  out.reserve(sql.size());
  size_t i = 0, n = sql.size();
  auto isNameChar = [](char c) {
    // Bytes from 0x80 up count as name characters, so names in multi-byte text are not cut short.
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           (unsigned char)c >= 0x80;
  };
  while (i < n) {
    char c = sql[i];
    if (c == '\'' || c == '"' || c == '`' || c == '[') {
      // Quoted text and names are copied as they stand (a doubled quote stays inside).
      char close = c == '[' ? ']' : c;
      size_t j = i + 1;
      while (j < n) {
        if (sql[j] == close) {
          if (j + 1 < n && sql[j + 1] == close && close != ']') {
            j += 2;
            continue;
          }
          break;
        }
        ++j;
      }
      // Unclosed text leaves j at n, and the minimum keeps the copy inside the string. For 'ab' at
      // 0, j stops at 3 and end is 4.
      size_t end = std::min(j + 1, n);
      out.append(sql, i, end - i);
      i = end;
    } else if (c == '-' && i + 1 < n && sql[i + 1] == '-') {
      // Stops before the line break, which the next round copies as an ordinary character.
      size_t j = sql.find('\n', i);
      if (j == AnsiString::npos) j = n;
      out.append(sql, i, j - i);
      i = j;
    } else if (c == '/' && i + 1 < n && sql[i + 1] == '*') {
      size_t j = sql.find("*/", i + 2);
      j = j == AnsiString::npos ? n : j + 2;
      out.append(sql, i, j - i);
      i = j;
    } else if (c == ':' && i + 1 < n && sql[i + 1] == ':') {
      // Both colons are taken at once; otherwise the second one in x::int would start a parameter
      // named int.
      out += "::";
      i += 2;
    } else if (c == ':' && i + 1 < n && isNameChar(sql[i + 1])) {
      size_t j = i + 1;
      while (j < n && isNameChar(sql[j])) ++j;
      AnsiString name = sql.substr(i + 1, j - i - 1);
      if (createParams && !FindParam(name)) CreateParam(ftUnknown, name);
      if (names) names->push_back(name);
      out += '?';
      i = j;
    } else {
      out += c;
      ++i;
    }
  }
  return out;
}
