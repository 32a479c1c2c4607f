// GIS_EarthStreams: the typed reader and writer of the kernel's binary formats.
// All numbers are little-endian; Booleans are the characters "T" and "F".
#pragma once

#include "GIS_SysUtils.h"

class TComponent;
class TBitmap32;

// The version of the data being read; body readers read their record versions
// only above 4097.
extern Word giFileVersion;


class TEarthStreamReader : public TEarthRoot {
  TR_CLASS(TEarthStreamReader, TEarthRoot)
  explicit TEarthStreamReader(TStream* stream) : fStream(stream) {}
  ~TEarthStreamReader() override { fStream = nullptr; }
  TStream* DataStream() const { return fStream; }
  void SetDataStream(TStream* s) { fStream = s; }

  // The raw read: the count delivered. The typed reads raise EReadError
  // "Stream read error" when the stream ends inside their bytes.
  virtual LongInt _Read(void* buffer, LongInt count);
  virtual LongInt ReadBuffer(void* buffer, LongInt count);
  virtual bool ReadBoolean();
  virtual Double ReadDouble();
  virtual Word ReadWord();
  virtual ShortInt ReadShortInt();
  virtual SmallInt ReadSmallInt();
  virtual Integer ReadInteger();
  Byte ReadByte();
  virtual AnsiString ReadShortString();
  virtual TPointLL ReadPointLL(bool hasHeight, bool compact);
  virtual TRect ReadRect();
  virtual TMER ReadMER();

  // The platform's component stream (with a resource header for the Res form).
  TComponent* ReadComponent(TComponent* instance);
  TComponent* ReadComponentRes(TComponent* instance);
  TColor ReadColor();
  // One image control of the component stream; its picture is assigned to the
  // target (a TPicture, a graphic or a 32-bit bitmap), or dropped for nil.
  void ReadPicture(TPersistent* picture);
  void ReadBirmap32(TPersistent* bitmap);

  // Bytes left in the stream.
  Int64 Remaining();
  // Raises EReadError unless count items of itemBytes each can still be read.
  void CheckCount(Int64 count, Int64 itemBytes);

 private:
  TStream* fStream;
};

class TEarthStreamWriter : public TEarthRoot {
  TR_CLASS(TEarthStreamWriter, TEarthRoot)
  explicit TEarthStreamWriter(TStream* stream) : fStream(stream) {}
  ~TEarthStreamWriter() override { fStream = nullptr; }
  TStream* DataStream() const { return fStream; }
  void SetDataStream(TStream* s) { fStream = s; }

  // The raw write: the count written. The typed writes raise EWriteError
  // "Stream write error" when the stream takes fewer bytes.
  virtual LongInt _Write(const void* buffer, LongInt count);
  virtual LongInt WriteBuffer(const void* buffer, LongInt count);
  virtual void WriteBoolean(bool value);
  virtual void WriteDouble(Double value);
  virtual void WriteWord(Word value);
  virtual void WriteShortInt(ShortInt value);
  virtual void WriteSmallInt(SmallInt value);
  virtual void WriteInteger(Integer value);
  void WriteByte(Byte value) { WriteBuffer(&value, 1); }
  virtual void WriteShortString(const AnsiString& value);  // cut to 255 characters
  virtual void WriteRect(const TRect& r);
  virtual void WritePointLL(const TPointLL& p, bool hasHeight, bool compact);
  virtual void WriteMER(const TMER& m);

  void WriteComponent(TComponent* instance);
  void WriteComponentRes(const AnsiString& resName, TComponent* instance);
  Int64 CopyFrom(TStream* source, Int64 count);
  void WriteColor(TColor color);
  // A temporary image control holding the picture (a TPicture or a graphic),
  // or the 32-bit bitmap, in the component stream.
  void WritePicture(TPersistent* picture);
  void WriteBirmap32(TPersistent* bitmap);

 private:
  TStream* fStream;
};

// The platform's colour text: a name of the colour table or "$" and eight hex digits.
AnsiString EarthColorToString(TColor color);
TColor EarthStringToColor(const AnsiString& text);  // raises EConvertError
