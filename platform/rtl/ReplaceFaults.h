// The file replacements' seam, the one failing layer of every fault test of a
// file writer (tests loop a writer over every step with the helpers of
// tests/ReplaceFaultLoop.h), and the write of a replacement's bytes.
// Replacements (terrova::WriteFileAtomic, TFileStream with fmCreate) write to
// a temporary name beside the file, locked while it is open, and rename it
// over the file; before that they remove the temporary files of the same file
// that a killed save left behind (the file's name, ".tmp-" and six letters or
// digits, some seconds old and locked by nobody).
#pragma once

#include <cstddef>

namespace terrova {

// While one lives, every step of a replacement (creating the temporary file,
// each write, the sync, the close, the rename) counts, and the step numbered
// failAt (from 1) fails with err. Writes go in pieces of at most piece bytes
// (0: whole), so that a long write has several steps. One at a time, on one
// thread.
class TReplaceFaults {
 public:
  explicit TReplaceFaults(int failAt, int err = 5 /* EIO */, size_t piece = 0);
  ~TReplaceFaults();
  TReplaceFaults(const TReplaceFaults&) = delete;
  TReplaceFaults& operator=(const TReplaceFaults&) = delete;
  int Steps() const { return fSteps; }               // counted so far
  bool Failed() const { return fSteps >= fFailAt; }  // the failing step came

  enum TStep { Create, Write, Sync, Close, Rename };
  // 0 to go on, else the errno the step fails with; a write's count may be cut.
  static int Next(TStep step, size_t* count = nullptr);

 private:
  int fFailAt, fErr;
  size_t fPiece;
  int fSteps = 0;
};

// Writes all size bytes to a replacement's descriptor; false and errno when a write fails.
bool WriteReplacement(int fd, const void* p, size_t size);

}  // namespace terrova
