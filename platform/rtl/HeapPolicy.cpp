#include "HeapPolicy.h"

#if defined(__GLIBC__) && !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
#define TERROVA_TUNED_HEAP 1
#endif
#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#undef TERROVA_TUNED_HEAP
#endif
#endif

#include <cstdint>
#include <cstdlib>

#ifdef TERROVA_TUNED_HEAP
#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace terrova {

void UseLargeHeapPages() {
#ifdef TERROVA_TUNED_HEAP
  constexpr uintptr_t kHugePage = uintptr_t(2) << 20;
  constexpr int kStep = 64 << 20;  // address space the heap reserves per growth
  // Pictures up to 1024 x 1024 come from the heap; larger ones are mapped apart.
  mallopt(M_MMAP_THRESHOLD, 4 << 20);
  mallopt(M_TRIM_THRESHOLD, 2 * kStep);
  mallopt(M_TOP_PAD, kStep);
  auto before = reinterpret_cast<uintptr_t>(sbrk(0));
  if (before == uintptr_t(-1)) return;
  void* volatile grow = std::malloc(1 << 20);  // volatile: the pair is not elided
  std::free(grow);
  auto after = reinterpret_cast<uintptr_t>(sbrk(0));
  uintptr_t lo = (before + kHugePage - 1) & ~(kHugePage - 1), hi = after & ~(kHugePage - 1);
  // Advice only: where it is refused the heap works as before.
  if (after != uintptr_t(-1) && hi > lo) madvise(reinterpret_cast<void*>(lo), hi - lo, MADV_HUGEPAGE);
#endif
}

// Mapped apart from the heap, in small pages; the sanitizers' builds take them
// from their own allocator, which watches the buffer's bounds.
void* AllocateZeroedPages(size_t bytes) {
  if (bytes > size_t(PTRDIFF_MAX)) throw std::bad_alloc();  // no object is that large
#ifdef TERROVA_TUNED_HEAP
  void* p = mmap(nullptr, bytes ? bytes : 1, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) throw std::bad_alloc();
  madvise(p, bytes, MADV_NOHUGEPAGE);
  return p;
#else
  if (void* p = std::calloc(bytes ? bytes : 1, 1)) return p;
  throw std::bad_alloc();
#endif
}

void FreeZeroedPages(void* p, size_t bytes) noexcept {
  if (!p) return;
#ifdef TERROVA_TUNED_HEAP
  munmap(p, bytes ? bytes : 1);
#else
  (void)bytes;
  std::free(p);
#endif
}

}  // namespace terrova
