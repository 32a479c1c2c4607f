/*
 * Reads and writes the kernel's binary values over a TStream, with the byte layout fixed here by
 * pairs of methods. Typed reads go through ReadValue and ReadBuffer to _Read, typed writes through
 * WriteValue and WriteBuffer to _Write, so a short transfer surfaces as one exception type per
 * direction. The data carries no tags or field names, hence a reader must ask for values in the
 * order, width and options the writer used. Components and pictures are handed to hook functions
 * kept in one shared table, which the host must fill before those methods are called.
 */
#include "GIS_EarthStreams.h"

#include <cstdio>

#include "RtlConsts.h"
#include "TypInfo.h"
#include "Graphics.h"

Word giFileVersion = 4098;

TR_CLASS_IMPL(TEarthStreamReader) {}
TR_CLASS_IMPL(TEarthStreamWriter) {}

namespace terrova {
// The table is built on the first call, so start-up code of another unit can reach it whatever the
// order of static construction. It is returned by reference because hooks are set in place.
TEarthComponentStreaming& EarthComponentStreaming() {
  static TEarthComponentStreaming s;
  return s;
}
}  // namespace terrova

namespace {

// Raised when a hook is null. As it does not return, callers may use the hook right after their
// test.
[[noreturn]] void NoComponentStreaming() {
  throw EStreamError("Component streaming is not available in this program");
}

// Copies raw bytes in the machine's own byte order, so T must be a plain value type and sizeof T
// is its width in the stream.
template <class T> T ReadValue(TEarthStreamReader& r) {
  T v{};
  r.ReadBuffer(&v, sizeof v);
  return v;
}

// T is deduced from the argument, so the argument's type decides how many bytes are written.
template <class T> void WriteValue(TEarthStreamWriter& w, T v) { w.WriteBuffer(&v, sizeof v); }

}  // namespace

// ---- colour text -----------------------------------------------------------------------------
AnsiString EarthColorToString(TColor color) { return ColorToString(color); }
TColor EarthStringToColor(const AnsiString& text) { return StringToColor(text); }

// ---- reader ------------------------------------------------------------------------------------
LongInt TEarthStreamReader::_Read(void* buffer, LongInt count) {
  // No stream or a count of zero or less yields 0 without an error; turning that into an exception
  // is left to ReadBuffer.
  if (!fStream || count <= 0) return 0;
  return fStream->Read(buffer, count);
}

LongInt TEarthStreamReader::ReadBuffer(void* buffer, LongInt count) {
  LongInt got = _Read(buffer, count);
  // An empty request passes quietly, while a missing stream fails here for any positive count
  // because _Read gave 0.
  if (count > 0 && got != count) throw EReadError(RtlConsts::SReadError);
  return got;
}

// Just 0x54 means true; any other byte, not only the 0x46 of WriteBoolean, reads as false without
// an error.
bool TEarthStreamReader::ReadBoolean() { return ReadValue<Byte>(*this) == 0x54; }
Double TEarthStreamReader::ReadDouble() { return ReadValue<Double>(*this); }
Word TEarthStreamReader::ReadWord() { return ReadValue<Word>(*this); }
ShortInt TEarthStreamReader::ReadShortInt() { return ReadValue<ShortInt>(*this); }
SmallInt TEarthStreamReader::ReadSmallInt() { return ReadValue<SmallInt>(*this); }
Integer TEarthStreamReader::ReadInteger() { return ReadValue<Integer>(*this); }

AnsiString TEarthStreamReader::ReadShortString() {
  Byte n = ReadValue<Byte>(*this);
  // The string gets its full length first, since ReadBuffer fills its storage directly. A length
  // byte of 0 gives an empty string and no second read.
  AnsiString s(n, '\0');
  if (n) ReadBuffer(s.data(), n);
  return s;
}

TPointLL TEarthStreamReader::ReadPointLL(bool hasHeight, bool compact) {
  // The third value stays 0 when no height is stored. Compact values are 16-bit steps of 90000, so
  // a stored 100 becomes 9000000. Neither flag is in the stream; the caller must know both.
  Integer v[3] = {0, 0, 0};
  Integer n = hasHeight ? 3 : 2;
  for (Integer i = 0; i < n; ++i) v[i] = compact ? WrapMul(ReadSmallInt(), 90000) : ReadInteger();
  return PointLLH(v[0], v[1], v[2]);
}

TRect TEarthStreamReader::ReadRect() {
  TRect r;
  // Separate statements fix the order of the four reads, which call arguments would leave open.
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

TComponent* TEarthStreamReader::ReadComponent(TComponent* instance) {
  auto f = terrova::EarthComponentStreaming().ReadComponent;
  if (!f) NoComponentStreaming();
  return f(fStream, instance);
}

TComponent* TEarthStreamReader::ReadComponentRes(TComponent* instance) {
  auto f = terrova::EarthComponentStreaming().ReadComponentRes;
  if (!f) NoComponentStreaming();
  return f(fStream, instance);
}

TColor TEarthStreamReader::ReadColor() { return EarthStringToColor(ReadShortString()); }

void TEarthStreamReader::ReadPicture(TPersistent* picture) {
  auto f = terrova::EarthComponentStreaming().ReadPicture;
  if (!f) NoComponentStreaming();
  f(fStream, picture);
}

void TEarthStreamReader::ReadBirmap32(TPersistent* bitmap) { ReadPicture(bitmap); }

Int64 TEarthStreamReader::Remaining() {
  if (!fStream) return 0;
  Int64 r = fStream->Size() - fStream->Position();
  return r < 0 ? 0 : r;
}

void TEarthStreamReader::CheckCount(Int64 count, Int64 itemBytes) {
  // Dividing the remaining bytes avoids the overflow that count * itemBytes could cause. With 8000
  // bytes left and items of 16, the limit is 500. An item size of zero or less drops the upper
  // limit but still rejects a negative count.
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

// Byte is named because the conditional expression is an int, which would otherwise be deduced and
// written at full int width.
void TEarthStreamWriter::WriteBoolean(bool value) { WriteValue<Byte>(*this, value ? 0x54 : 0x46); }
void TEarthStreamWriter::WriteDouble(Double value) { WriteValue(*this, value); }
void TEarthStreamWriter::WriteWord(Word value) { WriteValue(*this, value); }
void TEarthStreamWriter::WriteShortInt(ShortInt value) { WriteValue(*this, value); }
void TEarthStreamWriter::WriteSmallInt(SmallInt value) { WriteValue(*this, value); }
void TEarthStreamWriter::WriteInteger(Integer value) { WriteValue(*this, value); }

void TEarthStreamWriter::WriteShortString(const AnsiString& value) {
  // The length must fit one byte, so longer text is cut without an error: 300 characters are
  // stored as 255.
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
    // Division drops the remainder toward zero: 9050000 is stored as 100 and reads back as
    // 9000000. A 32-bit value divided by 90000 stays within 23860 either way, so the cast to
    // SmallInt loses nothing.
    if (compact) WriteSmallInt(SmallInt(v[i] / 90000));
    else WriteInteger(v[i]);
  }
}

void TEarthStreamWriter::WriteMER(const TMER& m) {
  WriteInteger(m.iLongX);
  WriteInteger(m.iLatY);
  WriteInteger(m.iWidthX);
  WriteInteger(m.iHeightY);
}

void TEarthStreamWriter::WriteComponent(TComponent* instance) {
  auto f = terrova::EarthComponentStreaming().WriteComponent;
  if (!f) NoComponentStreaming();
  f(fStream, instance);
}

void TEarthStreamWriter::WriteComponentRes(const AnsiString& resName, TComponent* instance) {
  auto f = terrova::EarthComponentStreaming().WriteComponentRes;
  if (!f) NoComponentStreaming();
  f(fStream, resName, instance);
}

Int64 TEarthStreamWriter::CopyFrom(TStream* source, Int64 count) {
  // A missing stream on either side copies nothing and returns 0, where WriteBuffer would throw.
  if (!fStream || !source) return 0;
  return fStream->CopyFrom(source, count);
}

void TEarthStreamWriter::WriteColor(TColor color) { WriteShortString(EarthColorToString(color)); }

void TEarthStreamWriter::WritePicture(TPersistent* picture) {
  auto f = terrova::EarthComponentStreaming().WritePicture;
  if (!f) NoComponentStreaming();
  f(fStream, picture);
}

void TEarthStreamWriter::WriteBirmap32(TPersistent* bitmap) { WritePicture(bitmap); }
