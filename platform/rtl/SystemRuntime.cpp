/*
 * Keeps the process-wide records behind the runtime's services: the installed managers, expected
 * leaks, heap figures, exceptions held past their handler, and per-class overrides of TObject
 * members. Managers and leaks share one lock, overrides have another, and the exception state is
 * per thread. The manager records are only stored and handed back here. A call such as Dispatch
 * looks up the object's class, then its ancestors, for an override and otherwise runs a default.
 * Text and Comp conversions stand apart and keep no state, except for the code page setting.
 */
#include "SystemRuntime.h"

#include <malloc.h>

#include <algorithm>
#include <exception>
#include <limits>
#include <map>
#include <mutex>
#include <set>

#include "RtlConsts.h"
#include "TextCodec.h"
#include "TypInfo.h"

namespace {
std::mutex gManagersLock;

// The platform's own managers: markers that name its routines.
void* OwnMarker(int i) {
  // Only the three distinct, fixed addresses matter, not the contents: they let IsMemoryManagerSet
  // tell the platform's own record from an installed one.
  static char markers[3];
  return &markers[i];
}
TMemoryManager OwnMemoryManager() { return TMemoryManager{OwnMarker(0), OwnMarker(1), OwnMarker(2)}; }
TMemoryManager& MemoryManager() {
  static TMemoryManager mm = OwnMemoryManager();
  return mm;
}
TVariantManager& VariantManager() {
  static TVariantManager vm;
  return vm;
}
// Once set, this stays true even if the earlier record is put back, whereas restoring the
// platform's memory manager makes IsMemoryManagerSet false again.
bool gVariantManagerSet = false;
std::atomic<Byte> gBlockAlignment{mba16Byte};

std::set<const void*>& ExpectedLeaks() {
  static std::set<const void*> leaks;
  return leaks;
}

// Saturates instead of wrapping: a size of 5 GB is reported as 4294967295, not as about 1 GB.
Cardinal Clamp32(size_t n) { return Cardinal(std::min<size_t>(n, std::numeric_limits<Cardinal>::max())); }

thread_local std::vector<std::exception_ptr> gAcquired;
thread_local void* gRaiseList = nullptr;
}  // namespace

void GetMemoryManager(TMemoryManager& mm) {
  std::lock_guard lock(gManagersLock);
  mm = MemoryManager();
}
void SetMemoryManager(const TMemoryManager& mm) {
  std::lock_guard lock(gManagersLock);
  MemoryManager() = mm;
}
bool IsMemoryManagerSet() {
  std::lock_guard lock(gManagersLock);
  return !(MemoryManager() == OwnMemoryManager());
}
void GetVariantManager(TVariantManager& vm) {
  std::lock_guard lock(gManagersLock);
  vm = VariantManager();
}
void SetVariantManager(const TVariantManager& vm) {
  std::lock_guard lock(gManagersLock);
  VariantManager() = vm;
  gVariantManagerSet = true;
}
bool IsVariantManagerSet() {
  std::lock_guard lock(gManagersLock);
  return gVariantManagerSet;
}

THeapStatus GetHeapStatus() {
  const struct mallinfo2 mi = mallinfo2();
  THeapStatus s;
  // arena leaves out the blocks that malloc maps separately, so hblkhd is added here and to the
  // allocated total.
  s.TotalCommitted = Clamp32(mi.arena + mi.hblkhd);
  s.TotalAddrSpace = s.TotalCommitted;
  s.TotalAllocated = Clamp32(mi.uordblks + mi.hblkhd);
  s.TotalFree = Clamp32(mi.fordblks);
  s.FreeSmall = Clamp32(mi.fsmblks);
  // The min keeps the unsigned subtraction from wrapping should the small free bytes exceed the
  // total.
  s.FreeBig = Clamp32(mi.fordblks - std::min(mi.fordblks, mi.fsmblks));
  s.Unused = Clamp32(mi.keepcost);
  return s;
}

void GetMemoryManagerState(TMemoryManagerState& state) {
  const struct mallinfo2 mi = mallinfo2();
  // Resets the whole record first, so fields with no malloc counterpart hold their defaults and
  // not the caller's old values.
  state = TMemoryManagerState{};
  state.AllocatedMediumBlockCount = Clamp32(mi.ordblks);
  state.TotalAllocatedMediumBlockSize = Clamp32(mi.uordblks);
  state.ReservedMediumBlockAddressSpace = Clamp32(mi.arena);
  state.AllocatedLargeBlockCount = Clamp32(mi.hblks);
  state.TotalAllocatedLargeBlockSize = Clamp32(mi.hblkhd);
  state.ReservedLargeBlockAddressSpace = Clamp32(mi.hblkhd);
}

TMinimumBlockAlignment GetMinimumBlockAlignment() { return TMinimumBlockAlignment(gBlockAlignment.load()); }
// A value other than mba8Byte is stored as mba16Byte, so the getter can return just these two.
void SetMinimumBlockAlignment(TMinimumBlockAlignment a) { gBlockAlignment = Byte(a == mba8Byte ? mba8Byte : mba16Byte); }

bool RegisterExpectedMemoryLeak(const void* p) {
  std::lock_guard lock(gManagersLock);
  // A set keeps one entry per address: after registering twice, the first unregister returns true
  // and the second false.
  ExpectedLeaks().insert(p);
  return true;
}
bool UnregisterExpectedMemoryLeak(const void* p) {
  std::lock_guard lock(gManagersLock);
  return ExpectedLeaks().erase(p) > 0;
}

// ---- the exception in flight ---------------------------------------------------------------------
namespace {
// An exception_ptr gives no direct access to its object, so it is rethrown and caught by
// reference. The pointer returned does not keep the object alive; an exception_ptr or a running
// handler must do that.
TObject* ObjectOf(const std::exception_ptr& e) {
  if (!e) return nullptr;
  try {
    std::rethrow_exception(e);  // the same object, not a copy
  } catch (TObject& o) {
    return &o;
  } catch (...) {
    return nullptr;
  }
}
}  // namespace

TObject* ExceptObject() { return ObjectOf(std::current_exception()); }
TObject* AcquireExceptionObject() {
  std::exception_ptr e = std::current_exception();
  TObject* o = ObjectOf(e);
  // Holding the exception_ptr keeps the object alive after the handler ends. Nothing is pushed for
  // an exception that is not a TObject, so a release should be paired only with a non-null result.
  if (o) gAcquired.push_back(std::move(e));
  return o;
}
void ReleaseExceptionObject() {
  // Drops the latest acquisition of this thread, so nested acquisitions are released in reverse
  // order.
  if (!gAcquired.empty()) gAcquired.pop_back();
}
void* RaiseList() { return gRaiseList; }
void* SetRaiseList(void* list) { return std::exchange(gRaiseList, list); }

// ---- texts ------------------------------------------------------------------------------------------
WideString UCS4StringToWideString(const UCS4String& s) {
  WideString out;
  for (UCS4Char c : s) {
    if (c == 0) break;
    // Lone surrogates and values past the Unicode range have no valid UTF-16 form and become the
    // replacement character.
    if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;
    if (c < 0x10000) {
      out += char16_t(c);
    } else {
      // Splits the remaining 20 bits into two halves of 10: 0x1F600 leaves 0xF600, which gives
      // 0xD83D and 0xDE00.
      c -= 0x10000;
      out += char16_t(0xD800 + (c >> 10));
      out += char16_t(0xDC00 + (c & 0x3FF));
    }
  }
  return out;
}
AnsiString UTF8Encode(const WideString& s) { return terrova::Utf8FromWide(s); }
WideString UTF8Decode(const AnsiString& s) { return terrova::WideFromUtf8(s); }
AnsiString AnsiToUtf8(const AnsiString& s) { return terrova::Utf8FromCp1252(s); }
AnsiString Utf8ToAnsi(const AnsiString& s) { return terrova::Cp1252FromUtf8(s); }
void SetMultiByteConversionCodePage(Integer codePage) { MultiByteConversionCodePage = codePage; }

// ---- Comp -------------------------------------------------------------------------------------------
Double CompToDouble(Comp c) { return Double(c); }
void DoubleToComp(Double d, Comp& c) { c = Round(d); }
Currency CompToCurrency(Comp c) {
  // Checked before multiplying, as signed overflow is undefined. The limit is 922337203685477, the
  // largest whole amount whose scaled value fits.
  constexpr Int64 limit = std::numeric_limits<Int64>::max() / Currency::Scale;
  if (c > limit || c < -limit) throw EOverflow(RtlConsts::SOverflow);
  return Currency::FromScaled(c * Currency::Scale);
}
void CurrencyToComp(Currency v, Comp& c) {
  // Rounds halves to even in integers, so no digits are lost through a double. 25000 gives q 2 and
  // r 5000 and stays 2; 35000 gives q 3, which is odd, and becomes 4; -35000 becomes -4.
  Int64 q = v.Value / Currency::Scale, r = v.Value % Currency::Scale;
  const Int64 half = Currency::Scale / 2;
  if (r > half || (r == half && (q & 1))) ++q;
  else if (r < -half || (r == -half && (q & 1))) --q;
  c = q;
}

// ---- modules ----------------------------------------------------------------------------------------
Cardinal FindHInstance(const void*) { return 0; }  // script addresses are no module's
Cardinal FindResourceHInstance(Cardinal instance) { return instance; }

// ---- members of TObject that reach the override of an object's class -----------------------------
namespace terrova {
namespace {
std::mutex gOverridesLock;
// A std::map leaves its entries in place when others are added, so the pointer FindClassOverrides
// returns still refers to its entry after the lock is released. Erasing entries or changing the
// container would break that.
std::map<TClass, TObjectOverrides>& Overrides() {
  static std::map<TClass, TObjectOverrides> table;
  return table;
}
template <auto Field> const TObjectOverrides* Find(TClass cls) {
  // The lambda captures nothing, as Field is a template argument, and so converts to the plain
  // function pointer that is expected.
  return FindClassOverrides(cls, [](const TObjectOverrides& o) { return o.*Field != nullptr; });
}
}  // namespace

void SetClassOverrides(TClass cls, const TObjectOverrides& overrides) {
  std::lock_guard lock(gOverridesLock);
  Overrides()[cls] = overrides;
}
const TObjectOverrides* FindClassOverrides(TClass cls, bool (*has)(const TObjectOverrides&)) {
  std::lock_guard lock(gOverridesLock);
  for (TClass k = cls; k; k = k->Parent) {
    auto it = Overrides().find(k);
    // An entry that lacks the wanted member does not end the search: a class that overrides only
    // Dispatch still gets FreeInstance from its nearest ancestor that has one.
    if (it != Overrides().end() && has(it->second)) return &it->second;
  }
  return nullptr;
}

HRESULT SafeCallException(TObject* self, TObject* exceptObject, void* exceptAddr) {
  if (auto* o = Find<&TObjectOverrides::SafeCallException>(self->ClassType()))
    return o->SafeCallException(self, exceptObject, exceptAddr);
  return HRESULT(0x8000FFFFu);  // E_UNEXPECTED
}
void Dispatch(TObject* self, void* message) {
  // The override runs after the lookup has released the lock, so it may itself call functions that
  // search or change the table.
  if (auto* o = Find<&TObjectOverrides::Dispatch>(self->ClassType())) return o->Dispatch(self, message);
  DefaultHandler(self, message);
}
void DefaultHandler(TObject* self, void* message) {
  // With no override in the class chain, the message is ignored.
  if (auto* o = Find<&TObjectOverrides::DefaultHandler>(self->ClassType())) o->DefaultHandler(self, message);
}
TObject* NewInstance(TClass cls) {
  // The override receives the class asked for, which may be a descendant of the one that
  // registered it.
  if (auto* o = Find<&TObjectOverrides::NewInstance>(cls)) return o->NewInstance(cls);
  if (!cls->Create) throw EAbstractError(RtlConsts::SAbstractError);
  return cls->Create(nullptr);
}
void FreeInstance(TObject* self) {
  // An override replaces the delete below, so freeing the object is then its own task.
  if (auto* o = Find<&TObjectOverrides::FreeInstance>(self->ClassType())) return o->FreeInstance(self);
  delete self;
}
}  // namespace terrova
