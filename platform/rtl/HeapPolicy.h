// How a program's heap takes memory from the system.
#pragma once

#include <cstddef>
#include <new>

namespace terrova {

// Lets the heap grow in large steps backed by transparent huge pages where
// the system offers them on request, and keeps buffers of a window's size in
// the heap. A first frame touches megabytes of fresh memory, and faulting it
// in one small page at a time cost programs more than their own start-up
// work. Call first thing in main; does nothing where the C library or the
// build (sanitizers) has its own allocator.
void UseLargeHeapPages();

// Zeroed memory whose pages come in only where they are written: for large
// buffers that are mostly left untouched (huge heap pages would fault them in
// whole). Throws std::bad_alloc; free with the same size.
void* AllocateZeroedPages(size_t bytes);
void FreeZeroedPages(void* p, size_t bytes) noexcept;

// The allocator of such buffers: value-initialised elements are not written.
template <class T> struct TZeroedPagesAllocator {
  using value_type = T;
  TZeroedPagesAllocator() = default;
  template <class U> TZeroedPagesAllocator(const TZeroedPagesAllocator<U>&) noexcept {}
  T* allocate(size_t n) {
    if (n > size_t(-1) / sizeof(T)) throw std::bad_alloc();
    return static_cast<T*>(AllocateZeroedPages(n * sizeof(T)));
  }
  void deallocate(T* p, size_t n) noexcept { FreeZeroedPages(p, n * sizeof(T)); }
  template <class U> void construct(U*) noexcept {}  // already zero
  template <class U, class... A> void construct(U* p, A&&... a) {
    ::new (static_cast<void*>(p)) U(static_cast<A&&>(a)...);
  }
  template <class U> bool operator==(const TZeroedPagesAllocator<U>&) const noexcept { return true; }
};

}  // namespace terrova
