/*
 * Reads and writes the binary values of a layer stream: raw numbers, length-prefixed strings,
 * points, rectangles, colours as text, and pictures wrapped as image controls. Reader and writer
 * mirror each other field by field, and the stream carries no type tags for plain values, so calls
 * must come in the same order with the same flags on both sides. Numbers pass through ReadBuffer
 * and WriteBuffer, which raise on a short transfer. Pictures go to the component stream classes
 * instead, through ReadImageControl and WriteImageControl.
 */
#include "GIS_EarthStreams.h"

#include <cstdio>

#include <memory>
#include <vector>

#include "Bitmap32.h"
#include "ClassesComponents.h"
#include "ClassesFiler.h"
#include "ClassesStreams.h"
#include "FilerSkip.h"
#include "Graphics.h"
#include "RtlConsts.h"
#include "TypInfo.h"

Word giFileVersion = 4098;

TR_CLASS_IMPL(TEarthStreamReader) {}
TR_CLASS_IMPL(TEarthStreamWriter) {}

namespace {

// Copies the bytes as they lie in memory, so T must be a plain value type and its size is part of
// the file format.
template <class T> T ReadValue(TEarthStreamReader& r) {
  T v{};
  r.ReadBuffer(&v, sizeof v);
  return v;
}

template <class T> void WriteValue(TEarthStreamWriter& w, T v) { w.WriteBuffer(&v, sizeof v); }

// ---- pictures as an image control of the component stream ----------------------------------
// The control is written as the platform writes an image control: class
// "TImage", no name, and its picture as the binary property "Picture.Data":
// the graphic's class name (short string), then the graphic's data (its size
// as an Int32 and its file bytes). Readers also take the file bytes without
// the size.
constexpr const char* kImageClass = "TImage";
constexpr const char* kPictureData = "Picture.Data";
constexpr Integer kMaxSkippedNesting = 32;

// A graphic class by its name, through the class registry or the picture
// formats' registry.
TClass GraphicClassNamed(const AnsiString& name) {
  TClass c = GetClass(name);
  // Classes missing from the class registry are looked up by file extension and then matched by
  // name, ignoring case.
  if (!c)
    for (const char* ext : {"bmp", "png", "jpg", "gif", "tif", "ico", "jp2"})
      if (TClass g = TPicture::FindGraphicClass(ext); g && SameText(g->Name, name)) c = g;
  if (!c || !c->InheritsFrom(TGraphic::StaticClass()) || !c->Create)
    throw EReadError("Picture class " + name + " is not a registered graphic");
  return c;
}

std::unique_ptr<TGraphic> DecodePictureData(const std::vector<uint8_t>& data) {
  // The first byte is the length of the class name, so a name of 7 characters needs at least 8
  // bytes here.
  if (data.empty() || size_t(data[0]) + 1 > data.size()) throw EReadError(RtlConsts::SReadError);
  AnsiString name(reinterpret_cast<const char*>(data.data()) + 1, data[0]);
  // An empty class name means that no picture was stored.
  if (name.empty()) return nullptr;
  std::unique_ptr<TGraphic> g(static_cast<TGraphic*>(GraphicClassNamed(name)->Create(nullptr)));
  const uint8_t* rest = data.data() + 1 + data[0];
  size_t n = data.size() - 1 - data[0];
  if (n >= 4) {
    uint32_t size = uint32_t(rest[0]) | uint32_t(rest[1]) << 8 | uint32_t(rest[2]) << 16 | uint32_t(rest[3]) << 24;
    // The four bytes count as a size only when they match what follows: with 1004 bytes left, a
    // value of 1000 is dropped as the prefix. Any other value is taken as the start of the file
    // bytes themselves.
    if (size == n - 4) rest += 4, n -= 4;
  }
  g->LoadFromBytes(rest, n);
  return g;
}

// The picture of one image control; nil when the control holds none.
std::unique_ptr<TGraphic> ReadImageControl(TStream* s) {
  if (!s) throw EReadError(RtlConsts::SReadError);
  TReader r(s, 4096);
  r.ReadSignature();
  uint8_t flags;
  Integer childPos;
  r.ReadPrefix(flags, childPos);
  r.ReadStr();  // the class: any control with a picture is taken
  r.ReadStr();
  std::unique_ptr<TGraphic> g;
  while (!r.EndOfList()) {
    AnsiString prop = r.ReadStr();
    // Other properties are skipped by value, which keeps the reader in step with controls that
    // carry more than a picture.
    if (SameText(prop, kPictureData)) g = DecodePictureData(r.ReadBinary());
    else r.SkipValue();
  }
  // Ends the property list. Child components follow as a second list, which is skipped up to its
  // own end mark.
  r.ReadListEnd();
  while (!r.EndOfList()) terrova::SkipComponent(r, kMaxSkippedNesting + 1, 1);
  r.ReadListEnd();
  return g;
}

void WriteImageControl(TStream* s, TGraphic* g) {
  if (!s) throw EWriteError(RtlConsts::SWriteError);
  TWriter w(s, 4096);
  w.WriteSignature();
  w.WriteStr(kImageClass);
  w.WriteStr("");
  // With no graphic the property is left out altogether, and ReadImageControl then returns nil.
  if (g && !g->Empty()) {
    TMemoryStream bytes;
    g->SaveToStream(&bytes);
    AnsiString name = g->ClassName();
    std::vector<uint8_t> data;
    data.push_back(uint8_t(name.size()));
    data.insert(data.end(), name.begin(), name.end());
    uint32_t size = uint32_t(bytes.Size());
    // Lowest byte first, the order in which DecodePictureData puts the size together.
    for (int i = 0; i < 4; ++i) data.push_back(uint8_t(size >> (8 * i)));
    const uint8_t* b = static_cast<const uint8_t*>(bytes.Memory());
    data.insert(data.end(), b, b + bytes.Size());
    w.WriteStr(kPictureData);
    w.WriteBinary(data.data(), Integer(data.size()));
  }
  // One mark closes the properties, the other the empty list of children.
  w.WriteListEnd();
  w.WriteListEnd();
  // The writer buffers its output, so this puts the record into the stream before later direct
  // writes to it.
  w.FlushBuffer();
}

}  // namespace

// ---- colour text -----------------------------------------------------------------------------
AnsiString EarthColorToString(TColor color) { return ColorToString(color); }
TColor EarthStringToColor(const AnsiString& text) { return StringToColor(text); }

// ---- reader ------------------------------------------------------------------------------------
LongInt TEarthStreamReader::_Read(void* buffer, LongInt count) {
  if (!fStream || count <= 0) return 0;
  return fStream->Read(buffer, count);
}

LongInt TEarthStreamReader::ReadBuffer(void* buffer, LongInt count) {
  LongInt got = _Read(buffer, count);
  // A missing stream counts as a short read and raises too, while a count of zero or less returns
  // 0 quietly.
  if (count > 0 && got != count) throw EReadError(RtlConsts::SReadError);
  return got;
}

// 0x54 is the letter T; any other byte reads as false, including the F (0x46) that WriteBoolean
// stores.
bool TEarthStreamReader::ReadBoolean() { return ReadValue<Byte>(*this) == 0x54; }
Double TEarthStreamReader::ReadDouble() { return ReadValue<Double>(*this); }
Word TEarthStreamReader::ReadWord() { return ReadValue<Word>(*this); }
ShortInt TEarthStreamReader::ReadShortInt() { return ReadValue<ShortInt>(*this); }
SmallInt TEarthStreamReader::ReadSmallInt() { return ReadValue<SmallInt>(*this); }
Integer TEarthStreamReader::ReadInteger() { return ReadValue<Integer>(*this); }

AnsiString TEarthStreamReader::ReadShortString() {
  Byte n = ReadValue<Byte>(*this);
  AnsiString s(n, '\0');
  if (n) ReadBuffer(s.data(), n);
  return s;
}

// Neither flag is stored in the stream, so the caller must pass the ones used in WritePointLL.
// Compact values, the height among them, are 16-bit multiples of GU_MINUTE.
TPointLL TEarthStreamReader::ReadPointLL(bool hasHeight, bool compact) {
  Integer v[3] = {0, 0, 0};
  Integer n = hasHeight ? 3 : 2;
  for (Integer i = 0; i < n; ++i) v[i] = compact ? WrapMul(ReadSmallInt(), GU_MINUTE) : ReadInteger();
  return PointLLH(v[0], v[1], v[2]);
}

TRect TEarthStreamReader::ReadRect() {
  // Separate statements fix the reading order, which must stay that of WriteRect.
  TRect r;
  r.Left = ReadInteger();
  r.Top = ReadInteger();
  r.Right = ReadInteger();
  r.Bottom = ReadInteger();
  return r;
}

TMER TEarthStreamReader::ReadMER() {
  TMER m;
  m.iLongX = ReadInteger();
  m.iLatY = ReadInteger();
  m.iWidthX = ReadInteger();
  m.iHeightY = ReadInteger();
  return m;
}

TComponent* TEarthStreamReader::ReadComponent(TComponent* instance) { return ::ReadComponent(fStream, instance); }
TComponent* TEarthStreamReader::ReadComponentRes(TComponent* instance) { return ::ReadComponentRes(fStream, instance); }

Byte TEarthStreamReader::ReadByte() {
  Byte b = 0;
  ReadBuffer(&b, 1);
  return b;
}

TColor TEarthStreamReader::ReadColor() { return EarthStringToColor(ReadShortString()); }

void TEarthStreamReader::ReadPicture(TPersistent* picture) {
  // Read before the nil test, so the stream moves past the record even when there is no target.
  std::unique_ptr<TGraphic> g = ReadImageControl(fStream);
  if (!picture) return;
  if (g) {
    picture->Assign(g.get());
  } else if (auto* p = Cast<TPicture>(picture)) {
    // A record without a picture clears the target, so no earlier image stays behind.
    p->SetGraphic(nullptr);
  } else if (auto* b = Cast<TBitmap32>(picture)) {
    b->SetSize(0, 0);
  }
}

void TEarthStreamReader::ReadBirmap32(TPersistent* bitmap) { ReadPicture(bitmap); }

Int64 TEarthStreamReader::Remaining() {
  if (!fStream) return 0;
  Int64 r = fStream->Size() - fStream->Position();
  return r < 0 ? 0 : r;
}

void TEarthStreamReader::CheckCount(Int64 count, Int64 itemBytes) {
  // Dividing avoids the overflow that count * itemBytes could cause. With 100 bytes left and
  // 8-byte items the limit is 12, so 13 raises. An item size of 0 leaves just the test for a
  // negative count.
  if (count < 0 || (itemBytes > 0 && count > Remaining() / itemBytes)) throw EReadError(RtlConsts::SReadError);
}

// ---- writer ---------------------------------------------------------------------------------------
LongInt TEarthStreamWriter::_Write(const void* buffer, LongInt count) {
  if (!fStream || count <= 0) return 0;
  return fStream->Write(buffer, count);
}

LongInt TEarthStreamWriter::WriteBuffer(const void* buffer, LongInt count) {
  LongInt put = _Write(buffer, count);
  if (count > 0 && put != count) throw EWriteError(RtlConsts::SWriteError);
  return put;
}

void TEarthStreamWriter::WriteBoolean(bool value) { WriteValue<Byte>(*this, value ? 0x54 : 0x46); }
void TEarthStreamWriter::WriteDouble(Double value) { WriteValue(*this, value); }
void TEarthStreamWriter::WriteWord(Word value) { WriteValue(*this, value); }
void TEarthStreamWriter::WriteShortInt(ShortInt value) { WriteValue(*this, value); }
void TEarthStreamWriter::WriteSmallInt(SmallInt value) { WriteValue(*this, value); }
void TEarthStreamWriter::WriteInteger(Integer value) { WriteValue(*this, value); }

void TEarthStreamWriter::WriteShortString(const AnsiString& value) {
  // The length has to fit one byte, so longer text is cut without an error: 300 characters are
  // stored as the first 255. A bare cast would wrap the length to 44.
  Byte n = Byte(std::min<size_t>(value.size(), 255));
  WriteValue(*this, n);
  if (n) WriteBuffer(value.data(), n);
}

void TEarthStreamWriter::WriteRect(const TRect& r) {
  WriteInteger(r.Left);
  WriteInteger(r.Top);
  WriteInteger(r.Right);
  WriteInteger(r.Bottom);
}

void TEarthStreamWriter::WritePointLL(const TPointLL& p, bool hasHeight, bool compact) {
  const Integer v[3] = {p.iLongX, p.iLatY, p.iHeightZ};
  Integer n = hasHeight ? 3 : 2;
  for (Integer i = 0; i < n; ++i) {
    // Division drops the part below one GU_MINUTE, toward zero: 2.5 steps are stored as 2 and -2.5
    // as -2, so compact points come back coarser.
    if (compact) WriteSmallInt(SmallInt(v[i] / GU_MINUTE));
    else WriteInteger(v[i]);
  }
}

void TEarthStreamWriter::WriteMER(const TMER& m) {
  WriteInteger(m.iLongX);
  WriteInteger(m.iLatY);
  WriteInteger(m.iWidthX);
  WriteInteger(m.iHeightY);
}

void TEarthStreamWriter::WriteComponent(TComponent* instance) { ::WriteComponent(fStream, instance); }

void TEarthStreamWriter::WriteComponentRes(const AnsiString& resName, TComponent* instance) {
  ::WriteComponentRes(fStream, resName, instance);
}

Int64 TEarthStreamWriter::CopyFrom(TStream* source, Int64 count) {
  // Unlike WriteBuffer, a missing stream or source gives 0 here and no exception.
  if (!fStream || !source) return 0;
  return fStream->CopyFrom(source, count);
}

void TEarthStreamWriter::WriteColor(TColor color) { WriteShortString(EarthColorToString(color)); }

void TEarthStreamWriter::WritePicture(TPersistent* picture) {
  if (auto* p = Cast<TPicture>(picture)) return WriteImageControl(fStream, p->Graphic());
  if (auto* g = Cast<TGraphic>(picture)) return WriteImageControl(fStream, g);
  if (auto* b = Cast<TBitmap32>(picture)) return WriteBirmap32(b);
  // Nil and unsupported objects still produce an empty control, so that ReadPicture finds a record
  // to consume.
  WriteImageControl(fStream, nullptr);
}

void TEarthStreamWriter::WriteBirmap32(TPersistent* bitmap) {
  auto* b = Cast<TBitmap32>(bitmap);
  // This cannot loop: WritePicture calls back here only for a TBitmap32, and this branch is taken
  // only for anything else.
  if (!b) return WritePicture(bitmap);
  TPicture p;
  // TPicture turns the raster into a graphic that an image control can hold; an empty bitmap is
  // not assigned, so its control is written without a picture.
  if (!b->Empty()) p.Assign(b);
  WriteImageControl(fStream, p.Graphic());
}
