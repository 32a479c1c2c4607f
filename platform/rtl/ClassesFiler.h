// Classes, component streaming: the binary form ("TPF0"), its value tags,
// TFiler, TReader, TWriter and the text form.
#pragma once

#include <vector>

#include "ClassesCore.h"

class TComponent;
class Variant;
struct TTypeInfo;
class TReader;
class TWriter;
struct TPropInfo;

enum TValueType : uint8_t {
  vaNull, vaList, vaInt8, vaInt16, vaInt32, vaExtended, vaString, vaIdent, vaFalse, vaTrue,
  vaBinary, vaSet, vaLString, vaNil, vaCollection, vaSingle, vaCurrency, vaDate, vaWString,
  vaInt64, vaUTF8String, vaDouble
};
constexpr uint8_t kLastValueType = vaDouble;

namespace terrova {
// The deepest nesting of lists, collections and child components that readers
// of either form take; deeper streams raise EReadError "Nesting deeper than %d levels".
inline constexpr int kMaxFilerNesting = 256;

// One level of nesting for as long as it lives; the level past the limit
// raises (with the text line when there is one).
class TNestingLevel {
 public:
  explicit TNestingLevel(int& depth, int line = 0);
  ~TNestingLevel() { --fDepth; }
  TNestingLevel(const TNestingLevel&) = delete;
  TNestingLevel& operator=(const TNestingLevel&) = delete;

 private:
  int& fDepth;
};
}  // namespace terrova

enum TFilerFlag : uint8_t { ffInherited = 1, ffChildPos = 2, ffInline = 4 };

using TReaderProc = terrova::Delegate<void(TReader* Reader)>;
using TWriterProc = terrova::Delegate<void(TWriter* Writer)>;
using TStreamProc = terrova::Delegate<void(TStream* Stream)>;

// What the filers share: a stream read or written through a buffer, with a
// logical position that counts the buffered bytes.
class TFiler : public TObject {
  TR_CLASS(TFiler, TObject)
  TFiler(TStream* stream, Integer bufSize);
  ~TFiler() override;

  virtual void DefineProperty(const AnsiString& name, TReaderProc readData, TWriterProc writeData,
                              bool hasData) = 0;
  virtual void DefineBinaryProperty(const AnsiString& name, TStreamProc readData, TStreamProc writeData,
                                    bool hasData) = 0;
  virtual void FlushBuffer() = 0;

  TStream* Stream() const { return fStream; }
  TComponent* Root = nullptr;
  TComponent* LookupRoot = nullptr;
  TPersistent* Ancestor = nullptr;
  bool IgnoreChildren = false;

 protected:
  TStream* fStream;
  std::vector<uint8_t> fBuffer;
  Integer fBufPos = 0;
  Integer fBufEnd = 0;
};

// ---- writer --------------------------------------------------------------------
class TWriter : public TFiler {
  TR_CLASS(TWriter, TFiler)
  // Gives the name under which a method value is written; an empty name skips it.
  using TFindMethodNameEvent = terrova::Delegate<void(TWriter* Writer, const TMethod& Method, AnsiString& Name)>;

  TWriter(TStream* stream, Integer bufSize = 4096);
  ~TWriter() override;  // flushes

  void DefineProperty(const AnsiString& name, TReaderProc readData, TWriterProc writeData,
                      bool hasData) override;
  void DefineBinaryProperty(const AnsiString& name, TStreamProc readData, TStreamProc writeData,
                            bool hasData) override;
  void FlushBuffer() override;
  Int64 Position() const;  // logical: the stream's position plus the buffered bytes
  void SetPosition(Int64 pos);

  void Write(const void* buf, Integer count);
  void WriteValue(TValueType v);
  void WriteSignature();
  void WritePrefix(uint8_t flags, Integer childPos);
  void WriteStr(const AnsiString& s);  // length byte and at most 255 bytes, no tag
  void WriteInteger(Int64 v);          // smallest of int8/16/32, else int64
  void WriteBoolean(bool v);
  void WriteChar(char c);
  void WriteString(const AnsiString& s);
  void WriteWideString(const WideString& s);
  void WriteUTF8Str(const AnsiString& utf8);
  void WriteFloat(long double v);
  void WriteSingle(float v);
  void WriteDouble(double v);
  void WriteCurrency(Currency v);
  void WriteDate(TDateTime v);
  void WriteIdent(const AnsiString& ident);
  void WriteListBegin();
  void WriteListEnd();
  void WriteBinary(const void* data, Integer size);
  void WriteSet(const std::vector<AnsiString>& names);
  void WriteVariant(const Variant& v);  // raises EWriteError for arrays and objects
  void WriteCollection(class TCollection* value);
  void WriteComponent(TComponent* c);
  void WriteRootComponent(TComponent* root);
  void WriteDescendent(TComponent* root, TComponent* ancestor);
  void WriteProperties(TPersistent* instance);
  void WriteProperty(TPersistent* instance, const TPropInfo* prop);
  // A component's prefix, class, name, properties and children (its WriteState).
  void WriteData(TComponent* c);
  // The name a method value is written under: the lookup root's published
  // method of that address, or what OnFindMethodName makes of it ("" for none).
  AnsiString FindMethodName(const TMethod& method);

  TFindMethodNameEvent OnFindMethodName;
  TComponent* RootAncestor = nullptr;  // the ancestor WriteDescendent was given
  // References to the lookup root's own components are written with the root's name.
  bool UseQualifiedNames = false;

 private:
  void WriteBuffer();
  template <class T> void WriteRaw(const T& v) { Write(&v, Integer(sizeof v)); }
  template <class S> void WriteCounted(TValueType v, const S& s);  // tag, 32-bit count, characters
  void WritePropName(const AnsiString& name);
  AnsiString fPropPath;
  Integer fChildPos = 0;
};

// ---- reader ----------------------------------------------------------------------
class TReader : public TFiler {
  TR_CLASS(TReader, TFiler)
  using TReaderError = terrova::Delegate<void(TReader* Reader, const AnsiString& Message, bool& Handled)>;
  using TFindMethodEvent = terrova::Delegate<void(TReader* Reader, const AnsiString& MethodName, TMethod& Method,
                                                  bool& Error)>;
  using TFindComponentClassEvent = terrova::Delegate<void(TReader* Reader, const AnsiString& ClassName,
                                                          TClass& ComponentClass)>;
  using TSetNameEvent = terrova::Delegate<void(TReader* Reader, TComponent* Component, AnsiString& Name)>;
  using TReferenceNameEvent = terrova::Delegate<void(TReader* Reader, AnsiString& Name)>;
  using TFindComponentEvent = terrova::Delegate<void(TReader* Reader, const AnsiString& Name, TComponent*& Component)>;

  TReader(TStream* stream, Integer bufSize = 4096);
  ~TReader() override;  // puts the stream back at the end of what was consumed

  void DefineProperty(const AnsiString& name, TReaderProc readData, TWriterProc writeData,
                      bool hasData) override;
  void DefineBinaryProperty(const AnsiString& name, TStreamProc readData, TStreamProc writeData,
                            bool hasData) override;
  void FlushBuffer() override;
  Int64 Position() const;
  void SetPosition(Int64 pos);

  void Read(void* buf, Integer count);  // raises EReadError "Stream read error"
  TValueType ReadValue();
  TValueType NextValue();
  bool EndOfList();
  void CheckValue(TValueType v);
  void ReadSignature();
  void ReadPrefix(uint8_t& flags, Integer& childPos);
  AnsiString ReadStr();
  Integer ReadInteger();
  Int64 ReadInt64();
  bool ReadBoolean();
  char ReadChar();
  AnsiString ReadString();  // every string tag; UTF-8 stays UTF-8, wide strings become UTF-8
  WideString ReadWideString();
  long double ReadFloat();  // float and integer tags
  float ReadSingle();
  double ReadDouble();
  Currency ReadCurrency();
  TDateTime ReadDate();
  AnsiString ReadIdent();  // identifiers, False, True, nil, Null
  void ReadListBegin();
  void ReadListEnd();
  std::vector<uint8_t> ReadBinary();
  std::vector<AnsiString> ReadSet();
  Variant ReadVariant();
  void SkipValue();
  void ReadCollection(class TCollection* value);
  TComponent* ReadComponent(TComponent* component);
  TComponent* ReadRootComponent(TComponent* root);
  void ReadProperty(TPersistent* instance);
  void ReadComponents(TComponent* owner, TComponent* parent);
  // A component's properties and children (its ReadState).
  void ReadData(TComponent* instance);
  // Copies the next value, lists and collections whole, to writer.
  void CopyValue(TWriter* writer);
  // Tells OnError of message; true when a handler took it.
  bool Error(const AnsiString& message);
  // A method of root by name, or what OnFindMethod makes of it; a name
  // neither resolves raises EReadError unless OnError handles it (then nil).
  TMethod FindMethodInstance(TComponent* root, const AnsiString& methodName);
  Pointer FindMethod(TComponent* root, const AnsiString& methodName) {
    return FindMethodInstance(root, methodName).Code;
  }
  // Between these the components read wait with their Loaded (as in a global
  // loading); EndReferences resolves the waiting references, tells them Loaded
  // and ends it. A reader freed in between ends it too.
  void BeginReferences();
  void EndReferences();

  // Fix-ups of component references, resolved at the end of the root.
  void FixupReferences();

  TComponent* Owner = nullptr;
  TComponent* Parent = nullptr;
  TReaderError OnError;
  TFindMethodEvent OnFindMethod;
  TFindComponentClassEvent OnFindComponentClass;
  TSetNameEvent OnSetName;
  TReferenceNameEvent OnReferenceName;
  TFindComponentEvent OnFindComponent;

 private:
  void ReadBuffer();
  void PropertyError(const AnsiString& name);
  void ReadPropValue(TPersistent* instance, const TPropInfo* prop);
  void CheckCount(Int64 n, Int64 unitSize);
  bool ReadIf(TValueType v);                  // reads the tag when the next value is a v
  template <class T> T ReadRaw();             // sizeof(T) bytes as stored
  template <class S> S ReadCounted();         // a 32-bit count, then that many characters
  TComponent* CreateComponentOfClass(const AnsiString& className, TComponent* owner);

  struct Fixup {
    TComponent* Owner;  // the component being read when the reference was met
    TPersistent* Instance;
    const TPropInfo* Prop;
    AnsiString Name;
  };
  std::vector<Fixup> fFixups;
  std::vector<TComponent*> fLoaded;
  AnsiString fPropName;
  TComponent* fCurrentOwner = nullptr;
  int fDepth = 0;
  int fReferences = 0;  // BeginReferences not yet ended
};

// References that the end of their root could not resolve wait for the root
// they name; each root read tries them again.
void GlobalFixupReferences();
void RemoveFixupReferences(TComponent* owner);
Integer PendingFixupCount();

namespace terrova {
// Identifiers for the values of an integer type (colours, cursors ...), used
// when such a property is written and read.
using TIdentToInt = bool (*)(const AnsiString& ident, Integer& value);
using TIntToIdent = bool (*)(Integer value, AnsiString& ident);
void RegisterIntegerConsts(const ::TTypeInfo* type, TIdentToInt identToInt, TIntToIdent intToIdent);
}  // namespace terrova

// ---- global component lookup ---------------------------------------------------------
using TFindGlobalComponent = TComponent* (*)(const AnsiString& Name);
void RegisterFindGlobalComponentProc(TFindGlobalComponent proc);
void UnRegisterFindGlobalComponentProc(TFindGlobalComponent proc);
TComponent* FindGlobalComponent(const AnsiString& name);

// ---- whole components on a stream ---------------------------------------------------------
TComponent* ReadComponent(TStream* stream, TComponent* instance);
void WriteComponent(TStream* stream, TComponent* instance);
TComponent* ReadComponentRes(TStream* stream, TComponent* instance);
void WriteComponentRes(TStream* stream, const AnsiString& resName, TComponent* instance);
void WriteResourceHeader(TStream* stream, const AnsiString& resName, Int64& fixupInfo);
void FixupResourceHeader(TStream* stream, Int64 fixupInfo);
void ReadResHeader(TStream* stream);  // raises EInvalidImage on a bad header

// ---- the text form -----------------------------------------------------------------------------
void ObjectBinaryToText(TStream* input, TStream* output);
void ObjectTextToBinary(TStream* input, TStream* output);
