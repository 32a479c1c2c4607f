// Memory blocks that scripts hold as integers. A block's handle is the
// address of its first byte in a numbering of the table's own; an address
// names a byte inside a live block. Every access is checked against the
// block it falls in: an address in no live block (never handed out, or of a
// freed block) and a range that runs past its block's end raise
// EInvalidPointer, so nothing is read or written outside a block. Handles of
// freed blocks are not handed out again until the numbering above has run out.
#pragma once

#include <map>
#include <memory>
#include <mutex>

#include "System.h"

namespace terrova {

class TMemHandles {
 public:
  TMemHandles() = default;
  TMemHandles(const TMemHandles&) = delete;
  TMemHandles& operator=(const TMemHandles&) = delete;

  // A new zero-filled block of size bytes; 0 for a size of 0 or less.
  Integer Alloc(Integer size);
  // Frees the block that starts at handle; 0 does nothing.
  void Free(Integer handle);
  // The block at handle with a new size, its contents kept up to the smaller
  // size and the rest zero; it may move. A handle of 0 allocates, a size of
  // 0 or less frees and gives 0. On failure the block stays as it was.
  Integer Realloc(Integer handle, Integer size);
  // The size of the block that starts at handle.
  Integer SizeOf(Integer handle);

  // count bytes from address, all inside one block; a count of 0 or less
  // touches nothing and checks nothing.
  void Read(Integer address, void* out, Integer count);
  void Write(Integer address, const void* in, Integer count);
  void Fill(Integer address, Integer count, Byte value);
  // count bytes from one address to another (the ranges may overlap).
  void Move(Integer from, Integer to, Integer count);
  // Calls f with the count bytes from address (nil for a count of 0 or
  // less) while no other thread can free or move them; f may use the table.
  template <class F> decltype(auto) With(Integer address, Int64 count, F&& f) {
    std::lock_guard lock(fLock);
    return f(Span(address, count));
  }

  Integer Count();    // live blocks
  Int64 Allocated();  // bytes in live blocks
  void Clear();       // frees every block and starts the numbering again

 private:
  struct TBlock {
    std::unique_ptr<Byte, void (*)(void*)> Data{nullptr, &std::free};
    Cardinal Size = 0;
  };
  using TBlocks = std::map<Cardinal, TBlock>;
  static Byte* NewData(Cardinal size);
  static void CheckSize(Cardinal size);
  static Cardinal Extent(Cardinal size);
  Cardinal Place(Cardinal size);
  bool Fits(Cardinal at, Cardinal need) const;
  Byte* Span(Integer address, Int64 count);
  TBlocks::iterator BlockAt(Integer handle);

  static constexpr Cardinal kFirstAddress = 0x00010000;
  std::recursive_mutex fLock;
  TBlocks fBlocks;
  Cardinal fNext = kFirstAddress;
  Int64 fAllocated = 0;
};

// The table of the process, which every script routine on raw memory uses.
TMemHandles& MemHandles();

}  // namespace terrova
