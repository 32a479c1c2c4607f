// DB: the field family, field and index definitions.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "DB.h"
#include "TextCodec.h"
#include "TypInfo.h"

using namespace terrova::dbconsts;

TR_CLASS_IMPL(EDatabaseError) {}
TR_CLASS_IMPL(TFieldDef) {}
TR_CLASS_IMPL(TFieldDefs) {}
TR_CLASS_IMPL(TIndexDef) {}
TR_CLASS_IMPL(TIndexDefs) {}
TR_CLASS_IMPL(TField) {}
TR_CLASS_IMPL(TStringField) {}
TR_CLASS_IMPL(TWideStringField) {}
TR_CLASS_IMPL(TNumericField) {}
TR_CLASS_IMPL(TIntegerField) {}
TR_CLASS_IMPL(TSmallintField) {}
TR_CLASS_IMPL(TWordField) {}
TR_CLASS_IMPL(TAutoIncField) {}
TR_CLASS_IMPL(TLargeintField) {}
TR_CLASS_IMPL(TFloatField) {}
TR_CLASS_IMPL(TCurrencyField) {}
TR_CLASS_IMPL(TBCDField) {}
TR_CLASS_IMPL(TBooleanField) {}
TR_CLASS_IMPL(TDateTimeField) {}
TR_CLASS_IMPL(TDateField) {}
TR_CLASS_IMPL(TTimeField) {}
TR_CLASS_IMPL(TBlobField) {}
TR_CLASS_IMPL(TMemoField) {}

// Throws on both paths and never returns, so callers need no return after it: TFieldDefs::Find
// goes straight on to Items(i) after its check. A component with a name puts that name before the
// message; null or unnamed gives the bare message.
void DatabaseError(const AnsiString& message, TComponent* component) {
  if (component && !component->Name().empty()) throw EDatabaseError(component->Name() + ": " + message);
  throw EDatabaseError(message);
}

// ---- definitions -------------------------------------------------------------------------
void TFieldDef::SetRequired(bool v) {
  if (v) fAttributes.Include(faRequired);
  else fAttributes.Exclude(faRequired);
}

// Turns a definition into a live field. The unique_ptr owns the field until the end, so an error
// raised by one of the setters, such as a duplicate name, destroys the half-built field instead of
// leaking it.
TField* TFieldDef::CreateField(TComponent* AOwner, TDataSet* DataSet) {
  TFieldClassFactory make = FieldClassOf(fDataType);
  if (!make) DatabaseError(Format("Field '%s' is of an unknown type", fName), DataSet);
  std::unique_ptr<TField> f(make(AOwner));
  f->SetFieldName(fName);
  // These types get a size even when it is 0, other types only when it is positive. An ftString of
  // size 0 becomes 20, while an ftBCD of size 0 replaces the constructor's 4 and keeps no
  // decimals.
  if (fDataType == ftString || fDataType == ftWideString || fDataType == ftFixedChar || fDataType == ftBCD || fSize > 0)
    f->SetSize(fSize > 0 || fDataType != ftString ? fSize : 20);
  if (auto* bcd = Cast<TBCDField>(f.get()); bcd && fPrecision > 0) bcd->Precision = fPrecision;
  f->SetRequired(Required());
  f->SetReadOnly(fAttributes.Contains(faReadonly));
  f->SetFieldNo(FieldNo());
  // Joins the dataset after the name is set, because SetDataSet looks for duplicates by
  // fFieldName.
  f->SetDataSet(DataSet);
  return f.release();
}

// Copies the listed members from another TFieldDef; a source of another class is left to the base
// class.
void TFieldDef::Assign(TPersistent* Source) {
  if (auto* s = Cast<TFieldDef>(Source)) {
    terrova::CopyFields(*this, *s, &TFieldDef::fName, &TFieldDef::fDataType, &TFieldDef::fSize, &TFieldDef::fPrecision,
                        &TFieldDef::fAttributes);
    return;
  }
  TCollectionItem::Assign(Source);
}

TFieldDefs::TFieldDefs(TPersistent* AOwner) : TOwnedCollection(AOwner, TFieldDef::StaticClass()) {}

// Both checks come before AddFieldDef, so a rejected name leaves no half-filled item in the
// collection.
void TFieldDefs::Add(const AnsiString& Name, TFieldType DataType, Integer Size, bool Required) {
  if (Name.empty()) DatabaseError("Field name missing");
  if (IndexOf(Name) >= 0) DatabaseError(Format(SDuplicateFieldName, Name));
  TFieldDef* d = AddFieldDef();
  d->SetName(Name);
  d->SetDataType(DataType);
  d->SetSize(Size);
  d->SetRequired(Required);
}

// Linear search without regard to case, so "ID" and "Id" count as the same field. Gives -1 when
// absent; Find raises an error instead.
Integer TFieldDefs::IndexOf(const AnsiString& Name) const {
  for (Integer i = 0; i < Count(); ++i)
    if (AnsiSameText(Items(i)->Name(), Name)) return i;
  return -1;
}

TFieldDef* TFieldDefs::Find(const AnsiString& Name) const {
  Integer i = IndexOf(Name);
  if (i < 0) DatabaseError(Format(SFieldNotFound, Name));
  return Items(i);
}

void TIndexDef::Assign(TPersistent* Source) {
  if (auto* s = Cast<TIndexDef>(Source)) {
    terrova::CopyFields(*this, *s, &TIndexDef::Name, &TIndexDef::Fields, &TIndexDef::Expression, &TIndexDef::Options);
    return;
  }
  TCollectionItem::Assign(Source);
}

TIndexDefs::TIndexDefs(TPersistent* AOwner) : TOwnedCollection(AOwner, TIndexDef::StaticClass()) {}

void TIndexDefs::Add(const AnsiString& Name, const AnsiString& Fields, TIndexOptions Options) {
  // The cast holds because the constructor gave TIndexDef as the item class of this collection.
  auto* d = static_cast<TIndexDef*>(TCollection::Add());
  d->Name = Name;
  d->Fields = Fields;
  d->Options = Options;
}

Integer TIndexDefs::IndexOf(const AnsiString& Name) const {
  for (Integer i = 0; i < Count(); ++i)
    if (AnsiSameText(Items(i)->Name, Name)) return i;
  return -1;
}

// Compares the whole field list as one text, so an index on "A;B" is not found for "B;A" or for
// "A" alone. Case does not matter, the first match wins, and null means no such index.
TIndexDef* TIndexDefs::FindIndexForFields(const AnsiString& Fields) const {
  for (Integer i = 0; i < Count(); ++i)
    if (AnsiSameText(Items(i)->Fields, Fields)) return Items(i);
  return nullptr;
}

// ---- TField ------------------------------------------------------------------------------
TField::TField(TComponent* AOwner) : TComponent(AOwner) {}

// Takes the field out of the dataset's list so that no dangling pointer stays there. It edits the
// list directly instead of calling SetDataSet, which would go through CheckInactive.
TField::~TField() {
  if (fDataSet) fDataSet->fFields.Remove(this);
}

// Keeps the two sides of the link in step: the dataset's list holds the field and fDataSet points
// back. Setting the same dataset again changes nothing, and null only detaches.
void TField::SetDataSet(TDataSet* ds) {
  if (ds == fDataSet) return;
  if (fDataSet) {
    fDataSet->CheckInactive();
    fDataSet->fFields.Remove(this);
  }
  if (ds) {
    ds->CheckInactive();
    // The name is checked before Add, so the new dataset's list does not take in a second field
    // with a name it already has.
    if (ds->FindField(fFieldName)) DatabaseError(Format(SDuplicateFieldName, fFieldName), ds);
    ds->fFields.Add(this);
  }
  fDataSet = ds;
}

Integer TField::Index() const { return fDataSet ? fDataSet->fFields.IndexOf(this) : -1; }

// Drops the notification on the old lookup dataset before asking for one on the new. The request
// is what makes Notification run when the lookup dataset is freed.
void TField::SetLookupDataSet(TDataSet* ds) {
  if (fLookupDataSet) fLookupDataSet->RemoveFreeNotification(this);
  fLookupDataSet = ds;
  if (ds) ds->FreeNotification(this);
}

void TField::Notification(TComponent* AComponent, TOperation Operation) {
  TComponent::Notification(AComponent, Operation);
  // Clears the pointer when the lookup dataset goes away, or it would point to a freed object.
  if (Operation == opRemove && AComponent == fLookupDataSet) fLookupDataSet = nullptr;
}

// A field without a dataset cannot be modified, and the dataset itself has the last word.
bool TField::CanModify() const { return !fReadOnly && fFieldKind != fkLookup && fDataSet && fDataSet->CanModify(); }

bool TField::IsNull() const {
  Variant v = GetAsVariant();
  return v.IsNull() || v.IsEmpty();
}

// The typed getters and IsNull read through here. No dataset, a closed one, or one that yields no
// value all give Null, so reading a detached field is not an error.
Variant TField::GetAsVariant() const {
  if (!fDataSet || !fDataSet->Active()) return Null();
  Variant v;
  if (!fDataSet->GetFieldValue(const_cast<TField*>(this), v)) return Null();
  return v;
}

// The typed setters all end here. The value passes the access checks, then the field class's
// Coerce, then OnValidate, and only then reaches the dataset, so an exception at any step leaves
// the stored value unchanged.
void TField::SetAsVariant(const Variant& v) {
  if (!fDataSet) DatabaseError(Format("Field '%s' has no dataset", fFieldName));
  TDataSetState s = fDataSet->State();
  // A calculated field written while the dataset is in dsCalcFields skips the read-only and
  // edit-state checks and OnValidate. Coerce still applies, so calculated values obey the same
  // size and range limits.
  bool calcWrite = Calculated() && s == dsCalcFields;
  if (!calcWrite) {
    if (fReadOnly || fFieldKind == fkLookup) DatabaseError(Format(SFieldReadOnly, DisplayName()), fDataSet);
    if (!fDataSet->InEditOrInsert()) DatabaseError(SNotEditing, fDataSet);
  }
  Variant value = Coerce(v);
  if (!calcWrite && OnValidate) OnValidate(this);
  fDataSet->SetFieldValue(this, value);
}

void TField::Validate() {
  if (OnValidate) OnValidate(this);
}

// fOldValues is indexed by the field's position in the list, so the order of fields must not
// change during an edit. An insert has no earlier value and gives Null; in other states the
// current value is the old one.
Variant TField::OldValue() const {
  if (!fDataSet) return Null();
  Integer i = Index();
  if (fDataSet->fState == dsEdit && i >= 0 && size_t(i) < fDataSet->fOldValues.size())
    return fDataSet->fOldValues[size_t(i)];
  if (fDataSet->fState == dsInsert) return Null();
  return GetAsVariant();
}

void TField::InvalidValue(const AnsiString& text) const {
  DatabaseError(Format(SInvalidFieldValue, text, DisplayName()), fDataSet);
}
void TField::TypeMismatch() const { DatabaseError(Format(SFieldTypeMismatch, DisplayName()), fDataSet); }

// Turns an unassigned Variant into Null, so that "no value" reaches the dataset in one form.
Variant TField::Coerce(const Variant& v) const { return v.IsEmpty() ? Null() : v; }

Variant TField::FromNative(const Byte*) const { return Null(); }
// Without an override a field has no native form to write: this raises a type mismatch, while
// FromNative above yields Null.
void TField::ToNative(const Variant&, Byte*) const { TypeMismatch(); }

namespace {
// Conversion that turns the Variant's own errors into the field's.
template <class F> auto Converted(const TField* f, const Variant& v, F convert) {
  try {
    return convert();
  } catch (const EVariantError&) {
    DatabaseError(Format(SInvalidFieldValue, VarToStr(v), f->DisplayName()), f->DataSet());
  } catch (const EConvertError&) {
    DatabaseError(Format(SInvalidFieldValue, VarToStr(v), f->DisplayName()), f->DataSet());
  }
}
// Null and unassigned both count as no value. The typed getters then return zero, false or empty
// text, so only IsNull tells a missing value from a real zero.
bool Empty(const Variant& v) { return v.IsNull() || v.IsEmpty(); }
}  // namespace

// Asks for the edit text, not the display text, so OnGetText and EditFormat affect the result. An
// OnGetText handler must read the value by another way, such as GetAsVariant, or it would call
// itself without end.
AnsiString TField::GetAsString() const { return GetTextOf(false); }
void TField::SetAsString(const AnsiString& v) { SetAsVariant(Variant(v)); }
WideString TField::GetAsWideString() const { return terrova::WideFromText(GetAsString()); }
void TField::SetAsWideString(const WideString& v) { SetAsVariant(Variant(v)); }
Integer TField::GetAsInteger() const {
  Variant v = GetAsVariant();
  return Empty(v) ? 0 : Converted(this, v, [&] { return v.AsInteger(); });
}
void TField::SetAsInteger(Integer v) { SetAsVariant(Variant(v)); }
Int64 TField::GetAsLargeInt() const {
  Variant v = GetAsVariant();
  return Empty(v) ? 0 : Converted(this, v, [&] { return v.AsInt64(); });
}
void TField::SetAsLargeInt(Int64 v) { SetAsVariant(Variant(v)); }
Double TField::GetAsFloat() const {
  Variant v = GetAsVariant();
  return Empty(v) ? 0.0 : Converted(this, v, [&] { return v.AsDouble(); });
}
void TField::SetAsFloat(Double v) { SetAsVariant(Variant(v)); }
Currency TField::GetAsCurrency() const {
  Variant v = GetAsVariant();
  return Empty(v) ? Currency{} : Converted(this, v, [&] { return v.AsCurrency(); });
}
void TField::SetAsCurrency(Currency v) { SetAsVariant(Variant(v)); }
bool TField::GetAsBoolean() const {
  Variant v = GetAsVariant();
  return Empty(v) ? false : Converted(this, v, [&] { return bool(v.AsBoolean()); });
}
void TField::SetAsBoolean(bool v) { SetAsVariant(Variant(v)); }
TDateTime TField::GetAsDateTime() const {
  Variant v = GetAsVariant();
  return Empty(v) ? 0.0 : Converted(this, v, [&] { return v.AsDateTime(); });
}
void TField::SetAsDateTime(TDateTime v) { SetAsVariant(Variant::FromDate(v)); }

AnsiString TField::FormatText(const Variant& v, bool) const { return VarToStr(v); }

// An OnGetText handler replaces the text entirely and is called even for Null. Without one, Null
// gives empty text, so FormatText is not handed a Null from here.
AnsiString TField::GetTextOf(bool displayText) const {
  AnsiString text;
  if (OnGetText) {
    OnGetText(const_cast<TField*>(this), text, displayText);
    return text;
  }
  Variant v = GetAsVariant();
  return Empty(v) ? AnsiString() : FormatText(v, displayText);
}

// An OnSetText handler takes over completely: the text is stored only if the handler itself
// assigns the field.
void TField::SetText(const AnsiString& v) {
  if (OnSetText) OnSetText(this, v);
  else SetAsString(v);
}

// ---- strings -----------------------------------------------------------------------------
TStringField::TStringField(TComponent* AOwner) : TField(AOwner) {
  SetDataType(ftString);
  fSize = 20;
}

// Text that is too long is refused, not cut: with a size of 20, 21 bytes raise an error. The size
// counts bytes here, and a size of 0 sets no limit.
Variant TStringField::Coerce(const Variant& v) const {
  if (Empty(v)) return Null();
  if (v.VType() == varString) {
    // Already a text: shared as it is.
    if (fSize > 0 && v.RawAnsi().size() > size_t(fSize))
      DatabaseError(Format(SFieldValueTooLong, DisplayName()), fDataSet);
    return v;
  }
  AnsiString s = VarToStr(v);
  if (fSize > 0 && s.size() > size_t(fSize)) DatabaseError(Format(SFieldValueTooLong, DisplayName()), fDataSet);
  return Variant(s);
}

Variant TStringField::FromNative(const Byte* buffer) const {
  const char* p = reinterpret_cast<const char*>(buffer);
  // strnlen stops at the size, so text that fills the buffer without a terminator is still read
  // correctly.
  return Variant(AnsiString(p, strnlen(p, size_t(fSize))));
}

// The buffer must hold the size plus one byte, since the terminator goes at buffer[n] and n can
// equal the size. Bytes after the terminator are left as they were.
void TStringField::ToNative(const Variant& v, Byte* buffer) const {
  AnsiString s = VarToStr(v);
  size_t n = std::min(s.size(), size_t(fSize));
  std::memcpy(buffer, s.data(), n);
  buffer[n] = 0;
}

TWideStringField::TWideStringField(TComponent* AOwner) : TStringField(AOwner) { SetDataType(ftWideString); }

// The size counts 16-bit units here, so a character outside the basic plane uses two of them.
Variant TWideStringField::Coerce(const Variant& v) const {
  if (Empty(v)) return Null();
  WideString s = VarToWideStr(v);
  if (fSize > 0 && s.size() > size_t(fSize)) DatabaseError(Format(SFieldValueTooLong, DisplayName()), fDataSet);
  return Variant(s);
}

Variant TWideStringField::FromNative(const Byte* buffer) const {
  WideString s;
  for (Integer i = 0; i < fSize; ++i) {
    char16_t c;
    // memcpy reads the unit without requiring the buffer to be aligned for char16_t. The loop ends
    // at a zero unit or after fSize units.
    std::memcpy(&c, buffer + 2 * i, 2);
    if (!c) break;
    s.push_back(c);
  }
  return Variant(s);
}

void TWideStringField::ToNative(const Variant& v, Byte* buffer) const {
  WideString s = VarToWideStr(v);
  size_t n = std::min(s.size(), size_t(fSize));
  std::memcpy(buffer, s.data(), n * 2);
  // The two zero bytes end the text, so the buffer needs 2 * (fSize + 1) bytes: 42 for the default
  // size of 20.
  std::memset(buffer + n * 2, 0, 2);
}

// Converts straight from the wide value to UTF-8, without going through GetTextOf, so OnGetText
// has no say here.
AnsiString TWideStringField::GetAsString() const {
  Variant v = GetAsVariant();
  return Empty(v) ? AnsiString() : terrova::Utf8FromWide(VarToWideStr(v));
}

void TWideStringField::SetAsString(const AnsiString& v) { SetAsVariant(Variant(terrova::WideFromText(v))); }

// ---- numbers -----------------------------------------------------------------------------
AnsiString TNumericField::FormatText(const Variant& v, bool displayText) const {
  // Edit text falls back to DisplayFormat when EditFormat is empty; display text never uses
  // EditFormat. With no format at all, PlainText decides.
  const AnsiString& fmt = displayText || EditFormat.empty() ? DisplayFormat : EditFormat;
  if (fmt.empty()) return PlainText(v);
  return FormatFloat(fmt, v.AsDouble());
}

AnsiString TNumericField::PlainText(const Variant& v) const { return VarToStr(v); }

TIntegerField::TIntegerField(TComponent* AOwner) : TNumericField(AOwner) { SetDataType(ftInteger); }

// With KindMax, gives the limits of the data type. The default branch serves ftInteger and
// ftAutoInc with the range of Integer.
Int64 TIntegerField::KindMin() const {
  switch (fDataType) {
    case ftSmallint: return std::numeric_limits<SmallInt>::min();
    case ftWord: return 0;
    case ftLargeint: return std::numeric_limits<Int64>::min();
    default: return std::numeric_limits<Integer>::min();
  }
}

Int64 TIntegerField::KindMax() const {
  switch (fDataType) {
    case ftSmallint: return std::numeric_limits<SmallInt>::max();
    case ftWord: return std::numeric_limits<Word>::max();
    case ftLargeint: return std::numeric_limits<Int64>::max();
    default: return std::numeric_limits<Integer>::max();
  }
}

Variant TIntegerField::Coerce(const Variant& v) const {
  if (Empty(v)) return Null();
  Int64 n = 0;
  if (VarIsStr(v)) {
    AnsiString s = Trim(VarToStr(v));
    // Blank text clears the field to Null instead of failing as a number.
    if (s.empty()) return Null();
    if (!TryStrToInt64(s, n)) InvalidValue(s);
  } else {
    n = Converted(this, v, [&] { return v.AsInt64(); });
  }
  // Zero in both MinValue and MaxValue means no range was set, and the limits of the data type
  // apply. Otherwise the pair replaces them: -10 and 0 admit -10 to 0.
  Int64 lo = MinValue || MaxValue ? MinValue : KindMin(), hi = MinValue || MaxValue ? MaxValue : KindMax();
  // The check is made on the Int64, before narrowing. In an ftSmallint field 40000 is refused
  // here; cut to 16 bits first, it would have passed as -25536.
  if (n < lo || n > hi)
    DatabaseError(
        Format("%d is not a valid value for field '%s'. The allowed range is %d to %d", n, DisplayName(), lo, hi),
        fDataSet);
  return fDataType == ftLargeint ? Variant(n) : Variant(Integer(n));
}

// These widths must match the byte counts copied in FromNative and ToNative.
Integer TIntegerField::DataSize() const {
  switch (fDataType) {
    case ftSmallint:
    case ftWord: return 2;
    case ftLargeint: return 8;
    default: return 4;
  }
}

// Smallint and Word need separate branches because the same two bytes differ by sign: FF FF is -1
// in one and 65535 in the other. Both widen to Integer, as Coerce does.
Variant TIntegerField::FromNative(const Byte* buffer) const {
  switch (fDataType) {
    case ftSmallint: {
      SmallInt x;
      std::memcpy(&x, buffer, 2);
      return Variant(Integer(x));
    }
    case ftWord: {
      Word x;
      std::memcpy(&x, buffer, 2);
      return Variant(Integer(x));
    }
    case ftLargeint: {
      Int64 x;
      std::memcpy(&x, buffer, 8);
      return Variant(x);
    }
    default: {
      Integer x;
      std::memcpy(&x, buffer, 4);
      return Variant(x);
    }
  }
}

void TIntegerField::ToNative(const Variant& v, Byte* buffer) const {
  Int64 n = v.AsInt64();
  switch (fDataType) {
    case ftSmallint:
    case ftWord: {
      // One branch serves both 16-bit types, since only the low 16 bits are written: -1 becomes
      // FFFF, and FromNative restores the sign for ftSmallint.
      uint16_t x = uint16_t(n);
      std::memcpy(buffer, &x, 2);
      break;
    }
    case ftLargeint: std::memcpy(buffer, &n, 8); break;
    default: {
      Integer x = Integer(n);
      std::memcpy(buffer, &x, 4);
    }
  }
}

TSmallintField::TSmallintField(TComponent* AOwner) : TIntegerField(AOwner) { SetDataType(ftSmallint); }
TWordField::TWordField(TComponent* AOwner) : TIntegerField(AOwner) { SetDataType(ftWord); }
TAutoIncField::TAutoIncField(TComponent* AOwner) : TIntegerField(AOwner) { SetDataType(ftAutoInc); }
TLargeintField::TLargeintField(TComponent* AOwner) : TIntegerField(AOwner) { SetDataType(ftLargeint); }

TFloatField::TFloatField(TComponent* AOwner) : TNumericField(AOwner) { SetDataType(ftFloat); }

Variant TFloatField::Coerce(const Variant& v) const {
  if (Empty(v)) return Null();
  double d = 0;
  if (VarIsStr(v)) {
    AnsiString s = Trim(VarToStr(v));
    if (s.empty()) return Null();
    if (!TryStrToFloat(s, d)) InvalidValue(s);
  } else {
    d = Converted(this, v, [&] { return v.AsDouble(); });
  }
  // NaN and the infinities are refused whether they come from text or from a number.
  if (!std::isfinite(d)) InvalidValue(VarToStr(v));
  return Variant(d);
}

Variant TFloatField::FromNative(const Byte* buffer) const {
  double d;
  std::memcpy(&d, buffer, sizeof d);
  return Variant(d);
}

void TFloatField::ToNative(const Variant& v, Byte* buffer) const {
  double d = v.AsDouble();
  std::memcpy(buffer, &d, sizeof d);
}

AnsiString TFloatField::PlainText(const Variant& v) const {
  // The currency flag selects currency style with two decimals. It changes only the text; the
  // stored value keeps its full Double precision.
  return FloatToStrF(v.AsDouble(), currency ? ffCurrency : ffGeneral, Precision, currency ? 2 : 0);
}

// Values are still converted and stored as Double by TFloatField; this class differs in its data
// type and in how its text looks.
TCurrencyField::TCurrencyField(TComponent* AOwner) : TFloatField(AOwner) {
  SetDataType(ftCurrency);
  currency = true;
}

TBCDField::TBCDField(TComponent* AOwner) : TNumericField(AOwner) {
  SetDataType(ftBCD);
  fSize = 4;
}

// Works on the scaled integer inside Currency, which counts ten-thousandths, so rounding to the
// field's decimals is exact and does not pass through Double.
Variant TBCDField::Coerce(const Variant& v) const {
  if (Empty(v)) return Null();
  Currency c;
  if (VarIsStr(v)) {
    AnsiString s = Trim(VarToStr(v));
    if (s.empty()) return Null();
    if (!TryStrToCurr(s, c)) InvalidValue(s);
  } else {
    c = Converted(this, v, [&] { return v.AsCurrency(); });
  }
  // Kept to Size decimals, halves to even; at most Precision digits in all.
  Integer scale = std::clamp(fSize, 0, 4);
  Int64 unit = 1;
  // unit is the weight of the last kept decimal: with two decimals it is 100, and with four it
  // stays 1 and no rounding is needed.
  for (Integer i = scale; i < 4; ++i) unit *= 10;
  if (unit > 1) {
    Int64 q = c.Value / unit, r = c.Value % unit;
    Int64 twice = 2 * (r < 0 ? -r : r);
    // With two decimals, 1.2350 is 12350: q is 123, r is 50, an exact half, and odd q goes up to
    // 1.24. 1.2450 has even q and stays at 1.24. Division truncates toward zero, so a negative r
    // steps q down and -1.2350 becomes -1.24.
    if (twice > unit || (twice == unit && (q % 2) != 0)) q += r < 0 ? -1 : 1;
    c.Value = q * unit;
  }
  Int64 whole = c.Value / Currency::Scale;
  Integer digits = 0;
  for (Int64 w = whole < 0 ? -whole : whole; w; w /= 10) ++digits;
  // Checked after rounding, which can add a digit: with Precision 4 and two decimals, 99.996
  // becomes 100.00, whose three whole digits exceed the two allowed. A zero whole part counts as
  // no digits, and Precision 0 turns the check off.
  if (Precision > 0 && digits > Precision - scale) InvalidValue(VarToStr(v));
  return Variant(c);
}

Variant TBCDField::FromNative(const Byte* buffer) const {
  Int64 x;
  std::memcpy(&x, buffer, 8);
  // The buffer holds the scaled integer itself, 12400 for 1.24, so neither direction rounds.
  return Variant(Currency::FromScaled(x));
}

void TBCDField::ToNative(const Variant& v, Byte* buffer) const {
  Int64 x = v.AsCurrency().Value;
  std::memcpy(buffer, &x, 8);
}

AnsiString TBCDField::PlainText(const Variant& v) const { return CurrToStr(v.AsCurrency()); }

// ---- booleans ----------------------------------------------------------------------------
TBooleanField::TBooleanField(TComponent* AOwner) : TField(AOwner) { SetDataType(ftBoolean); }

// "Yes;No" gives the two texts. Without a semicolon the whole text stands for true and false shows
// as empty; if both come out empty, True and False are used. fDisplayValues keeps what was passed
// in.
void TBooleanField::SetDisplayValues(const AnsiString& v) {
  size_t semi = v.find(';');
  AnsiString t = semi == AnsiString::npos ? v : v.substr(0, semi);
  AnsiString f = semi == AnsiString::npos ? AnsiString() : v.substr(semi + 1);
  if (t.empty() && f.empty()) {
    t = "True";
    f = "False";
  }
  fDisplayValues = v;
  fTrueText = t;
  fFalseText = f;
}

Variant TBooleanField::Coerce(const Variant& v) const {
  if (Empty(v)) return Null();
  if (VarIsStr(v)) {
    AnsiString s = Trim(VarToStr(v));
    if (s.empty()) return Null();
    // A leading part of either text is enough, as typing into a grid.
    auto starts = [&](const AnsiString& word) {
      return !word.empty() && s.size() <= word.size() && AnsiSameText(word.substr(0, s.size()), s);
    };
    // The true text is tried first, so with "On;Off" a lone "o" means true and "of" is needed for
    // false. The full words True and False work whatever the display texts are.
    if (starts(fTrueText) || AnsiSameText(s, "True")) return Variant(true);
    if (starts(fFalseText) || AnsiSameText(s, "False")) return Variant(false);
    InvalidValue(s);
  }
  return Variant(Converted(this, v, [&] { return bool(v.AsBoolean()); }));
}

Variant TBooleanField::FromNative(const Byte* buffer) const {
  uint16_t x;
  std::memcpy(&x, buffer, 2);
  // Any nonzero 16-bit value reads as true, not just the FFFF that ToNative writes.
  return Variant(x != 0);
}

void TBooleanField::ToNative(const Variant& v, Byte* buffer) const {
  uint16_t x = v.AsBoolean() ? 0xFFFF : 0;
  std::memcpy(buffer, &x, 2);
}

AnsiString TBooleanField::FormatText(const Variant& v, bool) const { return v.AsBoolean() ? fTrueText : fFalseText; }

// ---- dates and times ---------------------------------------------------------------------
TDateTimeField::TDateTimeField(TComponent* AOwner) : TField(AOwner) { SetDataType(ftDateTime); }

Variant TDateTimeField::Coerce(const Variant& v) const {
  if (Empty(v)) return Null();
  if (VarIsStr(v) && Trim(VarToStr(v)).empty()) return Null();
  TDateTime d = Converted(this, v, [&] { return VarToDateTime(v); });
  if (!std::isfinite(d)) InvalidValue(VarToStr(v));
  // The whole part of a TDateTime counts days and the fraction is the time of day. A date field
  // keeps 45000 of 45000.75, a time field keeps 0.75, which is 18:00.
  if (fDataType == ftDate) d = std::trunc(d);
  // fabs is needed because before day zero the fraction carries the sign of the date: -1.25 means
  // 06:00, stored as 0.25.
  if (fDataType == ftTime) d = std::fabs(d - std::trunc(d));
  return Variant::FromDate(d);
}

Variant TDateTimeField::FromNative(const Byte* buffer) const {
  double d;
  std::memcpy(&d, buffer, sizeof d);
  return Variant::FromDate(d);
}

void TDateTimeField::ToNative(const Variant& v, Byte* buffer) const {
  double d = VarToDateTime(v);
  std::memcpy(buffer, &d, sizeof d);
}

AnsiString TDateTimeField::FormatText(const Variant& v, bool displayText) const {
  TDateTime d = VarToDateTime(v);
  // DisplayFormat applies only to display text; edit text uses the standard form for the data
  // type.
  if (displayText && !DisplayFormat.empty()) return FormatDateTime(DisplayFormat, d);
  switch (fDataType) {
    case ftDate: return DateToStr(d);
    case ftTime: return TimeToStr(d);
    default: return DateTimeToStr(d);
  }
}

TDateField::TDateField(TComponent* AOwner) : TDateTimeField(AOwner) { SetDataType(ftDate); }
TTimeField::TTimeField(TComponent* AOwner) : TDateTimeField(AOwner) { SetDataType(ftTime); }

// ---- blobs and memos ---------------------------------------------------------------------
TBlobField::TBlobField(TComponent* AOwner) : TField(AOwner) { SetDataType(ftBlob); }

// Contents are held as a string Variant whatever came in, and BlobSize relies on this to count
// bytes. No length limit applies.
Variant TBlobField::Coerce(const Variant& v) const {
  if (Empty(v)) return Null();
  return Variant(VarToStr(v));
}

Integer TBlobField::BlobSize() const {
  Variant v = GetAsVariant();
  return Empty(v) ? 0 : Integer(VarToStr(v).size());
}

// Grids and other display text get a placeholder, while GetAsString asks with displayText false
// and receives the whole contents.
AnsiString TBlobField::FormatText(const Variant& v, bool displayText) const {
  return displayText ? AnsiString("(BLOB)") : VarToStr(v);
}

TMemoField::TMemoField(TComponent* AOwner) : TBlobField(AOwner) { SetDataType(ftMemo); }

AnsiString TMemoField::FormatText(const Variant& v, bool displayText) const {
  return displayText ? AnsiString("(MEMO)") : VarToStr(v);
}

// ---- the field list ----------------------------------------------------------------------
namespace {
template <class F> TField* Make(TComponent* owner) { return new F(owner); }
}  // namespace

// Types without a field class give null, which CreateField reports as an unknown type. Where
// several types share a class, the constructor sets the data type, so ftGraphic yields a field
// marked ftBlob.
TFieldClassFactory FieldClassOf(TFieldType t) {
  switch (t) {
    case ftString:
    case ftFixedChar: return &Make<TStringField>;
    case ftWideString: return &Make<TWideStringField>;
    case ftSmallint: return &Make<TSmallintField>;
    case ftInteger: return &Make<TIntegerField>;
    case ftWord: return &Make<TWordField>;
    case ftAutoInc: return &Make<TAutoIncField>;
    case ftLargeint: return &Make<TLargeintField>;
    case ftBoolean: return &Make<TBooleanField>;
    case ftFloat: return &Make<TFloatField>;
    case ftCurrency: return &Make<TCurrencyField>;
    case ftBCD: return &Make<TBCDField>;
    case ftDate: return &Make<TDateField>;
    case ftTime: return &Make<TTimeField>;
    case ftDateTime: return &Make<TDateTimeField>;
    case ftBlob:
    case ftGraphic:
    case ftTypedBinary:
    case ftBytes:
    case ftVarBytes: return &Make<TBlobField>;
    case ftMemo:
    case ftFmtMemo: return &Make<TMemoField>;
    default: return nullptr;
  }
}

TField* TFields::Fields(Integer i) const {
  if (i < 0 || i >= Count()) DatabaseError(SFieldIndexError, fDataSet);
  return fList[size_t(i)];
}

// Returns the first match without regard to case, or null. FieldByName is the variant for callers
// that need the field and want an error on a miss.
TField* TFields::FindField(const AnsiString& name) const {
  for (TField* f : fList)
    if (AnsiSameText(f->FieldName(), name)) return f;
  return nullptr;
}

TField* TFields::FieldByName(const AnsiString& name) const {
  TField* f = FindField(name);
  if (!f) DatabaseError(Format(SFieldNotFound, name), fDataSet);
  return f;
}

TField* TFields::FieldByNumber(Integer n) const {
  for (TField* f : fList)
    if (f->FieldNo() == n) return f;
  return nullptr;
}

// Makes no duplicate check of its own; TField::SetDataSet does that first and also sets the back
// pointer.
void TFields::Add(TField* f) { fList.push_back(f); }

// Only unlinks the field and does not delete it. Later fields move down one place, which changes
// their Index; a field not in the list is ignored.
void TFields::Remove(TField* f) { std::erase(fList, f); }

Integer TFields::IndexOf(const TField* f) const {
  auto it = std::find(fList.begin(), fList.end(), f);
  return it == fList.end() ? -1 : Integer(it - fList.begin());
}
