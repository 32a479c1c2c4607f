/*
 * Provides stacks for Variants and integers, helpers that empty or free lists together with their
 * objects, and small text, memory and exception helpers. TVariantStack adds and frees fixed-size
 * chunks at its top, keeping as many as fSize needs; a slot therefore keeps its address until its
 * chunk goes. Popping an empty stack raises an Exception through Error.
 */
#include "QuillLib.h"

#include <cstdlib>
#include <new>

#include "RtlConsts.h"
#include "TextCodec.h"
#include "TypInfo.h"

TR_CLASS_IMPL(TVariantStack) {}
TR_CLASS_IMPL(TIntStack) {}
TR_CLASS_IMPL(TSortedList) {}
namespace quill {
TR_CLASS_IMPL(TMultiReadExclusiveWriteSynchronizer) {}
}  // namespace quill

namespace {
constexpr const char* kStackEmpty = "Stack is empty";

// The count CountedAddName keeps in an entry's object slot.
inline TObject* CountAsObject(intptr_t n) { return reinterpret_cast<TObject*>(n); }
inline intptr_t ObjectAsCount(TObject* o) { return reinterpret_cast<intptr_t>(o); }
}  // namespace

// ---- TVariantStack ------------------------------------------------------------------

TVariantStack::~TVariantStack() {
  while (!fChunks.empty()) FreeTopChunk();  // each chunk clears its Variants top first
}

void TVariantStack::AddChunk() { fChunks.push_back(std::make_unique<Variant[]>(size_t(ChunkSize))); }
void TVariantStack::FreeTopChunk() { fChunks.pop_back(); }

void TVariantStack::Push(const Variant& value) {
  if (fSize % ChunkSize == 0 && Integer(fChunks.size()) * ChunkSize == fSize) AddChunk();
  *Slot(fSize) = value;
  ++fSize;
}

void TVariantStack::Pop(Variant* target) {
  if (fSize == 0) ::Error(kStackEmpty);
  --fSize;
  Variant* v = Slot(fSize);
  if (target) *target = std::move(*v);
  v->Clear();
  if (fSize % ChunkSize == 0) FreeTopChunk();
}

Variant* TVariantStack::GetItem(Integer i) const { return i >= 0 && i < fSize ? Slot(i) : nullptr; }

// Whole chunks are freed in one go and a partly dropped one slot by slot. With ChunkSize + 3
// values, DropN(5) frees the top chunk with its 3, then clears the upper 2 slots of the chunk
// below. Requests above fSize fail before anything is dropped; negative ones do nothing.
void TVariantStack::DropN(Integer n) {
  if (n < 0) return;
  if (n > fSize) ::Error(kStackEmpty);
  while (n > 0) {
    Integer inTop = fSize - (Integer(fChunks.size()) - 1) * ChunkSize;
    if (n >= inTop) {
      FreeTopChunk();
      fSize -= inTop;
      n -= inTop;
    } else {
      for (Integer k = 0; k < n; ++k) Slot(fSize - 1 - k)->Clear();
      fSize -= n;
      n = 0;
    }
  }
}

void TVariantStack::Grow(Integer n) {
  if (n <= 0) return;
  Integer target = fSize + n;
  while (Integer(fChunks.size()) * ChunkSize < target) AddChunk();
  // The added slots read as empty Variants: new chunks start that way, and Pop and DropN clear
  // what they leave.
  fSize = target;
}

// ---- TIntStack --------------------------------------------------------------------------

void TIntStack::Push(Integer value) { Add(reinterpret_cast<Pointer>(intptr_t(value))); }

Integer TIntStack::Pop() {
  if (Count() == 0) ::Error(kStackEmpty);
  Integer v = Integer(reinterpret_cast<intptr_t>(Last()));
  Delete(Count() - 1);
  return v;
}

void FreeObjectList(TList* list, TList*& ref) {
  if (!list) return;
  // The caller's variable is cleared before the objects go, so a destructor that looks at it sees
  // nil instead of a half-freed list.
  ref = nullptr;
  for (Integer i = 0; i < list->Count(); ++i) delete static_cast<TObject*>(list->Get(i));
  list->Clear();
  delete list;
}

void ClearObjectList(TList* list) {
  if (!list) return;
  while (list->Count() > 0) {
    auto* o = static_cast<TObject*>(list->Get(0));
    // Taken out before its destruction, so a destructor that inspects the list doesn't meet a
    // dying object.
    list->Delete(0);
    delete o;
  }
}

void ClearSortedList(TCustomSortedList* list) {
  if (!list) return;
  while (list->Count() > 0) {
    auto* o = static_cast<TObject*>(list->GetItem(0));
    list->Items()->Delete(0);
    delete o;
  }
}

void FreeSortedList(TCustomSortedList* list, TCustomSortedList*& ref) {
  if (!list) return;
  ref = nullptr;
  ClearSortedList(list);
  delete list;
}

void RemoveString(TStrings* strings, const AnsiString& s) {
  Integer i = strings->IndexOf(s);
  if (i >= 0) strings->Delete(i);
}

// The object slot carries a number, not a pointer: adding the same name three times stores 1, 2,
// 3. Such a list must not own its objects.
void CountedAddName(TStrings* list, const AnsiString& name) {
  Integer i = list->IndexOf(name);
  if (i < 0) list->AddObject(name, CountAsObject(1));
  else list->PutObject(i, CountAsObject(ObjectAsCount(list->GetObject(i)) + 1));
}

Integer CountedNameCount(TStrings* list, Integer index) { return Integer(ObjectAsCount(list->GetObject(index))); }

void CopyList(TList* source, TList* target) {
  if (source == target) return;
  target->Clear();
  target->SetCapacity(source->Count());
  for (Integer i = 0; i < source->Count(); ++i) target->Add(source->Get(i));
}

TPersistent* GetOwnerComponent(TObject* object) {
  auto* p = Cast<TPersistent>(object);
  return p ? p->GetOwner() : nullptr;
}

Integer LastPos(std::string_view text, std::string_view s, Integer n) {
  if (n < 0 || text.empty()) return 0;
  // The match has to end within the first n characters, and the result is 1-based: LastPos("a",
  // "banana", 5) searches "banan" and gives 4.
  std::string_view head = s.substr(0, std::min(s.size(), size_t(n)));
  size_t at = head.rfind(text);
  return at == std::string_view::npos ? 0 : Integer(at) + 1;
}

void* AllocZeroed(void*& p, size_t size) {
  // Size 0 asks for one byte, since calloc may return null for an empty request, and null is taken
  // as failure here.
  p = std::calloc(size ? size : 1, 1);
  if (!p) throw EOutOfMemory("Out of memory");
  return p;
}

void FreeZeroed(void* p) { std::free(p); }

WideString StrToOleStr(const AnsiString& s) { return s.empty() ? WideString() : terrova::WideFromAnsi(s); }

void VarCopyBoolAsInt(const Variant& source, Variant& target) {
  const Variant& v = source.Deref();
  if (v.VType() == varBoolean && v.AsBoolean()) target = Variant(Integer(1));
  else target = source;
}

void Error(const AnsiString& message) { throw Exception(message); }

void InitQuillLib() {}
void DoneQuillLib() {}

TCaughtException CaughtException() {
  auto convert = [](auto e) { return TCaughtException{e.Message, std::make_exception_ptr(e)}; };
  try {
    // Rethrows the exception being handled to learn its type, so a call outside a catch block
    // would end the program. std::bad_alloc is tested before its base std::exception, and convert
    // keeps the static type, so running out of memory arrives as EOutOfMemory.
    throw;
  } catch (const Exception& e) {
    return {e.Message, std::current_exception()};
  } catch (const std::bad_alloc&) {
    return convert(EOutOfMemory(RtlConsts::SOutOfMemory));
  } catch (const std::exception& e) {
    return convert(Exception(e.what()));
  } catch (...) {
    return convert(Exception("Unknown exception"));
  }
}
