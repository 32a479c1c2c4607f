// DB: data sets, fields and their definitions, parameters, data sources and
// data links. A data set keeps one active record buffer; descendants move a
// cursor and fill buffers (GetRecord), and read and write field values.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "ClassesComponents.h"
#include "SysUtils.h"
#include "Variants.h"

TR_EXCEPTION(EDatabaseError, Exception)

// Raises EDatabaseError; with a component, its name leads the message ("Table1: ...").
[[noreturn]] void DatabaseError(const AnsiString& message, TComponent* component = nullptr);

namespace terrova::dbconsts {
inline constexpr const char* SNotEditing = "Dataset not in edit or insert mode";
inline constexpr const char* SDataSetClosed = "Cannot perform this operation on a closed dataset";
inline constexpr const char* SDataSetOpen = "Cannot perform this operation on an open dataset";
inline constexpr const char* SDataSetEmpty = "Cannot perform this operation on an empty dataset";
inline constexpr const char* SDataSetReadOnly = "Cannot modify a read-only dataset";
inline constexpr const char* SFieldNotFound = "Field '%s' not found";
inline constexpr const char* SFieldRequired = "Field '%s' must have a value";
inline constexpr const char* SFieldReadOnly = "Field '%s' cannot be modified";
inline constexpr const char* SFieldValueTooLong = "Value too long for field '%s'";
// Takes two arguments, the text of the value and then the name of the field; the other field
// messages with a marker take the name alone.
inline constexpr const char* SInvalidFieldValue = "'%s' is not a valid value for field '%s'";
inline constexpr const char* SFieldTypeMismatch = "Type mismatch for field '%s'";
inline constexpr const char* SDuplicateFieldName = "Duplicate field name '%s'";
inline constexpr const char* SNoRecords = "No Records";
inline constexpr const char* SRecordNotFound = "Record not found";
inline constexpr const char* SBookmarkNotFound = "Bookmark not found";
inline constexpr const char* SCircularDataLink = "Circular datalinks are not allowed";
inline constexpr const char* SParameterNotFound = "Parameter '%s' not found";
inline constexpr const char* SFieldIndexError = "Field index out of range";
}  // namespace terrova::dbconsts

TR_ENUM(TFieldType, ftUnknown, ftString, ftSmallint, ftInteger, ftWord, ftBoolean, ftFloat, ftCurrency, ftBCD, ftDate,
        ftTime, ftDateTime, ftBytes, ftVarBytes, ftAutoInc, ftBlob, ftMemo, ftGraphic, ftFmtMemo, ftParadoxOle,
        ftDBaseOle, ftTypedBinary, ftCursor, ftFixedChar, ftWideString, ftLargeint)
TR_ENUM(TFieldKind, fkData, fkCalculated, fkLookup, fkInternalCalc)
TR_ENUM(TDataSetState, dsInactive, dsBrowse, dsEdit, dsInsert, dsSetKey, dsCalcFields, dsFilter, dsNewValue, dsOldValue,
        dsCurValue, dsBlockRead, dsInternalCalc, dsOpening)
TR_ENUM(TDataEvent, deFieldChange, deRecordChange, deDataSetChange, deDataSetScroll, deLayoutChange, deUpdateRecord,
        deUpdateState, deCheckBrowseMode)
TR_ENUM(TGetMode, gmCurrent, gmNext, gmPrior)
TR_ENUM(TGetResult, grOK, grBOF, grEOF, grError)
TR_ENUM(TBookmarkFlag, bfCurrent, bfBOF, bfEOF, bfInserted)
TR_ENUM(TLocateOption, loCaseInsensitive, loPartialKey)
TR_SET(TLocateOptions, TLocateOption)
TR_ENUM(TFieldAttribute, faHiddenCol, faReadonly, faRequired, faLink, faUnNamed, faFixed)
TR_SET(TFieldAttributes, TFieldAttribute)
TR_ENUM(TIndexOption, ixPrimary, ixUnique, ixDescending, ixCaseInsensitive, ixExpression, ixNonMaintained)
TR_SET(TIndexOptions, TIndexOption)
TR_ENUM(TFilterOption, foCaseInsensitive, foNoPartialCompare)
TR_SET(TFilterOptions, TFilterOption)
TR_ENUM(TParamType, ptUnknown, ptInput, ptOutput, ptInputOutput, ptResult)

using TRecordBuffer = Byte*;
using TBookmark = std::vector<Byte>;

// Declared ahead because the delegate types, fields, links and data sets refer to each other by
// pointer.
class TDataSet;
class TField;
class TDataSource;
namespace terrova::db {
// Only declared here, so users of this header need not see the parser. TDataSet owns one through a
// unique_ptr, which needs the full type wherever the data set is constructed or destroyed; its
// constructor and destructor must therefore stay out of line.
class TExprParser;
}

using TDataSetNotifyEvent = terrova::Delegate<void(TDataSet* DataSet)>;
using TFilterRecordEvent = terrova::Delegate<void(TDataSet* DataSet, bool& Accept)>;
using TFieldNotifyEvent = terrova::Delegate<void(TField* Sender)>;
using TFieldGetTextEvent = terrova::Delegate<void(TField* Sender, AnsiString& Text, bool DisplayText)>;
using TFieldSetTextEvent = terrova::Delegate<void(TField* Sender, const AnsiString& Text)>;
using TDataChangeEvent = terrova::Delegate<void(TObject* Sender, TField* Field)>;
// The quoted names repeat the parameters of each delegate type in their order, so a changed
// signature needs a change here as well.
TR_METHOD_TYPE(TDataSetNotifyEvent, "DataSet")
TR_METHOD_TYPE(TFilterRecordEvent, "DataSet", "Accept")
TR_METHOD_TYPE(TDataChangeEvent, "Sender", "Field")

// Binds any callable to a delegate that stays valid while the returned holder lives
// (for code that has no object with a member to bind: tests, scripts' glue).
namespace terrova {
// Left without a body, so that only the function-signature form below can be used; any other
// argument fails to compile.
template <class Sig> class DelegateHolder;
template <class R, class... A> class DelegateHolder<R(A...)> {
 public:
  // The callable lives on the heap, so its address stays the same when the holder itself is moved
  // and delegates made earlier keep working.
  explicit DelegateHolder(std::function<R(A...)> f) : fFunc(std::make_unique<std::function<R(A...)>>(std::move(f))) {}
  // A delegate carries a plain function and a data pointer. The lambda captures nothing; it gets
  // the std::function back from the data pointer and calls it with the same arguments. Reference
  // parameters stay references, so a handler can still change a bool& Accept.
  Delegate<R(A...)> Get() const {
    return Delegate<R(A...)>([](void* d, A... a) -> R { return (*static_cast<std::function<R(A...)>*>(d))(a...); },
                             fFunc.get());
  }
  // Lets a holder be assigned straight to an event. Keep the holder in a variable: a temporary
  // dies at the end of the statement and leaves the event with a dangling pointer.
  operator Delegate<R(A...)>() const { return Get(); }

 private:
  // Sole owner of the callable, which makes the holder movable but not copyable.
  std::unique_ptr<std::function<R(A...)>> fFunc;
};
}  // namespace terrova

// ---- field definitions -------------------------------------------------------------------
class TFieldDef : public TCollectionItem {
  TR_CLASS(TFieldDef, TCollectionItem)
  using CtorArg = TCollection*;
  explicit TFieldDef(TCollection* collection) : TCollectionItem(collection) {}
  const AnsiString& Name() const { return fName; }
  void SetName(const AnsiString& v) { fName = v; }
  TFieldType DataType() const { return fDataType; }
  void SetDataType(TFieldType v) { fDataType = v; }
  Integer Size() const { return fSize; }
  void SetSize(Integer v) { fSize = v; }
  Integer Precision() const { return fPrecision; }
  void SetPrecision(Integer v) { fPrecision = v; }
  // Required is not stored apart: it is the faRequired member of the attribute set, so
  // SetAttributes changes it too.
  bool Required() const { return fAttributes.Contains(faRequired); }
  void SetRequired(bool v);
  TFieldAttributes Attributes() const { return fAttributes; }
  // Replaces the whole set; to change one attribute, start from Attributes().
  void SetAttributes(TFieldAttributes a) { fAttributes = a; }
  // An explicit number wins when it is positive; otherwise the position counts from 1, so the
  // third definition (index 2) gives 3. Such implied numbers shift when definitions are inserted
  // or moved.
  Integer FieldNo() const { return fFieldNo > 0 ? fFieldNo : Index() + 1; }
  void SetFieldNo(Integer n) { fFieldNo = n; }
  // A field of the class that this definition stands for, owned by AOwner.
  TField* CreateField(TComponent* AOwner, TDataSet* DataSet);
  void Assign(TPersistent* Source) override;

 private:
  AnsiString fName;
  TFieldType fDataType = ftUnknown;
  Integer fSize = 0;
  Integer fPrecision = 0;
  Integer fFieldNo = 0;
  TFieldAttributes fAttributes;
};

class TFieldDefs : public TOwnedCollection {
  TR_CLASS(TFieldDefs, TOwnedCollection)
  explicit TFieldDefs(TPersistent* AOwner);
  // The cast is unchecked and relies on the collection holding TFieldDef items only.
  TFieldDef* Items(Integer i) const { return static_cast<TFieldDef*>(TCollection::Items(i)); }
  // Returns a blank definition with type ftUnknown and size 0; the caller sets name and type
  // before fields are made from it.
  TFieldDef* AddFieldDef() { return static_cast<TFieldDef*>(Add()); }
  // This overload would hide the inherited Add that AddFieldDef calls, so the using declaration
  // below brings that one back.
  void Add(const AnsiString& Name, TFieldType DataType, Integer Size = 0, bool Required = false);
  TFieldDef* Find(const AnsiString& Name) const;  // raises "Field '%s' not found"
  Integer IndexOf(const AnsiString& Name) const;
  using TCollection::Add;
};

class TIndexDef : public TCollectionItem {
  TR_CLASS(TIndexDef, TCollectionItem)
  using CtorArg = TCollection*;
  explicit TIndexDef(TCollection* collection) : TCollectionItem(collection) {}
  // Plain members: assigning them runs no code, so the owning collection hears nothing of the
  // change.
  AnsiString Name, Fields, Expression;
  TIndexOptions Options;
  void Assign(TPersistent* Source) override;
};

class TIndexDefs : public TOwnedCollection {
  TR_CLASS(TIndexDefs, TOwnedCollection)
  explicit TIndexDefs(TPersistent* AOwner);
  TIndexDef* Items(Integer i) const { return static_cast<TIndexDef*>(TCollection::Items(i)); }
  // Hides the inherited Add in the same way as in TFieldDefs, hence the using declaration at the
  // end of the class.
  void Add(const AnsiString& Name, const AnsiString& Fields, TIndexOptions Options);
  TIndexDef* FindIndexForFields(const AnsiString& Fields) const;  // nullptr when none
  Integer IndexOf(const AnsiString& Name) const;
  using TCollection::Add;
};

// ---- fields ------------------------------------------------------------------------------
class TField : public TComponent {
  TR_CLASS(TField, TComponent)
  explicit TField(TComponent* AOwner);
  ~TField() override;

  TDataSet* DataSet() const { return fDataSet; }
  void SetDataSet(TDataSet* ds);
  const AnsiString& FieldName() const { return fFieldName; }
  // Stores the name without looking for duplicates. While no display label is set, the label
  // changes along with it.
  void SetFieldName(const AnsiString& v) { fFieldName = v; }
  AnsiString DisplayLabel() const { return fDisplayLabel.empty() ? fFieldName : fDisplayLabel; }
  void SetDisplayLabel(const AnsiString& v) { fDisplayLabel = v; }
  AnsiString DisplayName() const { return DisplayLabel(); }
  Integer FieldNo() const { return fFieldNo; }
  void SetFieldNo(Integer n) { fFieldNo = n; }
  Integer Index() const;
  TFieldType DataType() const { return fDataType; }
  TFieldKind FieldKind() const { return fFieldKind; }
  void SetFieldKind(TFieldKind k) { fFieldKind = k; }
  // Covers both calculated kinds. Lookup fields are not included, so code that means every field
  // without stored data must ask Lookup() too.
  bool Calculated() const { return fFieldKind == fkCalculated || fFieldKind == fkInternalCalc; }
  bool Lookup() const { return fFieldKind == fkLookup; }
  Integer Size() const { return fSize; }
  // Virtual because for some classes the size shapes the native buffer: a string field's DataSize
  // is derived from it, so buffers laid out for the old size no longer fit after a change.
  virtual void SetSize(Integer v) { fSize = v; }
  bool Required() const { return fRequired; }
  void SetRequired(bool v) { fRequired = v; }
  bool ReadOnly() const { return fReadOnly; }
  void SetReadOnly(bool v) { fReadOnly = v; }
  bool Visible() const { return fVisible; }
  void SetVisible(bool v) { fVisible = v; }
  // Zero or less means no width was set, and the class decides: 10 by default, the size for string
  // fields.
  Integer DisplayWidth() const { return fDisplayWidth > 0 ? fDisplayWidth : DefaultDisplayWidth(); }
  void SetDisplayWidth(Integer v) { fDisplayWidth = v; }
  bool CanModify() const;

  // Lookup fields: the value of LookupResultField in LookupDataSet where
  // LookupKeyFields equal this data set's KeyFields.
  TDataSet* LookupDataSet() const { return fLookupDataSet; }
  void SetLookupDataSet(TDataSet* ds);
  // The two key lists are matched by position, so they must name the same number of fields in the
  // same order.
  AnsiString KeyFields, LookupKeyFields, LookupResultField;

  // The value; Null when the field is empty.
  Variant Value() const { return GetAsVariant(); }
  // Goes through the virtual setter, so a class that overrides SetAsVariant also governs SetValue
  // and Clear.
  void SetValue(const Variant& v) { SetAsVariant(v); }
  bool IsNull() const;
  // Clearing is an ordinary write of Null, not a separate path, so whatever the setter does for a
  // value applies to it too.
  void Clear() { SetAsVariant(Null()); }
  // The virtual accessors are the points to override; the short AsString, AsInteger, AsFloat and
  // AsBoolean below only call them.
  virtual AnsiString GetAsString() const;
  virtual void SetAsString(const AnsiString& v);
  virtual WideString GetAsWideString() const;
  virtual void SetAsWideString(const WideString& v);
  virtual Integer GetAsInteger() const;
  virtual void SetAsInteger(Integer v);
  virtual Int64 GetAsLargeInt() const;
  virtual void SetAsLargeInt(Int64 v);
  virtual Double GetAsFloat() const;
  virtual void SetAsFloat(Double v);
  virtual Currency GetAsCurrency() const;
  virtual void SetAsCurrency(Currency v);
  virtual bool GetAsBoolean() const;
  virtual void SetAsBoolean(bool v);
  virtual TDateTime GetAsDateTime() const;
  virtual void SetAsDateTime(TDateTime v);
  virtual Variant GetAsVariant() const;
  virtual void SetAsVariant(const Variant& v);
  AnsiString AsString() const { return GetAsString(); }
  Integer AsInteger() const { return GetAsInteger(); }
  Double AsFloat() const { return GetAsFloat(); }
  bool AsBoolean() const { return GetAsBoolean(); }

  // Text for display (DisplayText) and for editing (Text), through OnGetText when set.
  AnsiString DisplayText() const { return GetTextOf(true); }
  // The same route as DisplayText with the flag off; the flag reaches OnGetText, so a handler can
  // give a short form for display and the full one for editing.
  AnsiString Text() const { return GetTextOf(false); }
  void SetText(const AnsiString& v);

  // The value before the edit (OldValue) and the edited value (NewValue).
  Variant OldValue() const;

  // The canonical value of the field's kind for a value of another kind; raises
  // "'%s' is not a valid value for field '%s'" or "Type mismatch for field '%s'".
  virtual Variant Coerce(const Variant& v) const;
  // The native buffer form used by GetFieldData / SetFieldData.
  virtual Integer DataSize() const { return 0; }
  // The two native conversions work on a buffer of DataSize() bytes that the caller provides. The
  // layout belongs to the class, so both directions and DataSize must change together.
  virtual Variant FromNative(const Byte* buffer) const;
  virtual void ToNative(const Variant& v, Byte* buffer) const;

  void Validate();  // runs OnValidate

  TFieldNotifyEvent OnChange;
  TFieldNotifyEvent OnValidate;
  // The handler gives its result through the Text reference.
  TFieldGetTextEvent OnGetText;
  TFieldSetTextEvent OnSetText;

  // The field keeps raw pointers to components such as the lookup data set; this is the hook
  // through which a component learns that another one is being removed.
  void Notification(TComponent* AComponent, TOperation Operation) override;

 protected:
  friend class TDataSet;
  friend class TFieldDef;
  // DisplayText and Text differ by the flag; numbers, booleans, dates, blobs and memos each bring
  // their own form.
  virtual AnsiString FormatText(const Variant& v, bool displayText) const;
  virtual Integer DefaultDisplayWidth() const { return 10; }
  // Protected, because the type belongs to the field's class: the conversions and the buffer size
  // are written for it, and outside code cannot change one without the other.
  void SetDataType(TFieldType t) { fDataType = t; }
  // Marked noreturn, as is TypeMismatch, so a conversion can end in either call without a dummy
  // return value.
  [[noreturn]] void InvalidValue(const AnsiString& text) const;
  [[noreturn]] void TypeMismatch() const;
  AnsiString GetTextOf(bool displayText) const;

  TDataSet* fDataSet = nullptr;
  AnsiString fFieldName, fDisplayLabel;
  Integer fFieldNo = 0;
  TFieldType fDataType = ftUnknown;
  TFieldKind fFieldKind = fkData;
  Integer fSize = 0;
  bool fRequired = false, fReadOnly = false, fVisible = true;
  Integer fDisplayWidth = 0;
  TDataSet* fLookupDataSet = nullptr;
  // Stays -1 while the field has no slot, so check it before using it as an index.
  Integer fCalcIndex = -1;  // slot in the data set's calculated values
};

class TStringField : public TField {
  TR_CLASS(TStringField, TField)
  explicit TStringField(TComponent* AOwner);
  Variant Coerce(const Variant& v) const override;  // longer than Size: "Value too long ..."
  // One byte more than Size for the closing zero: a field of size 20 needs 21 bytes.
  Integer DataSize() const override { return fSize + 1; }
  Variant FromNative(const Byte* buffer) const override;
  void ToNative(const Variant& v, Byte* buffer) const override;

 protected:
  Integer DefaultDisplayWidth() const override { return fSize; }
};

class TWideStringField : public TStringField {
  TR_CLASS(TWideStringField, TStringField)
  explicit TWideStringField(TComponent* AOwner);
  Variant Coerce(const Variant& v) const override;  // Size counts UTF-16 units
  // Two bytes per UTF-16 unit, with room for a closing zero unit: size 20 needs 42 bytes. Size
  // counts units, so a character outside the basic plane uses two of them.
  Integer DataSize() const override { return (fSize + 1) * 2; }
  Variant FromNative(const Byte* buffer) const override;
  void ToNative(const Variant& v, Byte* buffer) const override;
  // The narrow accessors are overridden because the value itself is wide and must be converted in
  // both directions.
  AnsiString GetAsString() const override;
  void SetAsString(const AnsiString& v) override;
};

// Numbers with DisplayFormat and EditFormat (FormatFloat masks).
class TNumericField : public TField {
  TR_CLASS(TNumericField, TField)
  explicit TNumericField(TComponent* AOwner) : TField(AOwner) {}
  // Masks are plain members, so a change takes effect when the text is next asked for, and nothing
  // is told to redraw.
  AnsiString DisplayFormat, EditFormat;

 protected:
  AnsiString FormatText(const Variant& v, bool displayText) const override;
  // The text of a number without a mask. Float and BCD fields override it; the integer fields use
  // this one.
  virtual AnsiString PlainText(const Variant& v) const;
};

class TIntegerField : public TNumericField {
  TR_CLASS(TIntegerField, TNumericField)
  explicit TIntegerField(TComponent* AOwner);
  Variant Coerce(const Variant& v) const override;  // range of the field's kind
  // Not a constant, unlike in the float and BCD classes, since one class serves integer kinds of
  // different widths.
  Integer DataSize() const override;
  Variant FromNative(const Byte* buffer) const override;
  void ToNative(const Variant& v, Byte* buffer) const override;
  // As two zeros mean no limits, a field restricted to exactly 0 cannot be expressed this way.
  Int64 MinValue = 0, MaxValue = 0;  // both 0: the kind's range

 protected:
  // The limits are Int64 even for the small kinds, so one comparison in 64 bits serves them all
  // without overflow.
  Int64 KindMin() const;
  Int64 KindMax() const;
};
// Like the three classes after it, this one declares only a constructor; conversions, limits and
// buffer handling are those of TIntegerField.
class TSmallintField : public TIntegerField {
  TR_CLASS(TSmallintField, TIntegerField)
  explicit TSmallintField(TComponent* AOwner);
};
class TWordField : public TIntegerField {
  TR_CLASS(TWordField, TIntegerField)
  explicit TWordField(TComponent* AOwner);
};
class TAutoIncField : public TIntegerField {
  TR_CLASS(TAutoIncField, TIntegerField)
  explicit TAutoIncField(TComponent* AOwner);
};
class TLargeintField : public TIntegerField {
  TR_CLASS(TLargeintField, TIntegerField)
  explicit TLargeintField(TComponent* AOwner);
};

class TFloatField : public TNumericField {
  TR_CLASS(TFloatField, TNumericField)
  explicit TFloatField(TComponent* AOwner);
  Variant Coerce(const Variant& v) const override;
  Integer DataSize() const override { return sizeof(Double); }
  Variant FromNative(const Byte* buffer) const override;
  void ToNative(const Variant& v, Byte* buffer) const override;
  Integer Precision = 15;
  // Spelled in lower case so that it does not hide the type name Currency inside the class.
  bool currency = false;  // money text when no DisplayFormat

 protected:
  AnsiString PlainText(const Variant& v) const override;
};

class TCurrencyField : public TFloatField {
  TR_CLASS(TCurrencyField, TFloatField)
  explicit TCurrencyField(TComponent* AOwner);
};

// Exact decimals: Size is the number of decimals (at most 4), Precision the digits.
class TBCDField : public TNumericField {
  TR_CLASS(TBCDField, TNumericField)
  explicit TBCDField(TComponent* AOwner);
  Variant Coerce(const Variant& v) const override;  // Currency; too many digits: invalid value
  // Currency is a 64-bit count of ten-thousandths, so 12.5 is 125000. That explains both the
  // 8-byte buffer and the limit of four decimals.
  Integer DataSize() const override { return sizeof(Int64); }
  Variant FromNative(const Byte* buffer) const override;
  void ToNative(const Variant& v, Byte* buffer) const override;
  Integer Precision = 18;

 protected:
  AnsiString PlainText(const Variant& v) const override;
};

class TBooleanField : public TField {
  TR_CLASS(TBooleanField, TField)
  explicit TBooleanField(TComponent* AOwner);
  Variant Coerce(const Variant& v) const override;  // "True"/"False" or DisplayValues' texts
  // A boolean takes two bytes in the native buffer, so a caller that passes the address of a C++
  // bool would have its neighbour overwritten.
  Integer DataSize() const override { return 2; }
  Variant FromNative(const Byte* buffer) const override;
  void ToNative(const Variant& v, Byte* buffer) const override;
  // "Yes;No": the texts of true and false.
  AnsiString DisplayValues() const { return fDisplayValues; }
  void SetDisplayValues(const AnsiString& v);

 protected:
  AnsiString FormatText(const Variant& v, bool displayText) const override;
  // fDisplayValues holds the pair as given, the other two its parts. The defaults make True and
  // False the texts of a new field.
  AnsiString fDisplayValues, fTrueText = "True", fFalseText = "False";
};

class TDateTimeField : public TField {
  TR_CLASS(TDateTimeField, TField)
  explicit TDateTimeField(TComponent* AOwner);
  Variant Coerce(const Variant& v) const override;
  // Date, time and date-time fields share this form: a double whose whole part counts days and
  // whose fraction is the time of day, so 0.25 is six in the morning.
  Integer DataSize() const override { return sizeof(Double); }
  Variant FromNative(const Byte* buffer) const override;
  void ToNative(const Variant& v, Byte* buffer) const override;
  AnsiString DisplayFormat;  // FormatDateTime mask; empty: the kind's short form

 protected:
  AnsiString FormatText(const Variant& v, bool displayText) const override;
};
// Differs from its base only through its constructor, as TTimeField does; buffer form and
// conversions are inherited.
class TDateField : public TDateTimeField {
  TR_CLASS(TDateField, TDateTimeField)
  explicit TDateField(TComponent* AOwner);
};
class TTimeField : public TDateTimeField {
  TR_CLASS(TTimeField, TDateTimeField)
  explicit TTimeField(TComponent* AOwner);
};

// Blobs and memos hold their bytes as a string Variant; they have no native buffer.
class TBlobField : public TField {
  TR_CLASS(TBlobField, TField)
  explicit TBlobField(TComponent* AOwner);
  // DataSize stays at the base's 0, so code that allocates a buffer from it gets none; blob values
  // travel as Variants instead.
  Variant Coerce(const Variant& v) const override;
  Integer BlobSize() const;

 protected:
  AnsiString FormatText(const Variant& v, bool displayText) const override;
};
class TMemoField : public TBlobField {
  TR_CLASS(TMemoField, TBlobField)
  explicit TMemoField(TComponent* AOwner);

 protected:
  // The only thing a memo overrides is its text form; storage and conversion are the blob's.
  AnsiString FormatText(const Variant& v, bool displayText) const override;
};

// The field class of a field type; nullptr for types without one.
using TFieldClassFactory = TField* (*)(TComponent*);
// Returns a function that builds the field for a given owner. Test the result before calling it,
// since a type without a class gives nullptr.
TFieldClassFactory FieldClassOf(TFieldType t);

// The fields of a data set, in order; the list does not own them.
class TFields {
 public:
  explicit TFields(TDataSet* ds) : fDataSet(ds) {}
  Integer Count() const { return Integer(fList.size()); }
  // Goes through Fields, so the subscript is range-checked and raises as well.
  TField* operator[](Integer i) const { return Fields(i); }
  TField* Fields(Integer i) const;  // raises "Field index out of range"
  // Meant for probing whether a field exists; use FieldByName where a missing field is an error.
  TField* FindField(const AnsiString& name) const;
  TField* FieldByName(const AnsiString& name) const;  // raises "Field '%s' not found"
  TField* FieldByNumber(Integer n) const;
  void Add(TField* f);
  void Remove(TField* f);
  Integer IndexOf(const TField* f) const;
  // Drops the pointers only: the fields live on and still point to their data set, so whoever owns
  // them must free or detach them.
  void Clear() { fList.clear(); }
  // These are iterators of the vector itself, so adding or removing a field during a loop
  // invalidates them; collect the fields first.
  auto begin() const { return fList.begin(); }
  auto end() const { return fList.end(); }

 private:
  TDataSet* fDataSet;
  std::vector<TField*> fList;
};

// ---- parameters --------------------------------------------------------------------------
class TParam : public TCollectionItem {
  TR_CLASS(TParam, TCollectionItem)
  using CtorArg = TCollection*;
  explicit TParam(TCollection* collection) : TCollectionItem(collection) {}
  AnsiString Name;
  TFieldType DataType = ftUnknown;
  TParamType ParamType = ptInput;
  Variant Value() const { return fValue; }
  void SetValue(const Variant& v);
  // Treats an unassigned Variant like Null. A new parameter starts as Null, so it counts as null
  // until a value is set.
  bool IsNull() const { return fValue.IsNull() || fValue.IsEmpty(); }
  // Resets the value but keeps DataType, so a Null can still be bound with the right type.
  void Clear() { fValue = Null(); }
  AnsiString AsString() const { return VarToStr(fValue); }
  // Each typed setter records the type along with the value, so a later call with another setter
  // changes DataType too.
  void SetAsString(const AnsiString& v) { SetTyped(ftString, Variant(v)); }
  void SetAsInteger(Integer v) { SetTyped(ftInteger, Variant(v)); }
  void SetAsLargeInt(Int64 v) { SetTyped(ftLargeint, Variant(v)); }
  void SetAsFloat(Double v) { SetTyped(ftFloat, Variant(v)); }
  void SetAsCurrency(Currency v) { SetTyped(ftCurrency, Variant(v)); }
  // Takes a Currency as SetAsCurrency does; only the recorded type differs, and values carry at
  // most four decimals.
  void SetAsBCD(Currency v) { SetTyped(ftBCD, Variant(v)); }
  void SetAsBoolean(bool v) { SetTyped(ftBoolean, Variant(v)); }
  // Built with FromDate so that the Variant is a date and not a plain number.
  void SetAsDateTime(TDateTime v) { SetTyped(ftDateTime, Variant::FromDate(v)); }
  void SetAsDate(TDateTime v) { SetTyped(ftDate, Variant::FromDate(v)); }
  void SetAsMemo(const AnsiString& v) { SetTyped(ftMemo, Variant(v)); }
  // The bytes travel in a string, exactly as for a memo; DataType alone tells the two apart.
  void SetAsBlob(const AnsiString& v) { SetTyped(ftBlob, Variant(v)); }
  // Takes the field's value and type.
  void AssignField(TField* f);
  void Assign(TPersistent* Source) override;

 private:
  // The single place where type and value are set together. It converts nothing, so each caller
  // must pass a Variant that suits the type.
  void SetTyped(TFieldType t, const Variant& v) {
    DataType = t;
    fValue = v;
  }
  Variant fValue = Null();
};

class TParams : public TCollection {
  TR_CLASS(TParams, TCollection)
  TParams();
  // Unchecked cast, valid as long as the collection creates TParam items only.
  TParam* Items(Integer i) const { return static_cast<TParam*>(TCollection::Items(i)); }
  TParam* CreateParam(TFieldType t, const AnsiString& name, TParamType pt = ptInput);
  TParam* FindParam(const AnsiString& name) const;
  TParam* ParamByName(const AnsiString& name) const;  // raises "Parameter '%s' not found"
  // Reads ":name" markers of SQL text (outside quotes and comments, "::" kept),
  // adds a parameter for each new name, and returns the text with "?" in their
  // place; names lists each marker's name in order.
  AnsiString ParseSQL(const AnsiString& sql, bool createParams, std::vector<AnsiString>* names = nullptr);
};

// ---- data sources and links --------------------------------------------------------------
class TDataLink {
 public:
  TDataLink() = default;
  virtual ~TDataLink();
  // A data source keeps raw pointers to its links, so a copy would name a source that does not
  // know it. Copying is therefore ruled out.
  TDataLink(const TDataLink&) = delete;
  TDataLink& operator=(const TDataLink&) = delete;

  TDataSource* DataSource() const { return fDataSource; }
  void SetDataSource(TDataSource* ds);
  TDataSet* DataSet() const;
  bool Active() const { return fActive; }
  bool Editing() const { return fEditing; }
  bool ReadOnly = false;
  bool Edit();  // puts the data set in edit mode; false when it cannot
  void UpdateRecord();

 protected:
  friend class TDataSource;
  virtual void ActiveChanged() {}
  virtual void EditingChanged() {}
  // The defaults form a chain: a scroll or a layout change becomes DataSetChanged, which becomes
  // RecordChanged(nullptr). A link that overrides only RecordChanged thus hears of all three.
  virtual void DataSetChanged() { RecordChanged(nullptr); }
  // Override this when moves can be handled more cheaply than a full refresh; the default throws
  // the distance away.
  virtual void DataSetScrolled(Integer Distance) { DataSetChanged(); }
  virtual void LayoutChanged() { DataSetChanged(); }
  // A null Field means that the whole record may have changed; otherwise only the given field did.
  virtual void RecordChanged(TField* Field) {}
  virtual void UpdateData() {}
  virtual void CheckBrowseMode() {}
  virtual void FocusControl(TField** Field) {}
  void DataEvent(TDataEvent Event, TField* Field);
  void UpdateState();

 private:
  // Not owned by the link. Change it through SetDataSource, since the source keeps its own list of
  // links that must agree with this pointer.
  TDataSource* fDataSource = nullptr;
  bool fActive = false, fEditing = false, fUpdating = false;
};

namespace terrova {
// Tells a detail when its master's record changes (not while the master edits).
class TMasterDataLink : public TDataLink {
 public:
  // Set by the detail side; it takes no argument, so the callback has to read the master's new
  // values itself.
  std::function<void()> OnChange;

 protected:
  void ActiveChanged() override { Changed(); }
  // Layout changes arrive here too, because the inherited LayoutChanged calls DataSetChanged.
  void DataSetChanged() override { Changed(); }
  void DataSetScrolled(Integer) override { Changed(); }
  // A change to a single field of the master is ignored; only the null that stands for the whole
  // record makes the detail react.
  void RecordChanged(TField* f) override {
    if (!f) Changed();
  }

 private:
  void Changed();
};
}  // namespace terrova

class TDataSource : public TComponent {
  TR_CLASS(TDataSource, TComponent)
  explicit TDataSource(TComponent* AOwner);
  ~TDataSource() override;
  TDataSet* DataSet() const { return fDataSet; }
  void SetDataSet(TDataSet* ds);  // raises "Circular datalinks are not allowed"
  bool Enabled() const { return fEnabled; }
  void SetEnabled(bool v);
  bool AutoEdit = true;
  TDataSetState State() const;
  // Lets a link be tested for a cycle before it is made: a data set that ended up depending on
  // itself would pass its events around without end.
  bool IsLinkedTo(TDataSet* ds) const;
  void Edit();

  TNotifyEvent OnStateChange;
  TDataChangeEvent OnDataChange;
  TNotifyEvent OnUpdateData;

  void Notification(TComponent* AComponent, TOperation Operation) override;

 private:
  friend class TDataSet;
  friend class TDataLink;
  // Private and open to TDataSet as a friend: events come in from the data set here and go out to
  // the links through NotifyLinks.
  void DataEvent(TDataEvent Event, TField* Field);
  void NotifyLinks(TDataEvent Event, TField* Field);
  void AddLink(TDataLink* l);
  void RemoveLink(TDataLink* l);
  TDataSet* fDataSet = nullptr;
  bool fEnabled = true;
  TDataSetState fLastState = dsInactive;
  // Raw pointers to links owned elsewhere, so a link has to leave the list before it is destroyed
  // or the next event would reach a dead object.
  std::vector<TDataLink*> fLinks;
};

// ---- the data set ------------------------------------------------------------------------
class TDataSet : public TComponent {
  TR_CLASS(TDataSet, TComponent)
  explicit TDataSet(TComponent* AOwner);
  ~TDataSet() override;

  // Opening and closing.
  void Open() { SetActive(true); }
  void Close() { SetActive(false); }
  // True in any state but dsInactive, which includes dsOpening, so it does not prove that opening
  // has finished.
  bool Active() const { return fState != dsInactive; }
  void SetActive(bool v);
  TDataSetState State() const { return fState; }
  // The only two states it accepts; dsSetKey, dsCalcFields and the others give false even though a
  // buffer may be in use.
  bool InEditOrInsert() const { return fState == dsEdit || fState == dsInsert; }

  // Navigation.
  void First();
  void Last();
  void Next();
  void Prior();
  Integer MoveBy(Integer Distance);  // the distance moved
  bool Bof() const { return fBOF; }
  bool Eof() const { return fEOF; }
  // Tells whether there is a current record, from a flag, so it costs no counting and respects the
  // filter that FetchRecord applies.
  bool IsEmpty() const { return !fHasRecord; }
  virtual Integer RecordCount();
  virtual Integer RecNo();
  // The default ignores the number without an error; a data set that can position by number must
  // override it.
  virtual void SetRecNo(Integer n) {}
  void Refresh();

  // Bookmarks.
  TBookmark GetBookmark();
  void GotoBookmark(const TBookmark& b);  // raises "Bookmark not found" for a stale one
  virtual bool BookmarkValid(const TBookmark& b);
  virtual Integer CompareBookmarks(const TBookmark& a, const TBookmark& b);
  // A bookmark owns its bytes, so this only empties it; one that simply goes out of scope leaks
  // nothing.
  void FreeBookmark(TBookmark& b) { b.clear(); }

  // Editing.
  void Edit();
  void Insert();
  void Append();
  void Post();
  void Cancel();
  void Delete();
  void CheckBrowseMode();  // posts a pending edit
  void UpdateRecord();     // data links write their pending input
  // The base looks only at ReadOnly. A descendant with its own reasons to refuse should combine
  // them with this result, or the flag loses its effect.
  virtual bool CanModify() const { return !ReadOnly; }
  bool Modified() const { return fModified; }
  bool ReadOnly = false;

  // Searching.
  bool Locate(const AnsiString& KeyFields, const Variant& KeyValues, TLocateOptions Options);
  // The form to override. An override hides the other Locate in the descendant, which needs a
  // using declaration to keep both callable there.
  virtual bool Locate(const AnsiString& KeyFields, const std::vector<Variant>& KeyValues, TLocateOptions Options);
  Variant Lookup(const AnsiString& KeyFields, const std::vector<Variant>& KeyValues, const AnsiString& ResultFields);
  // Wraps the value as a one-element list, so an array Variant counts as one key value here; use
  // the vector form for several key fields.
  Variant Lookup(const AnsiString& KeyFields, const Variant& KeyValue, const AnsiString& ResultFields) {
    return Lookup(KeyFields, std::vector<Variant>{KeyValue}, ResultFields);
  }

  // Filtering.
  bool Filtered() const { return fFiltered; }
  void SetFiltered(bool v);
  // Assigning this member directly only stores the handler; SetOnFilterRecord is the route that
  // can act on the change.
  TFilterRecordEvent OnFilterRecord;
  void SetOnFilterRecord(const TFilterRecordEvent& e);
  // A filter expression over the fields ("CITY = 'Lon*' and BONUS > 1"), checked
  // before OnFilterRecord; a text that does not parse raises and is not kept.
  const AnsiString& Filter() const { return fFilterText; }
  void SetFilter(const AnsiString& text);
  TFilterOptions FilterOptions() const { return fFilterOptions; }
  void SetFilterOptions(TFilterOptions v);

  // Master-detail: only the records whose DetailFields equal MasterFields of
  // MasterSource's current record; the set follows the master's moves.
  TDataSource* MasterSource() const { return fMasterSource; }
  void SetMasterSource(TDataSource* ds);
  // Both lists pair up by position: the first detail field is compared with the first master
  // field, and so on, so their lengths must agree.
  void SetMasterFields(const AnsiString& masterFields, const AnsiString& detailFields);

  // Fields.
  TFields& Fields() { return fFields; }
  TFieldDefs* FieldDefs() const { return fFieldDefs.get(); }
  TIndexDefs* IndexDefs() const { return fIndexDefs.get(); }
  TField* FieldByName(const AnsiString& name) const { return fFields.FieldByName(name); }
  TField* FindField(const AnsiString& name) const { return fFields.FindField(name); }
  Integer FieldCount() const { return fFields.Count(); }
  Variant FieldValues(const AnsiString& name) const;  // "A;B" gives an array
  void SetFieldValues(const AnsiString& name, const Variant& v);
  void GetFieldNames(std::vector<AnsiString>& names) const;
  bool DefaultFields() const { return fDefaultFields; }
  void ClearFields();  // frees the persistent fields (closed data set only)

  // Controls.
  void DisableControls();
  void EnableControls();
  // The state is a count, not a flag, so nested blocks work: each DisableControls needs its own
  // EnableControls, even when an exception cuts the block short.
  bool ControlsDisabled() const { return fDisableCount > 0; }

  TDataSetNotifyEvent BeforeOpen, AfterOpen, BeforeClose, AfterClose, BeforeInsert, AfterInsert, BeforeEdit, AfterEdit,
      BeforePost, AfterPost, BeforeCancel, AfterCancel, BeforeDelete, AfterDelete, BeforeScroll, AfterScroll,
      BeforeRefresh, AfterRefresh, OnNewRecord, OnCalcFields;

  // For descendants and fields: the buffer whose values fields read now.
  TRecordBuffer ActiveBuffer() const;
  // Native access: the caller's buffer must hold the field's DataSize() bytes. Blob fields have no
  // such form and need the Variant access below.
  virtual bool GetFieldData(TField* Field, void* Buffer);
  virtual void SetFieldData(TField* Field, const void* Buffer);
  // Variant access; the default goes through the native buffers above.
  virtual bool GetFieldValue(TField* Field, Variant& Value);
  // A data set that holds Variants can override this pair and never touch native buffers; override
  // both, or reads and writes take different routes.
  virtual void SetFieldValue(TField* Field, const Variant& Value);
  void DataEvent(TDataEvent Event, TField* Field);

  void Notification(TComponent* AComponent, TOperation Operation) override;

 protected:
  friend class TField;
  friend class TDataSource;
  // The cursor layer that descendants give.
  virtual void InternalOpen() = 0;
  virtual void InternalClose() = 0;
  virtual bool IsCursorOpen() const = 0;
  // The one call that both moves and reads: GetMode says whether to stay, go forward or go back,
  // and the result tells success from running off either end or an error.
  virtual TGetResult GetRecord(TRecordBuffer Buffer, TGetMode GetMode, bool DoCheck) = 0;
  virtual void InternalFirst() = 0;
  virtual void InternalLast() = 0;
  virtual void InternalInitRecord(TRecordBuffer Buffer) = 0;
  virtual void InternalPost() = 0;
  virtual void InternalDelete() = 0;
  virtual void InternalAddRecord(TRecordBuffer Buffer, bool Append) = 0;
  // Bare bytes without a length; their number is BookmarkSize, which the descendant must agree on
  // with itself.
  virtual void InternalGotoBookmark(const Byte* Bookmark) = 0;
  virtual void InternalSetToRecord(TRecordBuffer Buffer) = 0;
  // This and SetBookmarkData keep a bookmark inside the record buffer, so a descendant must
  // reserve room for it there.
  virtual void GetBookmarkData(TRecordBuffer Buffer, Byte* Data) = 0;
  virtual void SetBookmarkData(TRecordBuffer Buffer, const Byte* Data) = 0;
  virtual TBookmarkFlag GetBookmarkFlag(TRecordBuffer Buffer) = 0;
  virtual void SetBookmarkFlag(TRecordBuffer Buffer, TBookmarkFlag Value) = 0;
  // The default RecordBufferSize adds 16 bytes to this. A descendant that keeps more than that
  // behind the record, such as a flag and a long bookmark, must override that method too.
  virtual Integer GetRecordSize() = 0;
  // Defaults that descendants may replace.
  virtual Integer RecordBufferSize() { return GetRecordSize() + 16; }
  virtual void InternalInitFieldDefs() {}
  // The empty defaults make these steps optional: a descendant overrides those for which its
  // storage has work to do.
  virtual void InternalEdit() {}
  virtual void InternalCancel() {}
  virtual void InternalInsert() {}
  virtual void InternalRefresh() {}
  virtual void InternalHandleException();
  virtual void DoOnNewRecord();
  virtual void ClearCalcFields(TRecordBuffer Buffer) {}

  // Helpers that the platform gives descendants.
  void CreateFields();   // default fields from FieldDefs
  // Concerns the default fields only; persistent ones survive a close and go through ClearFields.
  void DestroyFields();  // frees the default fields
  void BindFields(bool Binding);
  void CheckActive() const;
  void CheckInactive() const;
  void Resync();
  void SetModified(bool v) { fModified = v; }
  // The active record's own buffer (ActiveBuffer may be a candidate's).
  TRecordBuffer ActiveRecordBuffer() const { return const_cast<Byte*>(fBuffer.data()); }
  // Starts at 0, meaning no bookmark bytes; a descendant that supports bookmarks sets it before
  // any are taken.
  Integer BookmarkSize = 0;

 private:
  void OpenCursor();
  void CloseCursor();
  void ResizeBuffers();
  void ClearBuffers();
  // Fetches into the active buffer; runs calculated fields and the filter.
  bool FetchRecord(TRecordBuffer buffer, TGetMode mode);
  bool Accepted(TRecordBuffer buffer);
  void CalculateFields(TRecordBuffer buffer);
  void SetState(TDataSetState s);
  void CheckRequiredFields();
  // An event without a handler is skipped, so callers need no test of their own. The handler runs
  // synchronously, and an exception it raises passes to the caller.
  void DoEvent(const TDataSetNotifyEvent& e) {
    if (e) e(this);
  }
  void Scrolled();
  void BeginInsert(bool append);
  bool RecordMatches(const std::vector<TField*>& fields, const std::vector<Variant>& values, TLocateOptions options);
  std::vector<TField*> FieldList(const AnsiString& names) const;
  void MasterChanged();

  TDataSetState fState = dsInactive;
  // A closed set is at both ends at once, so a loop that runs until Eof does not start.
  bool fBOF = true, fEOF = true, fHasRecord = false, fModified = false;
  bool fFiltered = false, fDefaultFields = false, fInFilter = false;
  Integer fDisableCount = 0;
  bool fDisabledChange = false;
  // fBuffer holds the active record, and ActiveRecordBuffer hands out a pointer into it; resizing
  // the vector makes such pointers invalid, so none may be kept across a reopen.
  std::vector<Byte> fBuffer, fTempBuffer, fSavedBuffer;
  // Lets filter and calculation code read a record that is not yet the active one through the
  // ordinary fields.
  TRecordBuffer fReading = nullptr;  // while a candidate is filtered or calculated
  // Goes with fSavedBuffer: without it, restoring the bytes would not tell whether they stood for
  // a record at all.
  bool fSavedHasRecord = false;
  // Passing this during construction is fine, as TFields merely stores the pointer.
  TFields fFields{this};
  std::unique_ptr<TFieldDefs> fFieldDefs;
  std::unique_ptr<TIndexDefs> fIndexDefs;
  std::vector<TDataSource*> fDataSources;
  // Calculated values live outside the record buffer, indexed by the field's fCalcIndex, and so
  // need a saved copy of their own.
  std::vector<Variant> fCalcValues, fSavedCalcValues, fOldValues;
  TDataSource* fMasterSource = nullptr;
  // Held by its base type; deleting through it relies on TDataLink's virtual destructor.
  std::unique_ptr<TDataLink> fMasterLink;
  // Parallel lists: entry i of one belongs to entry i of the other.
  std::vector<AnsiString> fMasterFields, fDetailFields;
  AnsiString fFilterText;
  TFilterOptions fFilterOptions;
  // Derived from fFilterText, so it must be dropped whenever the text or the filter options
  // change; the text is what lasts across a close.
  std::unique_ptr<terrova::db::TExprParser> fFilterExpr;  // parsed on first use while open
};
