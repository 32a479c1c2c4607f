// Text lines from a stream, for the readers of foreign text formats: lines end
// with CR, LF or CR LF; a line longer than the bound raises instead of growing.
#pragma once

#include <vector>

#include "ClassesCore.h"

namespace terrova {

class TTextLineReader {
 public:
  static constexpr size_t kDefaultMaxLine = size_t(1) << 20;

  // Reads from the stream's position; the stream is not owned.
  explicit TTextLineReader(TStream* stream, size_t maxLineLength = kDefaultMaxLine);

  // The next line without its end in `line`; false at the end of the stream
  // (a last line without an end still counts). A line of more than
  // maxLineLength bytes raises EReadError "Line %d is longer than %d bytes".
  bool ReadLine(AnsiString& line);
  // The number of the line read last, from 1.
  Integer LineNumber() const { return fLine; }

 private:
  bool Fill();
  TStream* fStream;
  size_t fMaxLine;
  std::vector<char> fBuffer;
  size_t fPos = 0;
  size_t fEnd = 0;
  Integer fLine = 0;
  bool fEof = false;
  bool fSkipLF = false;  // the last line ended with CR: an LF next belongs to it
};

}  // namespace terrova
