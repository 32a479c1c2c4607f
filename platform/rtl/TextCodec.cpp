/*
 * Converts text between Windows-1252 bytes, UTF-8 and UTF-16. Conversions pass through single code
 * points: a decoder yields them and AppendUtf8, AppendUtf16 or Cp1252FromCodePoint writes them
 * out. Broken or unmappable input does not raise; it becomes a replacement character. Where the
 * encoding of a byte string is unknown, IsValidUtf8 decides, and text that fails it is read as
 * Windows-1252.
 */
#include "TextCodec.h"

namespace terrova {
namespace {
// 0x80..0x9F; the undefined bytes keep their own value.
constexpr char16_t kHigh[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

// Picks the shortest form for the code point: U+20AC becomes E2 82 AC. Surrogates are not checked
// for here, so callers must replace them beforehand.
void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += char(cp);
  } else if (cp < 0x800) {
    out += char(0xC0 | (cp >> 6));
    out += char(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += char(0xE0 | (cp >> 12));
    out += char(0x80 | ((cp >> 6) & 0x3F));
    out += char(0x80 | (cp & 0x3F));
  } else {
    out += char(0xF0 | (cp >> 18));
    out += char(0x80 | ((cp >> 12) & 0x3F));
    out += char(0x80 | ((cp >> 6) & 0x3F));
    out += char(0x80 | (cp & 0x3F));
  }
}

// Decodes one UTF-8 sequence at s[i]; returns its length, or 0 when it is
// broken (overlong forms, surrogates and values above U+10FFFF included).
size_t DecodeUtf8(std::string_view s, size_t i, char32_t& cp) {
  // i must be below s.size(). cp may be changed even when the result is 0, so callers use it on
  // success alone.
  unsigned char b = static_cast<unsigned char>(s[i]);
  if (b < 0x80) {
    cp = b;
    return 1;
  }
  size_t len;
  char32_t min;
  if ((b & 0xE0) == 0xC0) len = 2, cp = b & 0x1F, min = 0x80;
  else if ((b & 0xF0) == 0xE0) len = 3, cp = b & 0x0F, min = 0x800;
  else if ((b & 0xF8) == 0xF0) len = 4, cp = b & 0x07, min = 0x10000;
  else return 0;
  // Checked before the continuation bytes are read, so a sequence cut off at the end counts as
  // broken.
  if (i + len > s.size()) return 0;
  for (size_t k = 1; k < len; ++k) {
    unsigned char c = static_cast<unsigned char>(s[i + k]);
    if ((c & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (c & 0x3F);
  }
  // min catches overlong forms: C0 80 decodes to 0, which is below the 0x80 a two-byte form must
  // reach.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return len;
}

// Calls f(code point) for each sequence of s; broken ones give f(-1) per byte.
template <class F> void ForEachCodePoint(std::string_view s, F f) {
  char32_t cp;
  for (size_t i = 0; i < s.size();) {
    size_t n = DecodeUtf8(s, i, cp);
    if (!n) {
      // Moving on by one byte lets decoding recover at the next good one: E2 82 41 gives -1, -1
      // and then 41. Valid code points end at 0x10FFFF, so none turns negative in the cast.
      f(-1);
      ++i;
    } else {
      f(int32_t(cp));
      i += n;
    }
  }
}

void AppendUtf16(WideString& out, char32_t cp) {
  if (cp < 0x10000) {
    out += char16_t(cp);
  } else {
    // The 20 bits left are split in halves: U+1F600 leaves 0xF600, which gives D83D DE00.
    cp -= 0x10000;
    out += char16_t(0xD800 + (cp >> 10));
    out += char16_t(0xDC00 + (cp & 0x3FF));
  }
}
}  // namespace

char32_t Cp1252ToCodePoint(unsigned char b) { return b >= 0x80 && b < 0xA0 ? kHigh[b - 0x80] : b; }

int Cp1252FromCodePoint(char32_t cp) {
  if (cp < 0x80 || (cp >= 0xA0 && cp < 0x100)) return int(cp);
  // The table is searched backwards from value to byte. U+0081 is found as itself, while U+0080 is
  // not in the table and gives -1.
  for (int i = 0; i < 32; ++i)
    if (kHigh[i] == cp) return 0x80 + i;
  return -1;
}

bool IsValidUtf8(std::string_view s) {
  char32_t cp;
  for (size_t i = 0; i < s.size();) {
    size_t n = DecodeUtf8(s, i, cp);
    if (!n) return false;
    i += n;
  }
  return true;
}

std::string Utf8FromCp1252(std::string_view s) {
  std::string out;
  out.reserve(s.size() + s.size() / 4);
  for (char c : s) AppendUtf8(out, Cp1252ToCodePoint(static_cast<unsigned char>(c)));
  return out;
}

// Pure ASCII passes as valid UTF-8 and is returned unchanged, and so are Windows-1252 bytes that
// happen to form valid UTF-8.
std::string DisplayText(const AnsiString& s) { return IsValidUtf8(s) ? s : Utf8FromCp1252(s); }

AnsiString Cp1252FromUtf8(std::string_view s, char replacement) {
  AnsiString out;
  out.reserve(s.size());
  ForEachCodePoint(s, [&](int32_t cp) {
    int b = cp < 0 ? -1 : Cp1252FromCodePoint(char32_t(cp));
    out += b < 0 ? replacement : char(b);
  });
  return out;
}

WideString WideFromAnsi(const AnsiString& s) {
  WideString out;
  out.reserve(s.size());
  // Code points of this code page lie below 0x10000, so one byte gives exactly one UTF-16 unit.
  for (char c : s) out += char16_t(Cp1252ToCodePoint(static_cast<unsigned char>(c)));
  return out;
}

WideString WideFromText(std::string_view s) {
  return IsValidUtf8(s) ? WideFromUtf8(s) : WideFromAnsi(AnsiString(s));
}

AnsiString AnsiFromWide(const WideString& s, char replacement) {
  AnsiString out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    char16_t c = s[i];
    // Skips the low half of a pair, so that a character outside the code page gives one
    // replacement and not two. c still holds the high half, which the test below rejects.
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) ++i;
    int b = Cp1252FromCodePoint(c);
    out += b < 0 || (c >= 0xD800 && c <= 0xDFFF) ? replacement : char(b);
  }
  return out;
}

std::string Utf8FromWide(const WideString& s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    char32_t c = s[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
      // Joins a pair again: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
      c = 0x10000 + ((c - 0xD800) << 10) + (s[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = 0xFFFD;
    }
    AppendUtf8(out, c);
  }
  return out;
}

WideString WideFromUtf8(std::string_view s) {
  WideString out;
  out.reserve(s.size());
  ForEachCodePoint(s, [&](int32_t cp) { AppendUtf16(out, cp < 0 ? 0xFFFD : char32_t(cp)); });
  return out;
}
}  // namespace terrova
