#include "HeapPolicy.h"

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
  constexpr uintptr_t kBelowEdge = 64 << 10;  // where the growth starts, under the first huge page
  constexpr int kStep = 64 << 20;              // address space the heap reserves per growth
  // Pictures up to 1024 x 1024 come from the heap; larger ones are mapped apart.
  mallopt(M_MMAP_THRESHOLD, 4 << 20);
  mallopt(M_TRIM_THRESHOLD, 2 * kStep);
  mallopt(M_TOP_PAD, kStep);
  auto before = reinterpret_cast<uintptr_t>(sbrk(0));
  if (before == uintptr_t(-1)) return;
  // The heap grows from just below a huge page's edge, and everything above
  // the edge is advised before the heap writes there: a page written before
  // the advice keeps its whole huge page in small pages, and the small pages
  // between the end of the heap and the edge (up to 2 MiB, wherever the system
  // put the heap) cost more than huge ones. That gap stays unused.
  uintptr_t edge = (before + kBelowEdge + kHugePage - 1) & ~(kHugePage - 1);
  // The top of the heap is taken first, so that the small probe below grows it;
  // the probe's headers stay under the edge.
  size_t top = mallinfo2().keepcost;
  void* volatile fill = top > 256 ? std::malloc(top - 48) : nullptr;  // volatile: not elided
  void* volatile probe = nullptr;
  if (sbrk(intptr_t(edge - kBelowEdge - before)) != reinterpret_cast<void*>(-1)) probe = std::malloc(kBelowEdge / 2);
  auto after = reinterpret_cast<uintptr_t>(sbrk(0));
  if (after != uintptr_t(-1) && after < edge + kHugePage) {
    // The probe came from free blocks: grow as before (the first huge page may stay small).
    void* volatile grow = std::malloc(1 << 20);
    std::free(grow);
    after = reinterpret_cast<uintptr_t>(sbrk(0));
  }
  uintptr_t hi = after & ~(kHugePage - 1);
  // Advice only: where it is refused the heap works as before.
  if (after != uintptr_t(-1) && hi > edge) madvise(reinterpret_cast<void*>(edge), hi - edge, MADV_HUGEPAGE);
  std::free(probe);
  std::free(fill);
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
