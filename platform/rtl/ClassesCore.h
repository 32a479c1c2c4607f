// Classes, the core: the unit's exceptions, TStream and TPersistent.
#pragma once

#include "SysUtils.h"

TR_EXCEPTION(EStreamError, Exception)
TR_EXCEPTION(EFileStreamError, EStreamError)
TR_EXCEPTION(EFCreateError, EFileStreamError)
TR_EXCEPTION(EFOpenError, EFileStreamError)
TR_EXCEPTION(EFilerError, EStreamError)
TR_EXCEPTION(EReadError, EFilerError)
TR_EXCEPTION(EWriteError, EFilerError)
TR_EXCEPTION(EClassNotFound, EFilerError)
TR_EXCEPTION(EMethodNotFound, EFilerError)
TR_EXCEPTION(EInvalidImage, EFilerError)
TR_EXCEPTION(EResNotFound, Exception)
TR_EXCEPTION(EListError, Exception)
TR_EXCEPTION(EStringListError, Exception)
TR_EXCEPTION(EComponentError, Exception)
TR_EXCEPTION(EParserError, Exception)
TR_EXCEPTION(EInvalidOperation, Exception)
TR_EXCEPTION(EOutOfResources, Exception)
TR_EXCEPTION(EBitsError, Exception)
TR_EXCEPTION(EThread, Exception)

enum TSeekOrigin { soBeginning, soCurrent, soEnd };
// The Word origins of the 32-bit Seek form, same values.
inline constexpr Word soFromBeginning = 0;
inline constexpr Word soFromCurrent = 1;
inline constexpr Word soFromEnd = 2;
enum TDuplicates { dupIgnore, dupAccept, dupError };
enum TAlignment { taLeftJustify, taRightJustify, taCenter };
enum TOperation { opInsert, opRemove };

class TComponent;
class TFiler;

// Streams count positions and sizes in 64 bits and transfers in 32.
class TStream : public TObject {
  TR_CLASS(TStream, TObject)
  virtual LongInt Read(void* buffer, LongInt count) = 0;
  virtual LongInt Write(const void* buffer, LongInt count) = 0;
  virtual Int64 Seek(Int64 offset, TSeekOrigin origin) = 0;

  void ReadBuffer(void* buffer, LongInt count);         // raises EReadError "Stream read error"
  void WriteBuffer(const void* buffer, LongInt count);  // raises EWriteError "Stream write error"
  // Copies count bytes from source's position; 0 copies all of source from its start.
  Int64 CopyFrom(TStream* source, Int64 count);

  Int64 GetPosition() { return Seek(0, soCurrent); }
  void SetPosition(Int64 pos) { Seek(pos, soBeginning); }
  virtual Int64 GetSize();
  virtual void SetSize(Int64 newSize);
  Int64 Position() { return GetPosition(); }
  Int64 Size() { return GetSize(); }
  Int64 Remaining() { return GetSize() - GetPosition(); }
};

// An object that can copy itself and stream its published properties.
// (AssignTo, DefineProperties and GetOwner are public here: the filer needs them.)
class TPersistent : public TObject {
  TR_CLASS(TPersistent, TObject)
  virtual void Assign(TPersistent* source);  // raises EConvertError "Cannot assign a %s to a %s"
  virtual void AssignTo(TPersistent* dest);
  virtual void DefineProperties(TFiler* filer);
  virtual TPersistent* GetOwner();
  virtual AnsiString GetNamePath();
};

[[noreturn]] void RaiseAssignError(TPersistent* source, TPersistent* dest);
