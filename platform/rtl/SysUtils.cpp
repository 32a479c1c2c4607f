// SysUtils: strings, integers and booleans.
#include "SysUtils.h"

#include <algorithm>
#include <cstring>

#include "RtlConsts.h"
#include "SystemState.h"

namespace {
constexpr const char* SInvalidBoolean = "'%s' is not a valid boolean value";
// Takes the length that the prefix byte claims, then the number of character bytes really there.
constexpr const char* SShortStringTooLong = "Short string length %d exceeds the %d bytes present";

// Plain char may be signed; going through unsigned char makes codes from 0x80 up sort after ASCII
// instead of before it.
inline unsigned char U(char c) { return static_cast<unsigned char>(c); }
inline char AsciiUp(char c) { return c >= 'a' && c <= 'z' ? char(c - 32) : c; }
inline char AsciiLo(char c) { return c >= 'A' && c <= 'Z' ? char(c + 32) : c; }

template <char (*F)(char)> AnsiString MapChars(const AnsiString& s) {
  AnsiString r(s);
  for (char& c : r) c = F(c);
  return r;
}

// Returns the difference of the first unequal mapped characters, else -1, 0 or 1 by length.
// Callers may rely on the sign alone: "a" against "c" gives -2, "ab" against "abc" gives -1.
template <auto F, class S> Integer CompareMapped(const S& a, const S& b) {
  size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    int d = int(F(a[i])) - int(F(b[i]));
    if (d) return d;
  }
  return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
}
inline unsigned Same(char c) { return U(c); }
// Folding to upper or to lower case orders the characters between Z and a differently: "_" (0x5F)
// sorts after "a" here (0x41), but before it under AnsiLoCode (0x61).
inline unsigned AsciiUpCode(char c) { return U(AsciiUp(c)); }
inline unsigned AnsiLoCode(char c) { return U(AnsiLoCase(c)); }
inline unsigned WideSame(char16_t c) { return c; }
// Goes through a one-character string so that comparison and WideLowerCase share one mapping.
unsigned WideLoCode(char16_t c) { return WideLowerCase(WideString(1, c))[0]; }

// Strips control characters as well as blanks. Bytes from 0x80 up stay even where char is signed,
// because the conversion to unsigned makes them very large. A text of blanks ends with i at the
// size, for which substr gives an empty string.
template <class S> S TrimmedLeft(const S& s) {
  size_t i = 0;
  while (i < s.size() && unsigned(s[i]) <= ' ') ++i;
  return s.substr(i);
}
template <class S> S TrimmedRight(const S& s) {
  size_t n = s.size();
  while (n > 0 && unsigned(s[n - 1]) <= ' ') --n;
  return s.substr(0, n);
}

// Finds p in s from byte offset `from`, case-insensitively when asked (ASCII).
size_t FindFrom(const AnsiString& s, const AnsiString& p, size_t from, bool ignoreCase) {
  if (!ignoreCase) return s.find(p, from);
  if (p.size() > s.size()) return AnsiString::npos;
  // The bound keeps s[i + k] inside s. AnsiUpCase folds Windows-1252 letters too, so 0xE9 matches
  // 0xC9.
  for (size_t i = from; i + p.size() <= s.size(); ++i) {
    size_t k = 0;
    while (k < p.size() && AnsiUpCase(s[i + k]) == AnsiUpCase(p[k])) ++k;
    if (k == p.size()) return i;
  }
  return AnsiString::npos;
}

// Writes the digits from the end of the buffer backwards. A 64-bit value has at most 20 digits, so
// 24 bytes also hold the sign. The do loop runs once for 0, giving "0".
template <class U64> AnsiString UnsignedText(U64 v, bool negative) {
  char buf[24];
  char* e = buf + sizeof buf;
  char* p = e;
  do {
    *--p = char('0' + v % 10);
    v /= 10;
  } while (v);
  if (negative) *--p = '-';
  return AnsiString(p, e);
}

AnsiString HexText(UInt64 v, Integer digits) {
  static const char hex[] = "0123456789ABCDEF";
  char buf[64];
  char* e = buf + sizeof buf;
  char* p = e;
  do {
    *--p = hex[v & 15];
    v >>= 4;
  } while (v);
  // The cap keeps the zero padding inside buf. digits is a minimum width and never cuts the value:
  // 255 with 4 gives "00FF", with 1 it gives "FF".
  digits = std::min<Integer>(digits, 32);
  while (e - p < digits) *--p = '0';
  return AnsiString(p, e);
}

// Val-like integer parse: leading blanks, sign, decimal or "$"/"0x" hexadecimal.
// Hexadecimal accepts the unsigned range of the width (bits).
bool ParseInt(const AnsiString& s, int bits, Int64& out) {
  size_t i = 0, n = s.size();
  while (i < n && s[i] == ' ') ++i;
  bool neg = false;
  if (i < n && (s[i] == '+' || s[i] == '-')) neg = s[i++] == '-';
  bool hex = false;
  if (i < n && s[i] == '$') {
    hex = true;
    ++i;
  } else if (i + 1 < n && s[i] == '0' && (s[i + 1] == 'x' || s[i + 1] == 'X')) {
    hex = true;
    i += 2;
  }
  // Nothing left after the blanks, sign and prefix: "", "-" and "$" all fail here.
  if (i >= n) return false;
  const UInt64 umax = bits == 64 ? ~UInt64(0) : (UInt64(1) << bits) - 1;
  // The largest magnitude allowed. For 32 bits that is 2147483647, one more after a minus sign,
  // and 4294967295 in hexadecimal.
  const UInt64 limit = hex ? umax : (UInt64(1) << (bits - 1)) - (neg ? 0 : 1);
  UInt64 v = 0;
  for (; i < n; ++i) {
    char c = s[i];
    unsigned d;
    if (c >= '0' && c <= '9') d = unsigned(c - '0');
    else if (hex && c >= 'a' && c <= 'f') d = unsigned(c - 'a' + 10);
    else if (hex && c >= 'A' && c <= 'F') d = unsigned(c - 'A' + 10);
    else return false;
    unsigned base = hex ? 16 : 10;
    // Tests before multiplying, so v never overflows. For 32-bit "2147483648" the last step has v
    // = 214748364 and d = 8: (2147483647 - 8) / 10 is 214748363, so it fails. With a minus sign
    // the limit is one higher, the quotient is 214748364, and it passes.
    if (v > (limit - d) / base) return false;
    v = v * base + d;
  }
  if (hex) {
    UInt64 w = neg ? 0ull - v : v;
    // For 32 bits the bit pattern is read as signed and then widened: "$FFFFFFFF" gives -1, not
    // 4294967295.
    out = bits == 32 ? Int64(Integer(Cardinal(w))) : Int64(w);
  } else {
    // Negating as unsigned also works for the lowest Int64, whose magnitude has no positive signed
    // form.
    out = neg ? Int64(0ull - v) : Int64(v);
  }
  return true;
}
}  // namespace

// ---- ShortString ------------------------------------------------------------------
void ShortString::Assign(const AnsiString& s) {
  // Longer text is cut to 255 bytes. Without the min, the conversion to Byte would wrap, and 300
  // bytes would become a length of 44.
  Len = Byte(std::min<size_t>(s.size(), 255));
  std::memcpy(Chars, s.data(), Len);
}
void ShortString::ToBytes(uint8_t out[256]) const {
  out[0] = Len;
  // Copies the full character array whatever Len is, so the record has a fixed 256 bytes.
  std::memcpy(out + 1, Chars, 255);
}
ShortString ShortString::FromBytes(const uint8_t* p, size_t avail) {
  // Must come before p[0] is read, and before avail - 1, which would wrap for 0.
  if (avail < 1) throw EConvertError(Format(SShortStringTooLong, 0, 0));
  ShortString r;
  // avail counts the length byte too: a prefix of 5 needs avail of at least 6.
  if (size_t(p[0]) > avail - 1) throw EConvertError(Format(SShortStringTooLong, Integer(p[0]), Integer(avail - 1)));
  r.Len = p[0];
  std::memcpy(r.Chars, p + 1, r.Len);
  return r;
}

// ---- case -------------------------------------------------------------------------------
char AnsiUpCase(char ch) {
  unsigned char c = U(ch);
  if (c >= 'a' && c <= 'z') return char(c - 32);
  // In this range small and capital letters lie 32 apart. 0xF7 is the division sign, not a letter,
  // and would otherwise become the multiplication sign 0xD7.
  if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return char(c - 32);
  // Letters whose capitals don't follow the distance of 32; other bytes come back unchanged, 0xDF
  // among them, as it has no capital in Windows-1252.
  switch (c) {
    case 0x9A: return char(0x8A);
    case 0x9C: return char(0x8C);
    case 0x9E: return char(0x8E);
    case 0xFF: return char(0x9F);
  }
  return ch;
}
char AnsiLoCase(char ch) {
  unsigned char c = U(ch);
  if (c >= 'A' && c <= 'Z') return char(c + 32);
  // The mirror of AnsiUpCase, leaving out the multiplication sign 0xD7. The two must stay in step,
  // since comparisons use one and the case-insensitive replace uses the other.
  if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return char(c + 32);
  switch (c) {
    case 0x8A: return char(0x9A);
    case 0x8C: return char(0x9C);
    case 0x8E: return char(0x9E);
    case 0x9F: return char(0xFF);
  }
  return ch;
}

AnsiString UpperCase(const AnsiString& s) { return MapChars<AsciiUp>(s); }
AnsiString LowerCase(const AnsiString& s) { return MapChars<AsciiLo>(s); }
AnsiString AnsiUpperCase(const AnsiString& s) { return MapChars<AnsiUpCase>(s); }
AnsiString AnsiLowerCase(const AnsiString& s) { return MapChars<AnsiLoCase>(s); }

// Latin-1 and the Latin Extended letters that Windows-1252 has.
WideString WideUpperCase(const WideString& s) {
  WideString r(s);
  for (auto& c : r) {
    // In these ranges Unicode and Windows-1252 have the same codes, so the byte mapping can be
    // used. The letters whose codes differ are handled below by their Unicode values; other
    // characters stay as they are.
    if (c < 0x80 || (c >= 0xE0 && c <= 0xFE)) c = WideChar(U(AnsiUpCase(char(c))));
    else if (c == 0xFF) c = 0x178;
    else if (c == 0x153 || c == 0x161 || c == 0x17E) c = WideChar(c - 1);
  }
  return r;
}
WideString WideLowerCase(const WideString& s) {
  WideString r(s);
  for (auto& c : r) {
    if (c < 0x80 || (c >= 0xC0 && c <= 0xDE)) c = WideChar(U(AnsiLoCase(char(c))));
    else if (c == 0x178) c = 0xFF;
    else if (c == 0x152 || c == 0x160 || c == 0x17D) c = WideChar(c + 1);
  }
  return r;
}

Integer CompareStr(const AnsiString& a, const AnsiString& b) { return CompareMapped<Same>(a, b); }
Integer CompareText(const AnsiString& a, const AnsiString& b) { return CompareMapped<AsciiUpCode>(a, b); }
bool SameStr(const AnsiString& a, const AnsiString& b) { return a == b; }
// Different lengths can't be equal, so the cheap size test spares the comparison.
bool SameText(const AnsiString& a, const AnsiString& b) { return a.size() == b.size() && CompareText(a, b) == 0; }
Integer AnsiCompareStr(const AnsiString& a, const AnsiString& b) { return CompareMapped<Same>(a, b); }
Integer AnsiCompareText(const AnsiString& a, const AnsiString& b) { return CompareMapped<AnsiLoCode>(a, b); }
bool AnsiSameStr(const AnsiString& a, const AnsiString& b) { return a == b; }
bool AnsiSameText(const AnsiString& a, const AnsiString& b) { return a.size() == b.size() && AnsiCompareText(a, b) == 0; }

AnsiString TrimLeft(const AnsiString& s) { return TrimmedLeft(s); }
AnsiString TrimRight(const AnsiString& s) { return TrimmedRight(s); }
AnsiString Trim(const AnsiString& s) { return TrimmedLeft(TrimmedRight(s)); }
WideString TrimLeft(const WideString& s) { return TrimmedLeft(s); }
WideString TrimRight(const WideString& s) { return TrimmedRight(s); }
WideString Trim(const WideString& s) { return TrimmedLeft(TrimmedRight(s)); }
Integer WideCompareStr(const WideString& a, const WideString& b) { return CompareMapped<WideSame>(a, b); }
Integer WideCompareText(const WideString& a, const WideString& b) { return CompareMapped<WideLoCode>(a, b); }
bool WideSameStr(const WideString& a, const WideString& b) { return a == b; }
bool WideSameText(const WideString& a, const WideString& b) { return a.size() == b.size() && WideCompareText(a, b) == 0; }
// The pointer goes into s itself and is valid until s is changed or destroyed; an empty s gives
// null.
const char* AnsiLastChar(const AnsiString& s) { return s.empty() ? nullptr : s.data() + s.size() - 1; }
bool CompareMem(const void* a, const void* b, Integer length) {
  // A length of zero or less counts as equal and reads neither pointer.
  return length <= 0 || std::memcmp(a, b, size_t(length)) == 0;
}

AnsiString StringReplace(const AnsiString& s, const AnsiString& oldPattern, const AnsiString& newPattern,
                         TReplaceFlags flags) {
  // An empty pattern would be found at from again and again, so a replace-all loop would never
  // end.
  if (oldPattern.empty()) return s;
  const bool all = flags & rfReplaceAll, ic = flags & rfIgnoreCase;
  AnsiString r;
  size_t from = 0;
  for (;;) {
    size_t at = FindFrom(s, oldPattern, from, ic);
    if (at == AnsiString::npos) break;
    r.append(s, from, at - from);
    r += newPattern;
    // Goes on behind the match in s, so the inserted text isn't searched: "aaa" with "aa" replaced
    // by "a" gives "aa".
    from = at + oldPattern.size();
    if (!all) break;
  }
  // Adds what follows the last match, or the whole text when there was none. from may equal the
  // size, which append accepts.
  r.append(s, from, AnsiString::npos);
  return r;
}

// ---- positions -----------------------------------------------------------------------
Integer Pos(const AnsiString& sub, const AnsiString& s) {
  if (sub.empty()) return 0;
  size_t at = s.find(sub);
  return at == AnsiString::npos ? 0 : Integer(at + 1);
}
Integer AnsiPos(const AnsiString& sub, const AnsiString& s) { return Pos(sub, s); }

AnsiString Copy(const AnsiString& s, Integer index, Integer count) {
  // An index below 1 is raised to 1 without shortening count: Copy("abc", -1, 2) is "ab". A count
  // past the end is cut by substr.
  if (index < 1) index = 1;
  if (count <= 0 || size_t(index) > s.size()) return AnsiString();
  return s.substr(size_t(index - 1), size_t(count));
}
void Delete(AnsiString& s, Integer index, Integer count) {
  // Unlike Copy and Insert, an index below 1 makes this do nothing instead of being raised to 1.
  if (index < 1 || size_t(index) > s.size() || count <= 0) return;
  s.erase(size_t(index - 1), size_t(count));
}
void Insert(const AnsiString& source, AnsiString& s, Integer index) {
  if (index < 1) index = 1;
  // An index past the end appends: inserting "x" into "abc" at 9 gives "abcx".
  s.insert(std::min(size_t(index - 1), s.size()), source);
}
AnsiString StringOfChar(char c, Integer count) { return count > 0 ? AnsiString(size_t(count), c) : AnsiString(); }

Integer LastDelimiter(const AnsiString& delimiters, const AnsiString& s) {
  // delimiters is a set of single characters, not a substring: for "." in "a.b.c" the result is 4.
  size_t at = s.find_last_of(delimiters);
  return at == AnsiString::npos ? 0 : Integer(at + 1);
}
bool IsDelimiter(const AnsiString& delimiters, const AnsiString& s, Integer index) {
  if (index < 1 || size_t(index) > s.size()) return false;
  return delimiters.find(s[size_t(index - 1)]) != AnsiString::npos;
}
bool IsValidIdent(const AnsiString& ident, bool allowDots) {
  auto alpha = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; };
  if (ident.empty() || !alpha(ident[0])) return false;
  for (char c : ident)
    if (!alpha(c) && !(c >= '0' && c <= '9') && !(allowDots && c == '.')) return false;
  return true;
}
AnsiString AdjustLineBreaks(const AnsiString& s) { return AdjustLineBreaks(s, 1); }
AnsiString AdjustLineBreaks(const AnsiString& s, Byte style) {
  const char* lineBreak = style == 0 ? "\n" : "\r\n";
  AnsiString r;
  r.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (c == '\r' || c == '\n') {
      // CR LF and LF CR each count as one break, while two equal characters count as two, which
      // keeps empty lines.
      char other = c == '\r' ? '\n' : '\r';
      if (i + 1 < s.size() && s[i + 1] == other) ++i;
      r += lineBreak;
    } else {
      r += c;
    }
  }
  return r;
}

AnsiString WrapText(const AnsiString& line, const AnsiString& breakStr, const AnsiString& breakChars, Integer maxCol) {
  AnsiString r;
  r.reserve(line.size() + line.size() / 8);
  size_t lineStart = 0;              // where the current output line starts in r
  size_t breakAt = AnsiString::npos; // in r, just after the last break character
  char quote = 0;
  for (size_t i = 0; i < line.size();) {
    // A break already in the text is copied whole and starts a new line, so the width counts from
    // there and older break places are forgotten.
    if (!quote && !breakStr.empty() && line.compare(i, breakStr.size(), breakStr) == 0) {
      r += breakStr;
      i += breakStr.size();
      lineStart = r.size();
      breakAt = AnsiString::npos;
      continue;
    }
    char c = line[i++];
    r += c;
    // Inside quotes break characters are not noted and no break is inserted, though the characters
    // still count towards the width. Only the same quote character closes the quotation.
    if (quote) {
      if (c == quote) quote = 0;
    } else if (c == '\'' || c == '"') {
      quote = c;
    } else if (breakChars.find(c) != AnsiString::npos) {
      breakAt = r.size();
    }
    // Breaks after the last break character once the line is too wide. With "ab cd", a blank as
    // break character and maxCol 4, the fifth character triggers a break at 3, leaving "ab " and
    // "cd". The last test avoids a break with nothing after it; a word without a break place may
    // exceed maxCol.
    if (!quote && maxCol > 0 && r.size() - lineStart > size_t(maxCol) && breakAt != AnsiString::npos &&
        breakAt < r.size()) {
      r.insert(breakAt, breakStr);
      // What followed the break place is now the start of the new line, so its characters already
      // count towards the width.
      lineStart = breakAt + breakStr.size();
      breakAt = AnsiString::npos;
    }
  }
  return r;
}

// ---- quoting -----------------------------------------------------------------------------
AnsiString AnsiQuotedStr(const AnsiString& s, char quote) {
  AnsiString r(1, quote);
  for (char c : s) {
    r += c;
    // Doubles quotes inside the text so that AnsiExtractQuotedStr can tell them from the closing
    // one: a'b becomes 'a''b'.
    if (c == quote) r += c;
  }
  r += quote;
  return r;
}
AnsiString QuotedStr(const AnsiString& s) { return AnsiQuotedStr(s, '\''); }

AnsiString AnsiExtractQuotedStr(const char*& src, char quote) {
  // Without an opening quote src stays where it is, so the caller can tell this from an empty
  // quoted text, which moves src by two.
  if (!src || *src != quote) return AnsiString();
  const char* p = src + 1;
  AnsiString r;
  while (*p) {
    if (*p == quote) {
      // Reading p[1] stays within the text, since *p is not the terminator. A single quote ends
      // the text; of a doubled one, one is skipped and the other copied.
      if (p[1] != quote) {
        ++p;
        break;
      }
      ++p;
    }
    r += *p++;
  }
  // src now points just behind the closing quote, or at the terminator when there was none.
  src = p;
  return r;
}
AnsiString AnsiDequotedStr(const AnsiString& s, char quote) {
  if (s.empty() || s[0] != quote) return s;
  const char* p = s.c_str();
  // Whatever follows the closing quote is dropped: 'ab'cd gives ab.
  return AnsiExtractQuotedStr(p, quote);
}

// ---- integers ----------------------------------------------------------------------------
AnsiString IntToStr(Integer v) { return IntToStr(Int64(v)); }
// The magnitude is taken in unsigned arithmetic, because negating the lowest Int64 as a signed
// value would overflow.
AnsiString IntToStr(Int64 v) { return UnsignedText(v < 0 ? 0ull - UInt64(v) : UInt64(v), v < 0); }
AnsiString IntToStr(Cardinal v) { return UnsignedText(UInt64(v), false); }
AnsiString IntToStr(UInt64 v) { return UnsignedText(v, false); }
// Going through Cardinal keeps a negative value at 32 bits: -1 gives FFFFFFFF, not sixteen digits.
AnsiString IntToHex(Integer v, Integer digits) { return HexText(Cardinal(v), digits); }
AnsiString IntToHex(Int64 v, Integer digits) { return HexText(UInt64(v), digits); }
AnsiString IntToHex(Cardinal v, Integer digits) { return HexText(v, digits); }
AnsiString IntToHex(UInt64 v, Integer digits) { return HexText(v, digits); }

namespace {
template <class T> bool TryInt(const AnsiString& s, T& v) {
  Int64 r;
  // The width of T sets the range, so the narrowing below loses nothing. On failure v keeps its
  // value.
  if (!ParseInt(s, int(sizeof(T) * 8), r)) return false;
  v = T(r);
  return true;
}
template <class T> T IntOrRaise(const AnsiString& s) {
  T v;
  if (!TryInt(s, v)) throw EConvertError(Format(RtlConsts::SInvalidInteger, s));
  return v;
}
template <class T> T IntOrDefault(const AnsiString& s, T def) {
  T v;
  return TryInt(s, v) ? v : def;
}
}  // namespace

bool TryStrToInt(const AnsiString& s, Integer& v) { return TryInt(s, v); }
bool TryStrToInt64(const AnsiString& s, Int64& v) { return TryInt(s, v); }
Integer StrToInt(const AnsiString& s) { return IntOrRaise<Integer>(s); }
Integer StrToIntDef(const AnsiString& s, Integer def) { return IntOrDefault(s, def); }
Int64 StrToInt64(const AnsiString& s) { return IntOrRaise<Int64>(s); }
Int64 StrToInt64Def(const AnsiString& s, Int64 def) { return IntOrDefault(s, def); }

// ---- booleans ---------------------------------------------------------------------------
AnsiString BoolToStr(bool b, bool useBoolStrs) {
  if (useBoolStrs) return b ? "True" : "False";
  // Both forms can be read back by TryStrToBool, which takes a nonzero number as true.
  return b ? "-1" : "0";
}
bool TryStrToBool(const AnsiString& s, bool& v) {
  if (SameText(s, "True")) v = true;
  else if (SameText(s, "False")) v = false;
  else {
    Extended f;
    // Text other than the two words, compared without regard to case, must be a number: "2" is
    // true and "0" false. On failure v is left alone.
    if (!TryStrToFloat(s, f)) return false;
    v = f != 0;
  }
  return true;
}
bool StrToBool(const AnsiString& s) {
  bool v;
  if (!TryStrToBool(s, v)) throw EConvertError(Format(SInvalidBoolean, s));
  return v;
}
bool StrToBoolDef(const AnsiString& s, bool def) {
  bool v;
  return TryStrToBool(s, v) ? v : def;
}

// ---- single-byte forms of the multi-byte routines ---------------------------------------
TMbcsByteType ByteType(const AnsiString&, Integer) { return mbSingleByte; }
Integer ByteToCharLen(const AnsiString& s, Integer maxLen) { return std::min<Integer>(maxLen, Integer(s.size())); }
Integer CharToByteLen(const AnsiString& s, Integer maxLen) { return std::min<Integer>(maxLen, Integer(s.size())); }
Integer ByteToCharIndex(const AnsiString& s, Integer index) {
  // Characters and bytes are the same here, so a valid index maps to itself and one outside the
  // text to 0.
  return index <= 0 || index > Integer(s.size()) ? 0 : index;
}
Integer CharToByteIndex(const AnsiString& s, Integer index) {
  return index <= 0 || index > Integer(s.size()) ? 0 : index;
}
Integer CharLength(const AnsiString&, Integer) { return 1; }
// Does not look at the text, so the caller has to check the result against the length.
Integer NextCharIndex(const AnsiString&, Integer index) { return index + 1; }

bool FindCmdLineSwitch(const AnsiString& sw, const AnsiString& chars, bool ignoreCase) {
  // Starts at 1 because parameter 0 is the program's own name.
  for (Integer i = 1, n = ParamCount(); i <= n; ++i) {
    const AnsiString s = ParamStr(i);
    // The empty test comes first, so s[0] is a real character; parameters without a switch
    // character in front are passed over.
    if (s.empty() || chars.find(s[0]) == AnsiString::npos) continue;
    const AnsiString name = s.substr(1);
    // The whole rest must match, so "-out" is not found when asking for "o".
    if (ignoreCase ? AnsiSameText(name, sw) : name == sw) return true;
  }
  return false;
}

AnsiString LoadStr(Integer) { return AnsiString(); }
AnsiString FmtLoadStr(Integer ident, const TVarRec* args, int count) {
  return FormatV(LoadStr(ident), args, count, terrova::GlobalFormatSettings());
}
