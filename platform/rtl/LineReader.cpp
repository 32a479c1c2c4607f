/*
 * Splits a byte stream into lines by scanning a chunk buffer for CR or LF. ReadLine consumes the
 * bytes between fPos and fEnd and calls Fill when none are left, so one line may be joined from
 * several chunks. Once a read yields nothing, fEof stops further reads.
 */
#include "LineReader.h"

#include <algorithm>

#include "RtlConsts.h"
#include "SysUtils.h"

namespace terrova {

namespace {
constexpr size_t kChunk = 64 * 1024;
}  // namespace

TTextLineReader::TTextLineReader(TStream* stream, size_t maxLineLength)
    : fStream(stream), fMaxLine(std::max<size_t>(maxLineLength, 1)), fBuffer(kChunk) {}

bool TTextLineReader::Fill() {
  if (fEof) return false;
  LongInt n = fStream->Read(fBuffer.data(), LongInt(fBuffer.size()));
  fPos = 0;
  fEnd = n > 0 ? size_t(n) : 0;
  if (fEnd == 0) fEof = true;
  return fEnd > 0;
}

bool TTextLineReader::ReadLine(AnsiString& line) {
  line.clear();
  bool any = false;
  for (;;) {
    if (fPos == fEnd && !Fill()) {
      if (any) ++fLine;
      return any;
    }
    // Kept across calls because a CR can be the last byte of one chunk and its LF the first of the
    // next.
    if (fSkipLF) {
      fSkipLF = false;
      if (fBuffer[fPos] == '\n') {
        ++fPos;
        continue;
      }
    }
    const char* b = fBuffer.data() + fPos;
    const char* e = fBuffer.data() + fEnd;
    const char* stop = std::find_if(b, e, [](char c) { return c == '\n' || c == '\r'; });
    size_t take = size_t(stop - b);
    if (line.size() + take > fMaxLine) throw EReadError(Format(RtlConsts::SLineTooLong, fLine + 1, Int64(fMaxLine)));
    line.append(b, take);
    any = true;
    fPos += take;
    if (stop != e) {
      fSkipLF = *stop == '\r';
      ++fPos;
      ++fLine;
      return true;
    }
  }
}

}  // namespace terrova
