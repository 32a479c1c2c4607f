/*
 * Hands out memory blocks under integer addresses from a numbering of its own and turns such an
 * address back into a pointer. Place picks a free range of numbers, while NewData makes the zeroed
 * bytes, whose real address has nothing to do with it. Access to bytes goes through Span, which
 * finds the block and checks the range; calls on a whole block go through BlockAt, which wants its
 * first address. The private helpers take no lock and rely on the caller holding fLock, which is
 * recursive so that a function run by With can call the table again.
 */
#include "MemHandles.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "RtlConsts.h"
#include "ScopeGuard.h"
#include "SysUtils.h"

namespace terrova {

namespace {
// Blocks are spaced so that no address inside or just past one block lies in
// another: an address one past a block's end is in no block.
constexpr Cardinal kAddressLimit = 0x7FFF0000;
constexpr Cardinal kGap = 16;

[[noreturn]] void InvalidPointer() { throw EInvalidPointer(RtlConsts::SInvalidPointer); }
}  // namespace

Byte* TMemHandles::NewData(Cardinal size) {
  auto* p = static_cast<Byte*>(std::calloc(size, 1));
  if (!p) throw EOutOfMemory(RtlConsts::SOutOfMemory);
  return p;
}

// A block of size bytes fits into the numbering at all.
void TMemHandles::CheckSize(Cardinal size) {
  // The sum is made in 64 bits so that a size near the top of Cardinal cannot wrap to a small one.
  // A size that passes also keeps the 32-bit sum in Extent from overflowing.
  if (UInt64(size) + kGap >= kAddressLimit - kFirstAddress) throw EOutOfMemory(RtlConsts::SOutOfMemory);
}

// The numbers a block of size bytes takes, with the gap after it.
Cardinal TMemHandles::Extent(Cardinal size) { return (size + kGap + 15) & ~Cardinal(15); }

// The lowest free range that holds size bytes and the gap: after the last
// handed-out range while there is room, else the first hole from below.
Cardinal TMemHandles::Place(Cardinal size) {
  CheckSize(size);
  // Sizes 1 and 16 both take 32 numbers and size 17 takes 48, so ranges start at multiples of 16
  // and at least 16 numbers follow a block's last byte.
  const Cardinal need = Extent(size);
  if (Fits(fNext, need)) {
    const Cardinal base = fNext;
    fNext += need;
    return base;
  }
  // Walks the blocks in address order with at just past the range before; if no hole is wide
  // enough, at ends up behind the last block and Fits tests it against the limit.
  Cardinal at = kFirstAddress;
  for (const auto& [base, b] : fBlocks) {
    if (Int64(base) - Int64(at) >= Int64(need)) break;
    at = base + Extent(b.Size);
  }
  if (!Fits(at, need)) throw EOutOfMemory(RtlConsts::SOutOfMemory);
  return at;
}

bool TMemHandles::Fits(Cardinal at, Cardinal need) const {
  if (UInt64(at) + need > kAddressLimit) return false;
  auto next = fBlocks.lower_bound(at);
  if (next != fBlocks.end() && UInt64(next->first) < UInt64(at) + need) return false;
  // The block below must be checked too, as Realloc can grow a block in place beyond fNext.
  if (next != fBlocks.begin()) {
    auto prev = std::prev(next);
    if (UInt64(prev->first) + Extent(prev->second.Size) > at) return false;
  }
  return true;
}

Byte* TMemHandles::Span(Integer address, Int64 count) {
  if (count <= 0) return nullptr;
  auto it = fBlocks.upper_bound(Cardinal(address));
  if (it == fBlocks.begin()) InvalidPointer();
  --it;
  const UInt64 offset = Cardinal(address) - it->first;
  // With a block of 10 bytes at 0x10000, address 0x10008 takes a count of 2 (8 + 2 = 10) but
  // raises for 3. The first test catches addresses in the gap.
  if (offset >= it->second.Size || offset + UInt64(count) > it->second.Size) InvalidPointer();
  return it->second.Data.get() + offset;
}

TMemHandles::TBlocks::iterator TMemHandles::BlockAt(Integer handle) {
  auto it = fBlocks.find(Cardinal(handle));
  if (it == fBlocks.end()) InvalidPointer();
  return it;
}

Integer TMemHandles::Alloc(Integer size) {
  if (size <= 0) return 0;
  std::lock_guard lock(fLock);
  const Cardinal base = Place(Cardinal(size));
  Byte* data = NewData(Cardinal(size));
  TBlock& b = fBlocks[base];
  b.Data.reset(data);
  b.Size = Cardinal(size);
  fAllocated += size;
  return Integer(base);
}

void TMemHandles::Free(Integer handle) {
  if (handle == 0) return;
  std::lock_guard lock(fLock);
  auto it = BlockAt(handle);
  fAllocated -= it->second.Size;
  fBlocks.erase(it);
}

Integer TMemHandles::Realloc(Integer handle, Integer size) {
  if (handle == 0) return Alloc(size);
  std::lock_guard lock(fLock);
  auto it = BlockAt(handle);
  if (size <= 0) {
    fAllocated -= it->second.Size;
    fBlocks.erase(it);
    return 0;
  }
  const Cardinal n = Cardinal(size);
  CheckSize(n);
  Byte* data = NewData(n);
  TScopeGuard dropData([data] { std::free(data); });
  std::memcpy(data, it->second.Data.get(), std::min(n, it->second.Size));
  const Cardinal oldSize = it->second.Size;
  Cardinal base = it->first;
  auto next = std::next(it);
  // With blocks at 0x10000 and 0x10040 the room is 64: 48 bytes (extent 64) stay in place, 49
  // bytes (extent 80) move.
  const Cardinal room = next == fBlocks.end() ? kAddressLimit - base : next->first - base;
  if (Extent(n) > room) {  // the block moves
    // The old block leaves the map first, so that Place may count its range as free; putBack
    // restores it when Place raises.
    TBlock old = std::move(it->second);
    fBlocks.erase(it);
    TScopeGuard putBack([&] { fBlocks[Cardinal(handle)] = std::move(old); });
    base = Place(n);
    putBack.Dismiss();
  }
  TBlock& b = fBlocks[base];
  b.Data.reset(data);
  dropData.Dismiss();
  b.Size = n;
  fAllocated += Int64(n) - Int64(oldSize);
  return Integer(base);
}

Integer TMemHandles::SizeOf(Integer handle) {
  std::lock_guard lock(fLock);
  return Integer(BlockAt(handle)->second.Size);
}

void TMemHandles::Read(Integer address, void* out, Integer count) {
  std::lock_guard lock(fLock);
  if (const Byte* p = Span(address, count)) std::memcpy(out, p, size_t(count));
}

void TMemHandles::Write(Integer address, const void* in, Integer count) {
  std::lock_guard lock(fLock);
  if (Byte* p = Span(address, count)) std::memcpy(p, in, size_t(count));
}

void TMemHandles::Fill(Integer address, Integer count, Byte value) {
  std::lock_guard lock(fLock);
  if (Byte* p = Span(address, count)) std::memset(p, value, size_t(count));
}

void TMemHandles::Move(Integer from, Integer to, Integer count) {
  std::lock_guard lock(fLock);
  const Byte* src = Span(from, count);
  // Both ranges are checked before a byte is copied, so a bad target leaves everything unchanged.
  Byte* dst = Span(to, count);
  if (src) std::memmove(dst, src, size_t(count));
}

Integer TMemHandles::Count() {
  std::lock_guard lock(fLock);
  return Integer(fBlocks.size());
}

Int64 TMemHandles::Allocated() {
  std::lock_guard lock(fLock);
  return fAllocated;
}

void TMemHandles::Clear() {
  std::lock_guard lock(fLock);
  fBlocks.clear();
  // From here on the same handles are given out again, so handles kept from before may name new
  // blocks.
  fNext = kFirstAddress;
  fAllocated = 0;
}

TMemHandles& MemHandles() {
  static TMemHandles table;
  return table;
}

}  // namespace terrova
