// The filer's value layer: buffered reading and writing of tagged values.
#include "ClassesFiler.h"

#include <algorithm>
#include <cstring>

#include "ClassesStreams.h"
#include "RtlConsts.h"
#include "TextCodec.h"
#include "TypInfo.h"

namespace {

[[noreturn, gnu::cold]] void ReadErrorAt() { throw EReadError(RtlConsts::SReadError); }

bool IsAscii(const AnsiString& s) {
  for (unsigned char c : s)
    if (c >= 0x80) return false;
  return true;
}

AnsiString WideToUtf8(const WideString& w) { return terrova::Utf8FromWide(w); }

}  // namespace

// The counter belongs to the caller and is shared by all its open levels. Starting from 0, 256
// levels can be open and the next one raises. The throw comes before the increment because a
// constructor that throws gets no destructor call to undo it.
terrova::TNestingLevel::TNestingLevel(int& depth, int line) : fDepth(depth) {
  if (fDepth >= kMaxFilerNesting) {
    AnsiString msg = Format(RtlConsts::SNestingTooDeep, kMaxFilerNesting);
    throw EReadError(line > 0 ? Format(RtlConsts::SParseError, msg, line) : msg);
  }
  ++fDepth;
}

// ---- TFiler ----------------------------------------------------------------------
TR_CLASS_IMPL(TFiler) {}

// The minimum of 16 keeps the buffer from being empty: with no room at all, the copy loop in
// TWriter::Write would never advance.
TFiler::TFiler(TStream* stream, Integer bufSize) : fStream(stream), fBuffer(size_t(std::max(bufSize, 16))) {}
TFiler::~TFiler() = default;

// ---- TWriter ------------------------------------------------------------------------
TR_CLASS_IMPL(TWriter) {}

TWriter::TWriter(TStream* stream, Integer bufSize) : TFiler(stream, bufSize) {}

TWriter::~TWriter() {
  try {
    WriteBuffer();
  } catch (...) {
    // A failed final flush cannot be reported from a destructor; callers that
    // need to know call FlushBuffer first.
  }
}

void TWriter::WriteBuffer() {
  if (fBufPos > 0) {
    Integer n = fBufPos;
    // Cleared before the stream is written, so that if the write throws, the destructor's flush
    // does not send the same bytes a second time.
    fBufPos = 0;
    fStream->WriteBuffer(fBuffer.data(), n);
  }
}

void TWriter::FlushBuffer() { WriteBuffer(); }

Int64 TWriter::Position() const { return fStream->GetPosition() + fBufPos; }

void TWriter::SetPosition(Int64 pos) {
  // The buffered bytes belong at the old position, so they must go out before the stream moves.
  WriteBuffer();
  fStream->SetPosition(pos);
}

void TWriter::Write(const void* buf, Integer count) {
  auto* p = static_cast<const uint8_t*>(buf);
  const Integer size = Integer(fBuffer.size());
  while (count > 0) {
    // The flush waits until another byte needs room. With a 4096-byte buffer, writing 5000 bytes
    // to an empty writer sends 4096 to the stream and leaves 904 buffered.
    if (fBufPos == size) WriteBuffer();
    Integer n = std::min(count, size - fBufPos);
    std::memcpy(fBuffer.data() + fBufPos, p, size_t(n));
    fBufPos += n;
    p += n;
    count -= n;
  }
}

void TWriter::WriteValue(TValueType v) { WriteRaw(uint8_t(v)); }

template <class S> void TWriter::WriteCounted(TValueType v, const S& s) {
  WriteValue(v);
  // The count is in characters, not bytes; ReadCounted multiplies it by the character size again,
  // and SkipValue does the same for wide strings with a fixed size of 2.
  WriteRaw(int32_t(s.size()));
  Write(s.data(), Integer(s.size() * sizeof(typename S::value_type)));
}

void TWriter::WriteSignature() { Write("TPF0", 4); }

void TWriter::WritePrefix(uint8_t flags, Integer childPos) {
  if (flags) {
    // The flags share a byte with a high nibble of F: ffInherited and ffChildPos together give
    // 0xF3. Without flags nothing is written, and ReadPrefix recognises that by the missing
    // nibble.
    WriteRaw(uint8_t(0xF0 | flags));
    if (flags & ffChildPos) WriteInteger(childPos);
  }
}

void TWriter::WriteStr(const AnsiString& s) {
  // The length has to fit one byte, so longer text is cut to its first 255 bytes without an error.
  uint8_t n = uint8_t(std::min<size_t>(s.size(), 255));
  WriteRaw(n);
  Write(s.data(), n);
}

void TWriter::WriteInteger(Int64 v) {
  // Ranges are tried from the narrowest up: 127 takes vaInt8, 128 takes vaInt16 and 40000 takes
  // vaInt32. A value that needs vaInt64 can be read back with ReadInt64 but is refused by
  // ReadInteger.
  if (v >= -128 && v <= 127) {
    WriteValue(vaInt8);
    WriteRaw(int8_t(v));
  } else if (v >= -32768 && v <= 32767) {
    WriteValue(vaInt16);
    WriteRaw(int16_t(v));
  } else if (v >= INT32_MIN && v <= INT32_MAX) {
    WriteValue(vaInt32);
    WriteRaw(int32_t(v));
  } else {
    WriteValue(vaInt64);
    WriteRaw(v);
  }
}

void TWriter::WriteBoolean(bool v) { WriteValue(v ? vaTrue : vaFalse); }

void TWriter::WriteChar(char c) { WriteString(AnsiString(1, c)); }

// Non-ASCII UTF-8 text goes as a UTF-8 string; other bytes (Windows-1252 text)
// as they are, so that every string reads back with the bytes it was written with.
void TWriter::WriteString(const AnsiString& s) {
  if (!IsAscii(s) && terrova::IsValidUtf8(s)) {
    WriteUTF8Str(s);
    return;
  }
  if (s.size() <= 255) {
    WriteValue(vaString);
    WriteStr(s);
  } else {
    WriteCounted(vaLString, s);
  }
}

void TWriter::WriteUTF8Str(const AnsiString& utf8) { WriteCounted(vaUTF8String, utf8); }

void TWriter::WriteWideString(const WideString& s) {
  AnsiString u = WideToUtf8(s);
  // The wide form is chosen when UTF-8 would be no shorter. Three characters of three UTF-8 bytes
  // each make 9 bytes against 6 and go wide; "abc" makes 3 against 6 and does not. The empty
  // string would pass the size test as 0 >= 0, so it is excluded and goes through WriteString.
  if (u.size() >= 2 * s.size() && !s.empty()) WriteCounted(vaWString, s);
  else WriteString(u);
}

void TWriter::WriteFloat(long double v) {
  WriteValue(vaExtended);
  uint8_t b[10];
  ExtendedToBytes(v, b);
  Write(b, 10);
}

void TWriter::WriteSingle(float v) {
  WriteValue(vaSingle);
  WriteRaw(v);
}

void TWriter::WriteDouble(double v) {
  WriteValue(vaDouble);
  WriteRaw(v);
}

void TWriter::WriteCurrency(Currency v) {
  WriteValue(vaCurrency);
  WriteRaw(v.Value);
}

void TWriter::WriteDate(TDateTime v) {
  WriteValue(vaDate);
  WriteRaw(v);
}

void TWriter::WriteIdent(const AnsiString& ident) {
  // These four words have tags of their own and are matched without regard to case, so "TRUE"
  // comes back from ReadIdent as "True".
  if (SameText(ident, "False")) WriteValue(vaFalse);
  else if (SameText(ident, "True")) WriteValue(vaTrue);
  else if (SameText(ident, "Null")) WriteValue(vaNull);
  else if (SameText(ident, "nil")) WriteValue(vaNil);
  else {
    WriteValue(vaIdent);
    WriteStr(ident);
  }
}

void TWriter::WriteListBegin() { WriteValue(vaList); }
// The end mark is the same tag as a null value, so a vaNull written as a list element would be
// read as the end of the list.
void TWriter::WriteListEnd() { WriteValue(vaNull); }

void TWriter::WriteBinary(const void* data, Integer size) {
  WriteValue(vaBinary);
  WriteRaw(int32_t(size));
  Write(data, size);
}

void TWriter::WriteSet(const std::vector<AnsiString>& names) {
  WriteValue(vaSet);
  for (auto& n : names) WriteStr(n);
  // An empty name ends the set, which is why no element may itself be empty.
  WriteStr("");
}

void TWriter::WritePropName(const AnsiString& name) { WriteStr(fPropPath + name); }

void TWriter::DefineProperty(const AnsiString& name, TReaderProc, TWriterProc writeData, bool hasData) {
  if (hasData && writeData.Assigned()) {
    WritePropName(name);
    writeData(this);
  }
}

void TWriter::DefineBinaryProperty(const AnsiString& name, TStreamProc, TStreamProc writeData, bool hasData) {
  if (hasData && writeData.Assigned()) {
    WritePropName(name);
    // The data is collected in memory first because WriteBinary puts the length ahead of the
    // bytes.
    TMemoryStream data;
    writeData(&data);
    WriteBinary(data.Memory(), Integer(data.GetSize()));
  }
}

// ---- TReader ------------------------------------------------------------------------
TR_CLASS_IMPL(TReader) {}

TReader::TReader(TStream* stream, Integer bufSize) : TFiler(stream, bufSize) {}

TReader::~TReader() {
  try {
    FlushBuffer();
  } catch (...) {
  }
  // This ends only if EndReferences lowers fReferences even when it throws.
  while (fReferences > 0) {
    try {
      EndReferences();
    } catch (...) {
      // A destructor cannot raise: the loading has ended all the same.
    }
  }
}

void TReader::FlushBuffer() {
  // The stream is ahead of the reader by the bytes not yet consumed: after 4096 are buffered and
  // 100 used, it steps back 3996.
  if (fBufEnd > fBufPos) fStream->Seek(-Int64(fBufEnd - fBufPos), soCurrent);
  fBufPos = fBufEnd = 0;
}

Int64 TReader::Position() const { return fStream->GetPosition() - (fBufEnd - fBufPos); }

void TReader::SetPosition(Int64 pos) {
  fStream->SetPosition(pos);
  // The seek is absolute, so the read-ahead bytes are simply dropped; keeping them would serve
  // data from the old position.
  fBufPos = fBufEnd = 0;
}

void TReader::ReadBuffer() {
  fBufEnd = fStream->Read(fBuffer.data(), Integer(fBuffer.size()));
  fBufPos = 0;
  // The end of the stream is an error here, since a refill is asked for just when more bytes are
  // needed. The buffer is left consistently empty before the raise. A short read is fine, as Read
  // loops until it has its count.
  if (fBufEnd <= 0) {
    fBufEnd = 0;
    ReadErrorAt();
  }
}

void TReader::Read(void* buf, Integer count) {
  auto* p = static_cast<uint8_t*>(buf);
  while (count > 0) {
    // Refilling only an empty buffer keeps the byte just read in place, with fBufPos at least 1.
    // The methods that undo a one-byte read with --fBufPos depend on this.
    if (fBufPos == fBufEnd) ReadBuffer();
    Integer n = std::min(count, fBufEnd - fBufPos);
    std::memcpy(p, fBuffer.data() + fBufPos, size_t(n));
    fBufPos += n;
    p += n;
    count -= n;
  }
}

void TReader::CheckCount(Int64 n, Int64 unitSize) {
  // Checks a stored count against what is left in the stream before memory is allocated for it.
  // Dividing avoids an overflow from multiplying: with 9 bytes left and a unit of 2, at most 4
  // units pass.
  if (n < 0 || n > (fStream->GetSize() - Position()) / unitSize) ReadErrorAt();
}

template <class T> T TReader::ReadRaw() {
  T v;
  Read(&v, Integer(sizeof v));
  return v;
}

template <class S> S TReader::ReadCounted() {
  using C = typename S::value_type;
  int32_t n = ReadRaw<int32_t>();
  CheckCount(n, Int64(sizeof(C)));
  S s(size_t(n), C{});
  Read(s.data(), Integer(n * Int64(sizeof(C))));
  return s;
}

bool TReader::ReadIf(TValueType v) {
  // On a mismatch the tag stays unread, so the caller can go on to try another form.
  if (NextValue() != v) return false;
  ReadValue();
  return true;
}

TValueType TReader::ReadValue() {
  uint8_t b = ReadRaw<uint8_t>();
  // Bytes past the last tag stop here, so a switch on the result sees declared tags only.
  if (b > kLastValueType) throw EReadError(RtlConsts::SInvalidPropertyValue);
  return TValueType(b);
}

TValueType TReader::NextValue() {
  // A peek: component prefixes (0xF0..0xFF) come back as they are; ReadValue checks.
  uint8_t b = ReadRaw<uint8_t>();
  --fBufPos;  // the byte is still in the buffer
  return TValueType(b);
}

bool TReader::EndOfList() { return NextValue() == vaNull; }

void TReader::CheckValue(TValueType v) {
  if (ReadValue() != v) {
    // The tag is put back so that SkipValue can pass over the whole value. The error is thus
    // raised with the reader standing after it, unlike in ReadInteger, which leaves the value
    // unread.
    --fBufPos;
    SkipValue();
    throw EReadError(RtlConsts::SInvalidPropertyValue);
  }
}

void TReader::ReadSignature() {
  char sig[4];
  Read(sig, 4);
  if (std::memcmp(sig, "TPF0", 4) != 0) throw EReadError(RtlConsts::SInvalidImage);
}

void TReader::ReadPrefix(uint8_t& flags, Integer& childPos) {
  flags = 0;
  childPos = 0;
  uint8_t b = ReadRaw<uint8_t>();
  if ((b & 0xF0) == 0xF0) {
    flags = b & 0x0F;
    if (flags & ffChildPos) childPos = ReadInteger();
  } else {
    // Without a prefix the byte already belongs to what follows, so it is given back.
    --fBufPos;
  }
}

AnsiString TReader::ReadStr() {
  uint8_t n = ReadRaw<uint8_t>();
  AnsiString s(n, '\0');
  Read(s.data(), n);
  return s;
}

Integer TReader::ReadInteger() {
  switch (ReadValue()) {
    case vaInt8: return ReadRaw<int8_t>();
    case vaInt16: return ReadRaw<int16_t>();
    case vaInt32: return ReadRaw<int32_t>();
    default:
      // Only the tag has been consumed, so stepping back one byte leaves the whole value for a
      // caller that catches the error.
      --fBufPos;
      throw EReadError(RtlConsts::SInvalidPropertyValue);
  }
}

Int64 TReader::ReadInt64() {
  if (ReadIf(vaInt64)) return ReadRaw<Int64>();
  return ReadInteger();
}

bool TReader::ReadBoolean() {
  switch (ReadValue()) {
    case vaTrue: return true;
    case vaFalse: return false;
    default:
      --fBufPos;
      throw EReadError(RtlConsts::SInvalidPropertyValue);
  }
}

char TReader::ReadChar() {
  AnsiString s = ReadString();
  // The string is already consumed when this raises. The length is in bytes, so a single non-ASCII
  // character in UTF-8 is refused too.
  if (s.size() != 1) throw EReadError(RtlConsts::SInvalidPropertyValue);
  return s[0];
}

AnsiString TReader::ReadString() {
  switch (ReadValue()) {
    case vaString:
      return ReadStr();
    case vaLString:
    // Both tags have the same layout, and the bytes are returned unconverted.
    case vaUTF8String: return ReadCounted<AnsiString>();
    case vaWString: return WideToUtf8(ReadCounted<WideString>());
    default:
      --fBufPos;
      throw EReadError(RtlConsts::SInvalidPropertyValue);
  }
}

WideString TReader::ReadWideString() {
  if (ReadIf(vaWString)) return ReadCounted<WideString>();
  return terrova::WideFromText(ReadString());
}

long double TReader::ReadFloat() {
  // The tag is only peeked at, because the methods called below read it themselves. ReadCurrency
  // and ReadDate call back here just when the tag is not their own, so the mutual calls cannot go
  // round in circles.
  switch (NextValue()) {
    case vaExtended: {
      ReadValue();
      uint8_t b[10];
      Read(b, 10);
      return ExtendedFromBytes(b);
    }
    case vaDouble: ReadValue(); return ReadRaw<double>();
    case vaSingle: ReadValue(); return ReadRaw<float>();
    case vaCurrency: return ReadCurrency().ToExtended();
    case vaDate: return ReadDate();
    case vaInt64: return ReadInt64();
    default: return ReadInteger();
  }
}

float TReader::ReadSingle() {
  if (ReadIf(vaSingle)) return ReadRaw<float>();
  return float(ReadFloat());
}

double TReader::ReadDouble() {
  if (ReadIf(vaDouble)) return ReadRaw<double>();
  return double(ReadFloat());
}

Currency TReader::ReadCurrency() {
  if (ReadIf(vaCurrency)) {
    Currency c;
    c.Value = ReadRaw<Int64>();
    return c;
  }
  return Currency::FromDouble(double(ReadFloat()));
}

TDateTime TReader::ReadDate() {
  if (ReadIf(vaDate)) return ReadRaw<double>();
  return double(ReadFloat());
}

AnsiString TReader::ReadIdent() {
  switch (ReadValue()) {
    case vaIdent: return ReadStr();
    case vaFalse: return "False";
    case vaTrue: return "True";
    case vaNil: return "nil";
    case vaNull: return "Null";
    default:
      --fBufPos;
      throw EReadError(RtlConsts::SInvalidPropertyValue);
  }
}

void TReader::ReadListBegin() { CheckValue(vaList); }
void TReader::ReadListEnd() { CheckValue(vaNull); }

std::vector<uint8_t> TReader::ReadBinary() {
  CheckValue(vaBinary);
  int32_t n = ReadRaw<int32_t>();
  CheckCount(n, 1);
  std::vector<uint8_t> data(static_cast<size_t>(n));
  Read(data.data(), n);
  return data;
}

std::vector<AnsiString> TReader::ReadSet() {
  CheckValue(vaSet);
  std::vector<AnsiString> names;
  for (;;) {
    AnsiString s = ReadStr();
    if (s.empty()) break;
    names.push_back(std::move(s));
  }
  return names;
}

void TReader::DefineProperty(const AnsiString& name, TReaderProc readData, TWriterProc, bool) {
  // fPropName holds the name still waiting for a taker. Clearing it after the read marks the
  // property as taken, so further definitions do not match it; if readData throws, the name stays
  // set.
  if (readData.Assigned() && !fPropName.empty() && SameText(fPropName, name)) {
    readData(this);
    fPropName.clear();
  }
}

void TReader::DefineBinaryProperty(const AnsiString& name, TStreamProc readData, TStreamProc, bool) {
  if (readData.Assigned() && !fPropName.empty() && SameText(fPropName, name)) {
    TMemoryStream data;
    // The whole value is taken off the reader before the callback runs, so a callback that reads
    // too little cannot leave the reader in the middle of it.
    auto bytes = ReadBinary();
    data.WriteBuffer(bytes.data(), LongInt(bytes.size()));
    // Writing left the position at the end, where the callback would find nothing to read.
    data.SetPosition(0);
    readData(&data);
    fPropName.clear();
  }
}

void TReader::SkipValue() {
  auto skipBytes = [&](Int64 n) {
    // A negative or oversized length fails here, before any of the bytes are consumed.
    CheckCount(n, 1);
    uint8_t tmp[256];
    while (n > 0) {
      Integer k = Integer(std::min<Int64>(n, sizeof tmp));
      Read(tmp, k);
      n -= k;
    }
  };
  switch (ReadValue()) {
    case vaNull: break;
    case vaList: {
      // Bounds the recursion, and gives the level back on leaving the block, also when an
      // exception passes through.
      terrova::TNestingLevel level(fDepth);
      while (!EndOfList()) SkipValue();
      ReadListEnd();
      break;
    }
    case vaInt8: skipBytes(1); break;
    case vaInt16: skipBytes(2); break;
    case vaInt32: skipBytes(4); break;
    case vaExtended: skipBytes(10); break;
    case vaString:
    case vaIdent: ReadStr(); break;
    case vaFalse:
    case vaTrue:
    case vaNil: break;
    case vaBinary:
    case vaLString:
    case vaUTF8String: skipBytes(ReadRaw<int32_t>()); break;
    case vaWString: {
      int32_t n = ReadRaw<int32_t>();
      // Checked in characters first; the doubling is then done in 64 bits, where it cannot
      // overflow.
      CheckCount(n, 2);
      skipBytes(Int64(n) * 2);
      break;
    }
    case vaSet:
      while (!ReadStr().empty()) {
      }
      break;
    case vaCollection: {
      terrova::TNestingLevel level(fDepth);
      while (!EndOfList()) {
        // An item may carry an integer ahead of its property list. One item with one property is
        // laid out as vaCollection, the optional integer, vaList, name, value, vaNull for the item
        // and vaNull for the collection. NextValue consumes nothing, so it can be asked
        // repeatedly.
        if (NextValue() == vaInt8 || NextValue() == vaInt16 || NextValue() == vaInt32) SkipValue();
        CheckValue(vaList);
        while (!EndOfList()) {
          // Names are stored as bare strings without a tag, so they need ReadStr, while the value
          // after each is tagged and may nest further.
          ReadStr();
          SkipValue();
        }
        ReadListEnd();
      }
      ReadListEnd();
      break;
    }
    case vaSingle: skipBytes(4); break;
    case vaCurrency:
    case vaDate:
    case vaInt64:
    // No default is needed, since ReadValue has refused every byte that is not a declared tag.
    case vaDouble: skipBytes(8); break;
  }
}
