// How a program's heap takes memory from the system.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <new>

// Set where the heap is glibc's own (not a sanitizer's), which the tuning below needs.
#if defined(__GLIBC__) && !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
#define TERROVA_TUNED_HEAP 1
#endif
#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#undef TERROVA_TUNED_HEAP
#endif
#endif

namespace terrova {

// Lets the heap grow in large steps backed by transparent huge pages where
// the system offers them on request, and keeps buffers of a window's size in
// the heap. A first frame touches megabytes of fresh memory, and faulting it
// in one small page at a time cost programs more than their own start-up
// work. The heap then grows from the first huge page's edge, so that every
// block made afterwards lies in advised memory. Call first thing in main;
// does nothing where the C library or the build (sanitizers) has its own
// allocator.
void UseLargeHeapPages();

// Zeroed memory whose pages come in only where they are written: for large
// buffers that are mostly left untouched (huge heap pages would fault them in
// whole). Throws std::bad_alloc; free with the same size.
void* AllocateZeroedPages(size_t bytes);
void FreeZeroedPages(void* p, size_t bytes) noexcept;

// Vector storage that comes zeroed: value-initialised elements are not written,
// so a buffer made at its size touches no page until drawn on. Source gives
// Allocate(bytes), which throws std::bad_alloc, and Free(p, bytes).
template <class T, class Source> struct TZeroedAllocatorOf {
  using value_type = T;
  TZeroedAllocatorOf() = default;
  template <class U> TZeroedAllocatorOf(const TZeroedAllocatorOf<U, Source>&) noexcept {}
  T* allocate(size_t n) {
    if (n > size_t(-1) / sizeof(T)) throw std::bad_alloc();
    return static_cast<T*>(Source::Allocate(n * sizeof(T)));
  }
  void deallocate(T* p, size_t n) noexcept { Source::Free(p, n * sizeof(T)); }
  template <class U> void construct(U*) noexcept {}  // already zero
  template <class U, class... A> void construct(U* p, A&&... a) {
    ::new (static_cast<void*>(p)) U(static_cast<A&&>(a)...);
  }
  template <class U> bool operator==(const TZeroedAllocatorOf<U, Source>&) const noexcept { return true; }
};

// From the heap (calloc).
struct THeapZeroes {
  static void* Allocate(size_t bytes) {
    if (void* p = std::calloc(bytes ? bytes : 1, 1)) return p;
    throw std::bad_alloc();
  }
  static void Free(void* p, size_t) noexcept { std::free(p); }
};
// Mapped apart from the heap (AllocateZeroedPages).
struct TPageZeroes {
  static void* Allocate(size_t bytes) { return AllocateZeroedPages(bytes); }
  static void Free(void* p, size_t bytes) noexcept { FreeZeroedPages(p, bytes); }
};

template <class T> using TZeroedAllocator = TZeroedAllocatorOf<T, THeapZeroes>;
template <class T> using TZeroedPagesAllocator = TZeroedAllocatorOf<T, TPageZeroes>;

}  // namespace terrova
