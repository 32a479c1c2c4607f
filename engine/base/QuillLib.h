// The engine's small shared building blocks: the integer stack, the plain
// sorted list, the engine lock and the list and string routines.
#pragma once

#include <exception>
#include <memory>
#include <mutex>
#include <string_view>

#include "ClassesLists.h"
#include "QuillHook.h"
#include "SysUtils.h"
#include "Variants.h"

// The stack of Variants that holds all frames of a running program. Variants
// live in chunks of 1024 that never move, so an address stays valid while
// its Variant is on the stack; every place at or above Count is Empty.
class TVariantStack : public TObject {
  TR_CLASS(TVariantStack, TObject)
  static constexpr Integer ChunkSize = 1024;

  TVariantStack() = default;
  ~TVariantStack() override;
  void Push(const Variant& value);
  void PushInt(Integer n) { Push(Variant(n)); }
  void Pop(Variant* target = nullptr);  // raises "Stack is empty"
  Variant* GetItem(Integer i) const;    // nil outside 0 .. Count - 1
  Integer Count() const { return fSize; }
  void DropN(Integer n);  // raises "Stack is empty" for more than Count
  void Grow(Integer n);   // n Empty Variants on top
  Integer ChunkCount() const { return Integer(fChunks.size()); }

 private:
  Variant* Slot(Integer i) const { return &fChunks[size_t(i / ChunkSize)][size_t(i % ChunkSize)]; }
  void AddChunk();
  void FreeTopChunk();
  std::vector<std::unique_ptr<Variant[]>> fChunks;
  Integer fSize = 0;
};

// A stack of 32-bit values on a list's entries.
class TIntStack : public TList {
  TR_CLASS(TIntStack, TList)
  TIntStack() = default;
  void Push(Integer value);
  Integer Pop();  // raises "Stack is empty"
  bool IsEmpty() const { return Count() == 0; }
};

// The engine's plain sorted list.
class TSortedList : public TCustomSortedList {
  TR_CLASS(TSortedList, TCustomSortedList)
  TSortedList() = default;
};

// The engine lock: one reentrant critical section, so readers exclude each
// other as well as writers. (The platform's class of the same name is a real
// read-write lock; this one lives in the engine's namespace.)
namespace quill {
class TMultiReadExclusiveWriteSynchronizer : public TObject {
  TR_CLASS(TMultiReadExclusiveWriteSynchronizer, TObject)
  TMultiReadExclusiveWriteSynchronizer() = default;
  void BeginRead() { fLock.lock(); }
  void EndRead() { fLock.unlock(); }
  void BeginWrite() { fLock.lock(); }
  void EndWrite() { fLock.unlock(); }

 private:
  std::recursive_mutex fLock;
};
}  // namespace quill

// Frees every object of list, then list; ref := nil. Nothing for a nil list.
void FreeObjectList(TList* list, TList*& ref);
void ClearObjectList(TList* list);  // removes and frees every object, first to last
template <class T> void FreeAndNilObject(TObject* object, T*& ref) {
  ref = nullptr;
  delete object;
}
void ClearSortedList(TCustomSortedList* list);  // removes and frees every object
void FreeSortedList(TCustomSortedList* list, TCustomSortedList*& ref);
void RemoveString(TStrings* strings, const AnsiString& s);
// Adds name with count 1 in its object, or counts an existing entry up.
void CountedAddName(TStrings* list, const AnsiString& name);
Integer CountedNameCount(TStrings* list, Integer index);
void CopyList(TList* source, TList* target);
TPersistent* GetOwnerComponent(TObject* object);  // nil for objects that are not persistent
// 1-based position of the last text in the first n characters of s; 0 when absent.
Integer LastPos(std::string_view text, std::string_view s, Integer n);
void* AllocZeroed(void*& p, size_t size);  // raises EOutOfMemory
void FreeZeroed(void* p);
WideString StrToOleStr(const AnsiString& s);  // bytes as Windows-1252
// Inside a catch block: the exception being handled as a platform exception.
// One of the platform stays itself; anything else host code throws becomes
// one with its text (out of memory for std::bad_alloc).
struct TCaughtException {
  AnsiString Message;
  std::exception_ptr Error;  // always holds an Exception
};
TCaughtException CaughtException();

// Copies source into target; a Boolean True becomes the Integer 1.
void VarCopyBoolAsInt(const Variant& source, Variant& target);

[[noreturn]] void Error(const AnsiString& message);
template <class... A> [[noreturn]] void ErrorFmt(const AnsiString& format, const A&... args) {
  Error(Format(format, args...));
}

void InitQuillLib();
void DoneQuillLib();
