// Arguments of an array of const, as the platform's formatters take them.
#pragma once

#include <vector>

#include "QuillMarshal.h"
#include "SysUtils.h"
#include "Variants.h"

namespace terrova::imports {
// An array of const: each item typed as the platform types an open-array
// element (integers of 32 bits and less vtInteger, larger and unsigned ones
// vtInt64, reals and dates vtExtended ...); an item of no such kind reaches
// the formatter as a variant it refuses.
struct TConstArgs {
  explicit TConstArgs(const Variant& array) {
    // the items where the array holds them (the argument lives for the call)
    const Variant& d = terrova::detail::Direct(array.Deref());
    const std::vector<Variant>* items;
    if ((d.VType() & (varArray | varByRef)) == varArray && d.RawArray()->Bounds.size() == 1) {
      items = &d.RawArray()->Items;
    } else {
      fCopies = terrova::marshal::ArrayItems(array);
      items = &fCopies;
    }
    fCount = items->size();
    if (fCount > kInline) {  // more than fit here: the texts' places must not move as they come
      fMoreItems.resize(fCount);
      fMoreTexts.resize(fCount);
      fMoreWideTexts.resize(fCount);
    }
    for (size_t i = 0; i < fCount; ++i) Add(i, (*items)[i]);
  }
  const TVarRec* Data() const { return fCount > kInline ? fMoreItems.data() : fItems; }
  int Count() const { return int(fCount); }

 private:
  static constexpr size_t kInline = 8;
  void Add(size_t i, const Variant& item) {
    const Variant& v = item.Deref();
    TVarRec& r = fCount > kInline ? fMoreItems[i] : fItems[i];
    switch (v.VType()) {
      case varSmallint:
      case varInteger:
      case varShortInt:
      case varByte:
      case varWord:
        r.VType = vtInteger;
        r.VInteger = v.AsInteger();
        break;
      case varLongWord:
      case varInt64:
        r.VType = vtInt64;
        r.VInt64 = v.AsInt64();
        break;
      case varSingle:
      case varDouble:
      case varDate:
        r.VType = vtExtended;
        r.VExtended = v.AsDouble();
        break;
      case varCurrency:
        r.VType = vtCurrency;
        r.VCurrency = v.AsCurrency();
        break;
      case varBoolean:
        r.VType = vtBoolean;
        r.VBoolean = v.AsBoolean();
        break;
      case varString: {
        AnsiString& t = fCount > kInline ? fMoreTexts[i] : fTexts[i];
        t.assign(v.RawAnsi());
        r.VType = vtAnsiString;
        r.VAnsiString = &t;
        break;
      }
      case varOleStr: {
        WideString& t = fCount > kInline ? fMoreWideTexts[i] : fWideTexts[i];
        t.assign(v.RawWide());
        r.VType = vtWideString;
        r.VWideString = &t;
        break;
      }
      case varDispatch:
        r.VType = vtObject;
        r.VObject = VariantToObject(v);
        break;
      default: r.VType = vtVariant; r.VVariant = &item;
    }
  }

  size_t fCount = 0;
  std::vector<Variant> fCopies;  // only for arrays held otherwise
  TVarRec fItems[kInline];
  AnsiString fTexts[kInline];
  WideString fWideTexts[kInline];
  std::vector<TVarRec> fMoreItems;
  std::vector<AnsiString> fMoreTexts;
  std::vector<WideString> fMoreWideTexts;
};

}  // namespace terrova::imports
