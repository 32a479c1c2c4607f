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

terrova::TNestingLevel::TNestingLevel(int& depth, int line) : fDepth(depth) {
  if (fDepth >= kMaxFilerNesting) {
    AnsiString msg = Format(RtlConsts::SNestingTooDeep, kMaxFilerNesting);
    throw EReadError(line > 0 ? Format(RtlConsts::SParseError, msg, line) : msg);
  }
  ++fDepth;
}

// ---- TFiler ----------------------------------------------------------------------
TR_CLASS_IMPL(TFiler) {}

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
    fBufPos = 0;
    fStream->WriteBuffer(fBuffer.data(), n);
  }
}

void TWriter::FlushBuffer() { WriteBuffer(); }

Int64 TWriter::Position() const { return fStream->GetPosition() + fBufPos; }

void TWriter::SetPosition(Int64 pos) {
  WriteBuffer();
  fStream->SetPosition(pos);
}

void TWriter::Write(const void* buf, Integer count) {
  auto* p = static_cast<const uint8_t*>(buf);
  const Integer size = Integer(fBuffer.size());
  while (count > 0) {
    if (fBufPos == size) WriteBuffer();
    Integer n = std::min(count, size - fBufPos);
    std::memcpy(fBuffer.data() + fBufPos, p, size_t(n));
    fBufPos += n;
    p += n;
    count -= n;
  }
}

void TWriter::WriteValue(TValueType v) {
  uint8_t b = v;
  Write(&b, 1);
}

void TWriter::WriteSignature() { Write("TPF0", 4); }

void TWriter::WritePrefix(uint8_t flags, Integer childPos) {
  if (flags) {
    uint8_t b = 0xF0 | flags;
    Write(&b, 1);
    if (flags & ffChildPos) WriteInteger(childPos);
  }
}

void TWriter::WriteStr(const AnsiString& s) {
  uint8_t n = uint8_t(std::min<size_t>(s.size(), 255));
  Write(&n, 1);
  Write(s.data(), n);
}

void TWriter::WriteInteger(Int64 v) {
  if (v >= -128 && v <= 127) {
    WriteValue(vaInt8);
    int8_t b = int8_t(v);
    Write(&b, 1);
  } else if (v >= -32768 && v <= 32767) {
    WriteValue(vaInt16);
    int16_t w = int16_t(v);
    Write(&w, 2);
  } else if (v >= INT32_MIN && v <= INT32_MAX) {
    WriteValue(vaInt32);
    int32_t d = int32_t(v);
    Write(&d, 4);
  } else {
    WriteValue(vaInt64);
    Write(&v, 8);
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
    WriteValue(vaLString);
    int32_t n = int32_t(s.size());
    Write(&n, 4);
    Write(s.data(), n);
  }
}

void TWriter::WriteUTF8Str(const AnsiString& utf8) {
  WriteValue(vaUTF8String);
  int32_t n = int32_t(utf8.size());
  Write(&n, 4);
  Write(utf8.data(), n);
}

void TWriter::WriteWideString(const WideString& s) {
  AnsiString u = WideToUtf8(s);
  if (u.size() >= 2 * s.size() && !s.empty()) {
    WriteValue(vaWString);
    int32_t n = int32_t(s.size());
    Write(&n, 4);
    Write(s.data(), n * 2);
  } else {
    WriteString(u);
  }
}

void TWriter::WriteFloat(long double v) {
  WriteValue(vaExtended);
  uint8_t b[10];
  ExtendedToBytes(v, b);
  Write(b, 10);
}

void TWriter::WriteSingle(float v) {
  WriteValue(vaSingle);
  Write(&v, 4);
}

void TWriter::WriteDouble(double v) {
  WriteValue(vaDouble);
  Write(&v, 8);
}

void TWriter::WriteCurrency(Currency v) {
  WriteValue(vaCurrency);
  Write(&v.Value, 8);
}

void TWriter::WriteDate(TDateTime v) {
  WriteValue(vaDate);
  Write(&v, 8);
}

void TWriter::WriteIdent(const AnsiString& ident) {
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
void TWriter::WriteListEnd() { WriteValue(vaNull); }

void TWriter::WriteBinary(const void* data, Integer size) {
  WriteValue(vaBinary);
  Write(&size, 4);
  Write(data, size);
}

void TWriter::WriteSet(const std::vector<AnsiString>& names) {
  WriteValue(vaSet);
  for (auto& n : names) WriteStr(n);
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
}

void TReader::FlushBuffer() {
  if (fBufEnd > fBufPos) fStream->Seek(-Int64(fBufEnd - fBufPos), soCurrent);
  fBufPos = fBufEnd = 0;
}

Int64 TReader::Position() const { return fStream->GetPosition() - (fBufEnd - fBufPos); }

void TReader::SetPosition(Int64 pos) {
  fStream->SetPosition(pos);
  fBufPos = fBufEnd = 0;
}

void TReader::ReadBuffer() {
  fBufEnd = fStream->Read(fBuffer.data(), Integer(fBuffer.size()));
  fBufPos = 0;
  if (fBufEnd <= 0) {
    fBufEnd = 0;
    ReadErrorAt();
  }
}

void TReader::Read(void* buf, Integer count) {
  auto* p = static_cast<uint8_t*>(buf);
  while (count > 0) {
    if (fBufPos == fBufEnd) ReadBuffer();
    Integer n = std::min(count, fBufEnd - fBufPos);
    std::memcpy(p, fBuffer.data() + fBufPos, size_t(n));
    fBufPos += n;
    p += n;
    count -= n;
  }
}

void TReader::CheckCount(Int64 n, Int64 unitSize) {
  if (n < 0 || n > (fStream->GetSize() - Position()) / unitSize) ReadErrorAt();
}

TValueType TReader::ReadValue() {
  uint8_t b;
  Read(&b, 1);
  if (b > kLastValueType) throw EReadError(RtlConsts::SInvalidPropertyValue);
  return TValueType(b);
}

TValueType TReader::NextValue() {
  // A peek: component prefixes (0xF0..0xFF) come back as they are; ReadValue checks.
  uint8_t b;
  Read(&b, 1);
  --fBufPos;  // the byte is still in the buffer
  return TValueType(b);
}

bool TReader::EndOfList() { return NextValue() == vaNull; }

void TReader::CheckValue(TValueType v) {
  if (ReadValue() != v) {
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
  uint8_t b;
  Read(&b, 1);
  if ((b & 0xF0) == 0xF0) {
    flags = b & 0x0F;
    if (flags & ffChildPos) childPos = ReadInteger();
  } else {
    --fBufPos;
  }
}

AnsiString TReader::ReadStr() {
  uint8_t n;
  Read(&n, 1);
  AnsiString s(n, '\0');
  Read(s.data(), n);
  return s;
}

Integer TReader::ReadInteger() {
  switch (ReadValue()) {
    case vaInt8: { int8_t v; Read(&v, 1); return v; }
    case vaInt16: { int16_t v; Read(&v, 2); return v; }
    case vaInt32: { int32_t v; Read(&v, 4); return v; }
    default:
      --fBufPos;
      throw EReadError(RtlConsts::SInvalidPropertyValue);
  }
}

Int64 TReader::ReadInt64() {
  if (NextValue() == vaInt64) {
    ReadValue();
    Int64 v;
    Read(&v, 8);
    return v;
  }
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
  if (s.size() != 1) throw EReadError(RtlConsts::SInvalidPropertyValue);
  return s[0];
}

AnsiString TReader::ReadString() {
  switch (ReadValue()) {
    case vaString:
      return ReadStr();
    case vaLString:
    case vaUTF8String: {
      int32_t n;
      Read(&n, 4);
      CheckCount(n, 1);
      AnsiString s(size_t(n), '\0');
      Read(s.data(), n);
      return s;
    }
    case vaWString: {
      int32_t n;
      Read(&n, 4);
      CheckCount(n, 2);
      WideString w(size_t(n), u'\0');
      Read(w.data(), n * 2);
      return WideToUtf8(w);
    }
    default:
      --fBufPos;
      throw EReadError(RtlConsts::SInvalidPropertyValue);
  }
}

WideString TReader::ReadWideString() {
  if (NextValue() == vaWString) {
    ReadValue();
    int32_t n;
    Read(&n, 4);
    CheckCount(n, 2);
    WideString w(size_t(n), u'\0');
    Read(w.data(), n * 2);
    return w;
  }
  return terrova::WideFromText(ReadString());
}

long double TReader::ReadFloat() {
  switch (NextValue()) {
    case vaExtended: {
      ReadValue();
      uint8_t b[10];
      Read(b, 10);
      return ExtendedFromBytes(b);
    }
    case vaDouble: {
      ReadValue();
      double d;
      Read(&d, 8);
      return d;
    }
    case vaSingle: {
      ReadValue();
      float f;
      Read(&f, 4);
      return f;
    }
    case vaCurrency: return ReadCurrency().ToExtended();
    case vaDate: return ReadDate();
    case vaInt64: return ReadInt64();
    default: return ReadInteger();
  }
}

float TReader::ReadSingle() {
  if (NextValue() == vaSingle) {
    ReadValue();
    float f;
    Read(&f, 4);
    return f;
  }
  return float(ReadFloat());
}

double TReader::ReadDouble() {
  if (NextValue() == vaDouble) {
    ReadValue();
    double d;
    Read(&d, 8);
    return d;
  }
  return double(ReadFloat());
}

Currency TReader::ReadCurrency() {
  if (NextValue() == vaCurrency) {
    ReadValue();
    Currency c;
    Read(&c.Value, 8);
    return c;
  }
  return Currency::FromDouble(double(ReadFloat()));
}

TDateTime TReader::ReadDate() {
  if (NextValue() == vaDate) {
    ReadValue();
    double d;
    Read(&d, 8);
    return d;
  }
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
  int32_t n;
  Read(&n, 4);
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
  if (readData.Assigned() && !fPropName.empty() && SameText(fPropName, name)) {
    readData(this);
    fPropName.clear();
  }
}

void TReader::DefineBinaryProperty(const AnsiString& name, TStreamProc readData, TStreamProc, bool) {
  if (readData.Assigned() && !fPropName.empty() && SameText(fPropName, name)) {
    TMemoryStream data;
    auto bytes = ReadBinary();
    data.WriteBuffer(bytes.data(), LongInt(bytes.size()));
    data.SetPosition(0);
    readData(&data);
    fPropName.clear();
  }
}

void TReader::SkipValue() {
  auto skipBytes = [&](Int64 n) {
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
    case vaUTF8String: {
      int32_t n;
      Read(&n, 4);
      skipBytes(n);
      break;
    }
    case vaWString: {
      int32_t n;
      Read(&n, 4);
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
        if (NextValue() == vaInt8 || NextValue() == vaInt16 || NextValue() == vaInt32) SkipValue();
        CheckValue(vaList);
        while (!EndOfList()) {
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
    case vaDouble: skipBytes(8); break;
  }
}
