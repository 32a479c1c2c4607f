// How a program's heap takes memory from the system.
#pragma once

namespace terrova {

// Lets the heap grow in large steps backed by transparent huge pages where
// the system offers them on request, and keeps buffers of a window's size in
// the heap. A first frame touches megabytes of fresh memory, and faulting it
// in one small page at a time cost programs more than their own start-up
// work. Call first thing in main; does nothing where the C library or the
// build (sanitizers) has its own allocator.
void UseLargeHeapPages();

}  // namespace terrova
