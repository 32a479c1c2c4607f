// The records of the run-time library's signatures as scripts see them: a
// wrapper holding a copy, with a property per field. Every binding uses these
// declarations; only the import unit of a record's own unit registers its
// creator.
#pragma once

#include "ComBase.h"
#include "IniFiles.h"
#include "QuillRecordFields.h"
#include "Registry.h"
#include "Types.h"

// The operating system's names of the point and size records: the same layout.
struct tagPOINT : TPoint {};
struct tagSIZE : TSize {};
struct SIZE : TSize {};

QB_RECORD(TPoint, X, Y)
QB_RECORD(TRect, Left, Top, Right, Bottom)
QB_RECORD(TSize, cx, cy)
QB_RECORD(TSmallPoint, X, Y)
QB_RECORD(tagPOINT, X, Y)
QB_RECORD(tagSIZE, cx, cy)
QB_RECORD(SIZE, cx, cy)

// SysUtils.
#include "ComBase.h"
#include "SysUtils.h"
QB_RECORD(Int64Rec, Lo, Hi)
QB_RECORD(LongRec, Lo, Hi)
QB_RECORD(TExceptionRecord, ExceptionCode, ExceptionFlags, NumberParameters)
QB_RECORD(TFloatRec, Exponent, Negative)
QB_RECORD(TFormatSettings, CurrencyFormat, NegCurrFormat, ThousandSeparator, DecimalSeparator, CurrencyDecimals,
          DateSeparator, TimeSeparator, ListSeparator, CurrencyString, ShortDateFormat, LongDateFormat, TimeAMString,
          TimePMString, ShortTimeFormat, LongTimeFormat, TwoDigitYearCenturyWindow)
QB_RECORD(TLangRec, FName, FLCID, FExt)
QB_RECORD(TSearchRec, Time, Size, Attr, ExcludeAttr, FindHandle)
QB_RECORD(TSysLocale, DefaultLCID, PriLangID, SubLangID, FarEast, MiddleEast)
QB_RECORD(TThreadInfo, ThreadID, Active, RecursionCount)
QB_RECORD(TTimeStamp, Time, Date)
QB_RECORD(TGUID, D1, D2, D3)
QB_RECORD(THashItem, Key, Value)
QB_RECORD(TRegDataInfo, RegData, DataSize)
QB_RECORD(TRegKeyInfo, NumSubKeys, MaxSubKeyLen, NumValues, MaxValueLen, MaxDataLen)

// Classes.
#include "ClassesRecords.h"
QB_RECORD(TIdentMapEntry, Value, Name)
QB_RECORD(TStringItem, FString, FObject)
QB_RECORD(TSynchronizeRecord, FThread, FSynchronizeException)
