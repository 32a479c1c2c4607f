// The message records and message numbers of the Messages unit, registered
// from its tables: a creator per record (a fresh zero record), the record's
// fields as its members, and the constants as the narrowest integer Variants.
#include <array>
#include <cstring>
#include <typeinfo>
#include <utility>

#include "ImportUnit.h"
#include "Messages.h"
#include "RtlImports.h"

namespace {
using terrova::TMessageField;
using terrova::TMessageRecord;

// Holds one record of any kind; the bytes past its size stay zero.
class TMessageRecordWrapper final : public TZJRecordWrapper {
 public:
  TMessageRecordWrapper(const TRecordTypeInfo* type, const void* from) : TZJRecordWrapper(type) {
    if (from) std::memcpy(fData.data(), from, type->Size);
  }
  void* GetRecordData() override { return fData.data(); }

 private:
  std::array<Byte, terrova::kMessageRecordMaxSize> fData{};
};

// The registries tell record types apart by a C++ type: one tag per record.
template <size_t I> struct TRecordTag {};
template <size_t... I> constexpr std::array<const std::type_info*, sizeof...(I)> Tags(std::index_sequence<I...>) {
  return {&typeid(TRecordTag<I>)...};
}
const std::array<const std::type_info*, terrova::kMessageRecordCount> kTags =
    Tags(std::make_index_sequence<terrova::kMessageRecordCount>());

// A field as an ordinal published property: written through the 32-bit
// integer the value converts to, read back sign- or zero-extended.
template <terrova::TMessageFieldType K> void GetField(const void* record, const TRecordField& f, Variant& result) {
  result = Variant(terrova::ReadMessageField(record, {f.Name.c_str(), K, Byte(f.Offset)}));
}
template <terrova::TMessageFieldType K> void SetField(void* record, const TRecordField& f, const Variant& value) {
  terrova::WriteMessageField(record, {f.Name.c_str(), K, Byte(f.Offset)}, terrova::marshal::IntOf(value));
}
struct TAccessors {
  decltype(TRecordField::Get) Get;
  decltype(TRecordField::Set) Set;
};
template <size_t... K> constexpr std::array<TAccessors, sizeof...(K)> Accessors(std::index_sequence<K...>) {
  return {TAccessors{&GetField<terrova::TMessageFieldType(K)>, &SetField<terrova::TMessageFieldType(K)>}...};
}
constexpr auto kAccessors = Accessors(std::make_index_sequence<terrova::mfByte + 1>());

void RegisterRecord(const TMessageRecord& r, size_t index) {
  auto* t = new TRecordTypeInfo();
  t->Name = r.Name;
  t->Type = kTags[index];
  t->Size = r.Size;
  t->Create = [](const TRecordTypeInfo& ti, const void* from) -> IDispatch* {
    IDispatch* d = new TMessageRecordWrapper(&ti, from);
    d->AddRef();
    return d;
  };
  for (const TMessageField& f : r.Fields) {
    TRecordField field;
    field.Name = f.Name;
    field.TypeName = terrova::MessageFieldTypeName(f.Type);
    field.Get = kAccessors[f.Type].Get;
    field.Set = kAccessors[f.Type].Set;
    field.Offset = f.Offset;
    t->Fields.push_back(std::move(field));
  }
  RegisterRecordType(t);
}

// The narrowest integer Variant: 0 to 255 a Byte, up to 65535 a Word, the
// negative codes a ShortInt.
Variant ConstantValue(Integer v) {
  if (v >= 0) return v <= 0xFF ? Variant(Byte(v)) : v <= 0xFFFF ? Variant(Word(v)) : Variant(v);
  return v >= -0x80 ? Variant(ShortInt(v)) : v >= -0x8000 ? Variant(SmallInt(v)) : Variant(v);
}
}  // namespace

TR_IMPORT_UNIT(Messages_imp) {
  const auto records = terrova::MessageRecords();
  for (size_t i = 0; i < records.size(); ++i) RegisterRecord(records[i], i);
  for (const terrova::TMessageConstant& c : terrova::MessageConstants()) RegisterConst(c.Name, ConstantValue(c.Value));
}
