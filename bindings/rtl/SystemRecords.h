// The System unit's records as scripts see them (the System binding, and
// Variants for TVarData): a wrapper holding a copy, with a property per field.
#pragma once

#include "QuillRecordFields.h"
#include "SystemRuntime.h"

// Describes, for each System record, which fields a script can reach as properties of its wrapper.
// A QB_RECORD line gives the record's type followed by the fields to expose, so a record listed
// alone, such as TMethod, exposes none. Registration with u.record picks these descriptions up by
// type, which is why a description has to be visible before the record is registered.
QB_RECORD(TCallDesc, CallType, ArgCount, NamedArgCount)
QB_RECORD(TCVModInfo)
QB_RECORD(TDispatchMessage, MsgID)
QB_RECORD(TDispDesc, DispID, ResType)
QB_RECORD(TDynArrayTypeInfo, kind, elSize, VarType)
QB_RECORD(TFileRec, Handle, Mode, Flags, RecSize, BufSize, BufPos, BufEnd)
QB_RECORD(THeapStatus, TotalAddrSpace, TotalUncommitted, TotalCommitted, TotalAllocated, TotalFree, FreeSmall, FreeBig,
          Unused, Overhead, HeapErrorCode)
QB_RECORD(TInitContext, InitCount, DLLInitState)
// The System unit's name of the record.
template <> struct terrova::marshal::RecordFields<TSysInterfaceEntry> {
  using Record = TSysInterfaceEntry;
  // The macro lines give only the C++ type; here the script's name differs from it, so the
  // specialization is written out and sets Name itself.
  static constexpr const char* Name = "TInterfaceEntry";
  // Each field arrives as a member pointer in a template argument, so its type is known at compile
  // time; the string is the property's name.
  template <class V> static void Each(V&& visit) {
    visit.template operator()<&Record::IOffset>("IOffset");
    visit.template operator()<&Record::ImplGetter>("ImplGetter");
  }
};
QB_RECORD(TInterfaceTable, EntryCount)
QB_RECORD(TLibModule, Instance, CodeInstance, DataInstance, ResInstance, Reserved)
QB_RECORD(TMemoryManager)
QB_RECORD(TMemoryManagerEx)
QB_RECORD(TMemoryManagerState, AllocatedMediumBlockCount, TotalAllocatedMediumBlockSize,
          ReservedMediumBlockAddressSpace, AllocatedLargeBlockCount, TotalAllocatedLargeBlockSize,
          ReservedLargeBlockAddressSpace)
QB_RECORD(TMethod)
QB_RECORD(TModuleUnloadRec)
QB_RECORD(TResStringRec, Identifier)
QB_RECORD(TSmallBlockTypeState, InternalBlockSize, UseableBlockSize, AllocatedBlockCount, ReservedAddressSpace)
QB_RECORD(TTextRec, Handle, Mode, Flags, BufSize, BufPos, BufEnd)
QB_RECORD(TVarArray, DimCount, Flags, ElementSize, LockCount)
QB_RECORD(TVarArrayBound, ElementCount, LowBound)
QB_RECORD(TVarData, VType, Reserved1, Reserved2, Reserved3, VSmallInt, VInteger, VSingle, VDouble, VCurrency, VBoolean,
          VShortInt, VByte, VWord, VLongWord, VInt64)
QB_RECORD(TVariantManager)
QB_RECORD(TVarRec, VInteger, VType, VBoolean, VChar, VObject, VWideChar)
