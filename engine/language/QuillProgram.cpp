/*
 * Stores compiled scripts in a binary stream, reads them back with checks, and lists a program as
 * text. A whole script is the marker, the script text, the compiler tables, a 4-byte length and
 * the program image, read in the order they were written. Readers and writers are opened on the
 * same stream in turn, so each must be finished before the next part is touched. The stream-level
 * readers run inside Guarded, and an image passes CheckProgramImage before it is returned.
 */
#include "QuillProgram.h"

#include <algorithm>
#include <cstring>

#include "ClassesFiler.h"
#include "ClassesStreams.h"
#include "RtlConsts.h"
#include "SysUtils.h"

// ---- identifier lists -------------------------------------------------------------

Integer TIdentList::Find(const AnsiString& name) const {
  // Both branches return the first of several equal names. lower_bound gives the first name not
  // below the wanted one, which may be a different name or the end, so it is compared again before
  // its index counts.
  if (fSorted) {
    auto it = std::lower_bound(fNames.begin(), fNames.end(), name,
                               [](const AnsiString& a, const AnsiString& b) { return CompareText(a, b) < 0; });
    return it != fNames.end() && SameText(*it, name) ? Integer(it - fNames.begin()) : -1;
  }
  for (size_t i = 0; i < fNames.size(); ++i)
    if (SameText(fNames[i], name)) return Integer(i);
  return -1;
}

Integer TIdentList::FindValue(const AnsiString& name) const {
  Integer i = Find(name);
  return i < 0 ? -1 : fItems[size_t(i)]->Value;
}

Integer TIdentList::AddItem(const AnsiString& name, Integer value) {
  auto item = std::make_unique<TIdentListItem>();
  item->Value = value;
  item->Name = name;
  size_t at = fNames.size();
  // upper_bound puts a new name behind equal ones, so the earlier entry stays the one Find
  // returns: adding "b" to "a", "B", "c" gives index 2. Later entries shift, so indexes taken
  // before a sorted insert may no longer fit.
  if (fSorted)
    at = size_t(std::upper_bound(fNames.begin(), fNames.end(), name,
                                 [](const AnsiString& a, const AnsiString& b) { return CompareText(a, b) < 0; }) -
                fNames.begin());
  // Names and items are parallel vectors and need the same index. Items sit behind unique_ptr, so
  // a TIdentListItem keeps its address when the vector grows or shifts.
  fNames.insert(fNames.begin() + Integer(at), name);
  fItems.insert(fItems.begin() + Integer(at), std::move(item));
  return Integer(at);
}

void TIdentList::Clear() {
  fNames.clear();
  fItems.clear();
}

namespace {

[[noreturn]] void BadFormat() { throw EReadError(SInvalidStreamFormat); }

// Runs a reader; every fault of the bytes becomes "Invalid stream format".
template <class F> void Guarded(F&& f) {
  try {
    f();
  } catch (const EReadError& e) {
    if (e.Message == SInvalidStreamFormat) throw;
    BadFormat();
  } catch (const Exception&) {
    BadFormat();
  }
}

Int64 Remaining(TReader& r) { return r.Stream()->Size() - r.Position(); }

// A count of entries of at least `minBytes` bytes each that must fit.
Integer ReadCount(TReader& r, Int64 minBytes) {
  Integer n = r.ReadInteger();
  // Runs before the callers allocate, so a huge count reserves no memory. The product is taken in
  // 64 bits because 300,000,000 entries of 10 bytes would overflow 32.
  if (n < 0 || Int64(n) * minBytes > Remaining(r)) BadFormat();
  return n;
}

// The last line gets its CR LF too, so an empty list gives an empty text while one empty name
// gives a lone CR LF. A name must not contain CR LF, or SplitLines would cut it in two.
AnsiString JoinLines(const std::vector<AnsiString>& lines) {
  AnsiString s;
  for (const AnsiString& l : lines) s += l + "\r\n";
  return s;
}

std::vector<AnsiString> SplitLines(const AnsiString& text) {
  std::vector<AnsiString> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t p = text.find("\r\n", start);
    if (p == AnsiString::npos) BadFormat();  // every name ends with CR LF
    lines.push_back(text.substr(start, p - start));
    start = p + 2;
  }
  return lines;
}

// The fields of an item in the tagged form, in their order.
constexpr Integer TPCodeItem::*kTaggedItemFields[] = {&TPCodeItem::Opcode, &TPCodeItem::Op1, &TPCodeItem::Op2,
                                                      &TPCodeItem::Line, &TPCodeItem::Char};

// Writer and reader both walk kTaggedItemFields, so the opcode comes first here, unlike the raw
// records of WriteProgramImage, which start with Op1 and Op2.
void WriteItemsTagged(TWriter& w, const std::vector<TPCodeItem>& items) {
  w.WriteInteger(Int64(items.size()));
  for (const TPCodeItem& it : items)
    for (Integer TPCodeItem::*f : kTaggedItemFields) w.WriteInteger(it.*f);
}

// Every item is at least 10 bytes (five tagged integers of 2 bytes).
std::vector<TPCodeItem> ReadItemsTagged(TReader& r) {
  std::vector<TPCodeItem> items(size_t(ReadCount(r, 10)));
  for (TPCodeItem& it : items)
    for (Integer TPCodeItem::*f : kTaggedItemFields) it.*f = r.ReadInteger();
  return items;
}

void WriteConstants(TWriter& w, const std::vector<Variant>& consts) {
  w.WriteInteger(Int64(consts.size()));
  for (const Variant& v : consts) WriteConstValue(w, v);
}

void ReadConstants(TReader& r, std::vector<Variant>& consts) {
  Integer n = ReadCount(r, 1);
  consts.clear();
  consts.reserve(size_t(n));
  for (Integer i = 0; i < n; ++i) consts.push_back(ReadConstValue(r));
}

}  // namespace

// ---- tagged values ----------------------------------------------------------------

void WriteConstValue(TWriter& w, const Variant& value) {
  const Variant& v = value.Deref();
  switch (v.VType()) {
    case varEmpty: w.WriteValue(vaNil); break;
    case varNull: w.WriteValue(vaNull); break;
    // The small integer types share one form, so ReadConstValue returns them as Integer: a Byte 5
    // comes back as an Integer 5.
    case varSmallint:
    case varInteger:
    case varShortInt:
    case varByte:
    case varWord: w.WriteInteger(v.AsInteger()); break;
    case varLongWord:
    case varInt64: w.WriteInteger(v.AsInt64()); break;
    case varSingle: w.WriteSingle(v.AsSingle()); break;
    case varDouble: w.WriteFloat(v.RawDouble()); break;
    case varCurrency: w.WriteCurrency(v.AsCurrency()); break;
    case varDate: w.WriteDate(v.RawDouble()); break;
    case varOleStr: w.WriteWideString(WideString(v.RawWide())); break;
    case varBoolean: w.WriteBoolean(v.AsBoolean()); break;
    case varString: w.WriteString(AnsiString(v.RawAnsi())); break;
    default:
      // A by-reference value is resolved and written as what it refers to; other types without a
      // case above raise EWriteError.
      if ((v.VType() & varByRef) != 0) {
        WriteConstValue(w, v.Value());
        break;
      }
      throw EWriteError(RtlConsts::SWriteError);
  }
}

Variant ReadConstValue(TReader& r) {
  // NextValue only peeks. The typed reads consume the tag themselves, but Null and nil consist of
  // the tag alone, so ReadValue must take it or the next read would meet it again.
  switch (r.NextValue()) {
    case vaNull: r.ReadValue(); return Variant::Null();
    case vaNil: r.ReadValue(); return Variant();
    case vaInt8:
    case vaInt16:
    case vaInt32: return Variant(r.ReadInteger());
    case vaInt64: return Variant(r.ReadInt64());
    case vaExtended: return Variant(Double(r.ReadFloat()));
    case vaSingle: return Variant(r.ReadSingle());
    case vaCurrency: return Variant(r.ReadCurrency());
    case vaDate: return Variant::FromDate(r.ReadDate());
    case vaFalse:
    case vaTrue: return Variant(r.ReadBoolean());
    case vaString:
    case vaLString:
    case vaUTF8String: return Variant(r.ReadString());
    case vaWString: return Variant(r.ReadWideString());
    default: BadFormat();
  }
}

// Layout: the count, all names as one text, then per entry its value, kind, parameter count,
// parameter names as one text and one passing mode per parameter. Defaults and Bounds are not
// stored, so a list read back has them empty.
void WriteIdentList(TWriter& w, const TIdentList& list) {
  w.WriteInteger(list.Count());
  std::vector<AnsiString> names;
  for (Integer i = 0; i < list.Count(); ++i) names.push_back(list.Name(i));
  w.WriteString(JoinLines(names));
  for (Integer i = 0; i < list.Count(); ++i) {
    const TIdentListItem& it = list.Item(i);
    w.WriteInteger(it.Value);
    w.WriteInteger(it.Kind);
    w.WriteInteger(Int64(it.Params.size()));
    std::vector<AnsiString> params;
    for (const auto& p : it.Params) params.push_back(p.first);
    w.WriteString(JoinLines(params));
    for (const auto& p : it.Params) w.WriteInteger(p.second);
  }
}

void ReadIdentList(TReader& r, TIdentList& list) {
  list.Clear();
  r.ReadInteger();  // the entry count; the names decide
  std::vector<AnsiString> names = SplitLines(r.ReadString());
  // Each entry still needs a value, a kind, a parameter count and a parameter text of at least one
  // byte each, so 10 names with under 40 bytes left are rejected.
  if (Int64(names.size()) * 4 > Remaining(r)) BadFormat();
  for (const AnsiString& name : names) {
    Integer value = r.ReadInteger();
    Integer kind = r.ReadInteger();
    Integer paramCount = r.ReadInteger();
    std::vector<AnsiString> params = SplitLines(r.ReadString());
    if (kind < 0 || kind > 2 || paramCount != Integer(params.size()) ||
        Int64(params.size()) > Remaining(r))
      BadFormat();
    TIdentListItem& item = list.Item(list.AddItem(name, value));
    item.Kind = Byte(kind);
    for (const AnsiString& p : params) {
      Integer pk = r.ReadInteger();
      if (pk < 0 || pk > 2) BadFormat();
      item.Params.emplace_back(p, pk);
    }
  }
}

// ---- program image ----------------------------------------------------------------

void WriteProgramImage(TStream& stream, const TProgramImage& image) {
  TWriter w(&stream);
  WriteConstants(w, image.Constants);
  w.WriteInteger(Int64(image.Names.size()));
  for (const AnsiString& n : image.Names) w.WriteString(n);
  w.WriteInteger(Int64(image.Items.size()));
  for (const TPCodeItem& it : image.Items) {
    // Five raw 32-bit values, 20 bytes an item, untagged and in the machine's byte order;
    // ReadProgramImage depends on this size and order.
    const int32_t f[5] = {it.Op1, it.Op2, it.Opcode, it.Line, it.Char};
    w.Write(f, sizeof f);
  }
  w.WriteInteger(image.GlobalCount);
  w.WriteInteger(image.InitEntry);
}

void CheckProgramImage(const TProgramImage& image) {
  const Int64 k = Int64(image.Items.size());
  const Int64 nConst = Int64(image.Constants.size());
  const Int64 nNames = Int64(image.Names.size());
  if (image.GlobalCount < 0 || image.GlobalCount > kGlobalSlotBase || image.InitEntry < 0 || image.InitEntry >= k)
    BadFormat();
  // Slots below kRefSlotBase pass, as the image holds no count to test them against. kRefSlotBase
  // itself is refused, so reference slots start at 1, while globals start at 0: with GlobalCount
  // 3, offsets 0 to 2 pass.
  auto slotOk = [&](Integer s) {
    if (s < kRefSlotBase) return true;
    if (s < kGlobalSlotBase) return s > kRefSlotBase;
    return Int64(s) - kGlobalSlotBase < image.GlobalCount;
  };
  auto check = [&](TOperandKind kind, Integer v) {
    bool ok = true;
    switch (kind) {
      case okSlot: ok = slotOk(v); break;
      case okSlotOpt: ok = v == -1 || slotOk(v); break;
      case okConst: ok = v >= 0 && v < nConst; break;
      case okName: ok = v >= 0 && v < nNames; break;
      case okItem: ok = v >= 0 && v <= k; break;
      case okIdent: ok = v >= -1; break;
      case okNone:
      case okImm: break;
    }
    if (!ok) BadFormat();
  };
  const TPCodeItem* items = image.Items.data();
  // Steps from instruction to instruction over the inline data, so data words are not looked up as
  // opcodes. An instruction with two data items moves i by 3.
  for (Int64 i = 0; i < k;) {
    const TPCodeItem& it = items[i];
    const TOpcodeInfo* info = FindOpcode(it.Opcode);
    if (!info) BadFormat();
    check(info->Kind1, it.Op1);
    check(info->Kind2, it.Op2);
    Integer words = InlineDataWords(it);
    // Must come before the loop below, since DataWord reads from the items behind i and needs them
    // to lie inside the image.
    if (words < 0 || i + 1 + DataItemCount(words) > k) BadFormat();
    const Integer at = Integer(i);
    for (Integer w = 0; w < words; ++w) check(DataWordKind(info->Data, w), DataWord(items, at, w));
    if (it.Opcode == opSetArrayItem && (i + 1 >= k || items[i + 1].Opcode != opNop)) BadFormat();
    i += 1 + DataItemCount(words);
  }
}

TProgramImage ReadProgramImage(TStream& stream, Int64 size) {
  TProgramImage image;
  Guarded([&] {
    if (size < 0 || size > stream.Remaining()) BadFormat();
    // The image is copied out so that its reader can't run on into the bytes behind it, and the
    // outer stream moves by exactly size bytes.
    TMemoryStream ms;
    ms.SetSize(size);
    if (size > 0) stream.ReadBuffer(ms.Memory(), LongInt(size));
    ms.SetPosition(0);
    TReader r(&ms);
    ReadConstants(r, image.Constants);
    Integer m = ReadCount(r, 2);
    for (Integer i = 0; i < m; ++i) image.Names.push_back(r.ReadString());
    Integer k = ReadCount(r, 20);
    image.Items.resize(size_t(k));
    for (TPCodeItem& it : image.Items) {
      int32_t f[5];
      r.Read(f, sizeof f);
      // Fills the fields in declaration order, so TPCodeItem must declare Op1, Op2, Opcode, Line
      // and Char in this sequence.
      it = {f[0], f[1], f[2], f[3], f[4]};
    }
    image.GlobalCount = r.ReadInteger();
    image.InitEntry = r.ReadInteger();
    if (r.Position() != size) BadFormat();
    CheckProgramImage(image);
  });
  return image;
}

// ---- compiler header and runner data ------------------------------------------------

void WriteCompilerHeader(TStream& stream, const TCompilerTables& t) {
  TWriter w(&stream);
  // -1 marks the versioned form and 3 is its version; ReadCompilerHeader takes any other first
  // number as the slot counter itself.
  w.WriteInteger(-1);
  w.WriteInteger(3);
  w.WriteInteger(t.SlotCounter);
  WriteIdentList(w, t.LabelNames);
  WriteIdentList(w, t.Identifiers);
  WriteConstants(w, t.Constants);
  w.WriteInteger(Int64(t.Labels.size()));
  for (const TIDLabelItem& l : t.Labels) {
    w.WriteBoolean(l.Referenced);
    w.WriteBoolean(l.Set);
    w.WriteInteger(l.Position);
  }
  WriteItemsTagged(w, t.Items);
}

TCompilerTables ReadCompilerHeader(TStream& stream) {
  TCompilerTables t;
  Guarded([&] {
    TReader r(&stream);
    Integer first = r.ReadInteger();
    if (first == -1) {
      Integer version = r.ReadInteger();
      if (version != 3) BadFormat();
      t.SlotCounter = r.ReadInteger();
    } else {
      t.SlotCounter = first;  // the older form without marker
    }
    ReadIdentList(r, t.LabelNames);
    ReadIdentList(r, t.Identifiers);
    ReadConstants(r, t.Constants);
    Integer nl = ReadCount(r, 3);
    t.Labels.resize(size_t(nl));
    for (TIDLabelItem& l : t.Labels) {
      l.Referenced = r.ReadBoolean();
      l.Set = r.ReadBoolean();
      l.Position = r.ReadInteger();
    }
    t.Items = ReadItemsTagged(r);
    const Integer k = Integer(t.Items.size());
    // These checks wait until the item count is known. A label may stand just behind the last
    // item: with 10 items, Position 10 passes and 11 fails.
    for (const TIDLabelItem& l : t.Labels)
      if (l.Position < 0 || l.Position > k) BadFormat();
    for (Integer i = 0; i < t.LabelNames.Count(); ++i) {
      Integer v = t.LabelNames.Item(i).Value;
      if (v < 0 || v >= nl) BadFormat();
    }
  });
  return t;
}

void WriteRunnerData(TStream& stream, const TCompilerTables& tables, const TProgramImage& image) {
  // Writing the image to memory first gives the length that must precede it, and an image that
  // can't be written fails before the target stream is touched.
  TMemoryStream img;
  WriteProgramImage(img, image);
  WriteCompilerHeader(stream, tables);
  int32_t len = int32_t(img.Size());
  stream.WriteBuffer(&len, 4);
  if (len > 0) stream.WriteBuffer(img.Memory(), len);
}

void ReadRunnerData(TStream& stream, TCompilerTables& tables, TProgramImage& image) {
  tables = ReadCompilerHeader(stream);
  int32_t len = 0;
  Guarded([&] { stream.ReadBuffer(&len, 4); });
  image = ReadProgramImage(stream, len);
}

// ---- compiled-script stream -----------------------------------------------------------

void WriteCompiledScriptHead(TStream& stream, const AnsiString& text) {
  // Exactly the 8 characters without the terminating zero, which is why the reader compares with
  // memcmp.
  stream.WriteBuffer(SCompiledScriptMarker, 8);
  TWriter w(&stream, 4096);
  w.WriteString(text);
}

AnsiString ReadCompiledScriptHead(TStream& stream) {
  AnsiString text;
  Guarded([&] {
    char marker[8];
    stream.ReadBuffer(marker, 8);
    if (std::memcmp(marker, SCompiledScriptMarker, 8) != 0) BadFormat();
    TReader r(&stream, 4096);
    text = r.ReadString();
  });
  return text;
}

void WriteCompiledScript(TStream& stream, const AnsiString& text, const TCompilerTables& tables,
                         const TProgramImage& image) {
  WriteCompiledScriptHead(stream, text);
  WriteRunnerData(stream, tables, image);
}

void ReadCompiledScript(TStream& stream, AnsiString& text, TCompilerTables& tables, TProgramImage& image) {
  text = ReadCompiledScriptHead(stream);
  ReadRunnerData(stream, tables, image);
}

// ---- listing ----------------------------------------------------------------------

namespace {
AnsiString SlotText(Integer s) {
  // Tested from the highest base down, as global slots also exceed kRefSlotBase. kGlobalSlotBase +
  // 2 gives G2, kRefSlotBase + 1 gives R1.
  if (s >= kGlobalSlotBase) return "G" + IntToStr(s - kGlobalSlotBase);
  if (s > kRefSlotBase) return "R" + IntToStr(s - kRefSlotBase);
  return "L" + IntToStr(s);
}

AnsiString ConstText(const Variant& v) {
  switch (v.VType()) {
    case varEmpty: return "Unassigned";
    case varNull: return "Null";
    case varString:
    case varOleStr: return QuotedStr(v.AsString());
    case varBoolean: return v.AsBoolean() ? "True" : "False";
    case varDouble:
    case varSingle: return "real " + v.AsString();
    default:
      // A value that fails to convert shows as "?", so one odd constant doesn't stop the listing.
      try {
        return v.AsString();
      } catch (const Exception&) {
        return "?";
      }
  }
}

AnsiString OperandText(const TProgramImage& image, TOperandKind kind, Integer v) {
  switch (kind) {
    case okSlot: return SlotText(v);
    case okSlotOpt: return v == -1 ? AnsiString("-1") : SlotText(v);
    // An index outside the table is printed without its value, so an image that CheckProgramImage
    // would reject can still be listed.
    case okConst:
      return "C" + IntToStr(v) +
             (v >= 0 && size_t(v) < image.Constants.size() ? "=" + ConstText(image.Constants[size_t(v)]) : "");
    case okName:
      return "N" + IntToStr(v) + (v >= 0 && size_t(v) < image.Names.size() ? "=" + QuotedStr(image.Names[size_t(v)]) : "");
    case okItem: return "@" + IntToStr(v);
    default: return IntToStr(v);
  }
}
}  // namespace

AnsiString ListProgram(const TProgramImage& image) {
  AnsiString out;
  out += "constants " + IntToStr(Integer(image.Constants.size())) + ", names " +
         IntToStr(Integer(image.Names.size())) + ", globals " + IntToStr(image.GlobalCount) +
         ", initialization @" + IntToStr(image.InitEntry) + "\n";
  const Integer k = Integer(image.Items.size());
  for (Integer i = 0; i < k;) {
    const TPCodeItem& it = image.Items[size_t(i)];
    const TOpcodeInfo* info = FindOpcode(it.Opcode);
    AnsiString ops;
    if (info) {
      if (info->Kind1 != okNone || info->Kind2 != okNone) ops = OperandText(image, info->Kind1, it.Op1);
      if (info->Kind2 != okNone) ops += ", " + OperandText(image, info->Kind2, it.Op2);
    } else {
      ops = IntToStr(it.Op1) + ", " + IntToStr(it.Op2);
    }
    if (it.Opcode == opNop && (it.Op1 != 0 || it.Op2 != 0)) ops = IntToStr(it.Op1);
    out += Format("%4d  %-18s %-24s ; %d:%d\n", i, OpcodeName(it.Opcode), ops, it.Line, it.Char);
    Integer words = info ? InlineDataWords(it) : 0;
    // Data that would run past the end is dropped, and the items behind are then listed as
    // instructions, where CheckProgramImage would raise.
    if (words < 0 || i + 1 + DataItemCount(words) > k) words = 0;
    for (Integer d = 0; d < DataItemCount(words); ++d) {
      AnsiString data;
      // Each data item holds three words: with 4 words the first line shows words 0 to 2 and the
      // second shows word 3.
      for (Integer w = d * 3; w < std::min(words, d * 3 + 3); ++w) {
        const AnsiString s = OperandText(image, DataWordKind(info->Data, w), DataWord(image.Items.data(), i, w));
        data += (data.empty() ? "" : ", ") + s;
      }
      out += Format("%4d    data %s\n", i + 1 + d, data);
    }
    i += 1 + DataItemCount(words);
  }
  return out;
}
