/*
 * Tests, searches and rebuilds byte strings without keeping any state. The prefix, suffix and list
 * lookups share one comparison, EqualRange, whose flag selects exact or case-insensitive matching;
 * other functions hand over to Pos, Copy and StringReplace. String positions are 1-based with 0
 * for not found, while list indexes are 0-based with -1 for not found.
 */
#include "StrUtils.h"

#include <algorithm>

#include "SysUtils.h"

namespace {
// Compares b with the part of a that starts at the 0-based offset at. An empty b matches, so each
// text starts and ends with the empty string.
bool EqualRange(const AnsiString& a, size_t at, const AnsiString& b, bool ignoreCase) {
  if (at + b.size() > a.size()) return false;
  for (size_t i = 0; i < b.size(); ++i) {
    char x = a[at + i], y = b[i];
    if (ignoreCase ? AnsiLoCase(x) != AnsiLoCase(y) : x != y) return false;
  }
  return true;
}
bool Ends(const AnsiString& sub, const AnsiString& text, bool ic) {
  // The size test must come first: without it the unsigned subtraction would wrap for a sub longer
  // than text.
  return sub.size() <= text.size() && EqualRange(text, text.size() - sub.size(), sub, ic);
}
Integer IndexOf(const AnsiString& text, const AnsiString* values, int count, bool ic) {
  // Equal sizes turn the prefix comparison into a whole match. With duplicates in the list the
  // first index wins.
  for (int i = 0; i < count; ++i)
    if (values[i].size() == text.size() && EqualRange(values[i], 0, text, ic)) return i;
  return -1;
}
}  // namespace

bool AnsiStartsText(const AnsiString& sub, const AnsiString& text) { return EqualRange(text, 0, sub, true); }
bool AnsiEndsText(const AnsiString& sub, const AnsiString& text) { return Ends(sub, text, true); }
bool AnsiStartsStr(const AnsiString& sub, const AnsiString& text) { return EqualRange(text, 0, sub, false); }
bool AnsiEndsStr(const AnsiString& sub, const AnsiString& text) { return Ends(sub, text, false); }
// an empty subText is not contained, as AnsiPos finds nothing for it
bool AnsiContainsText(const AnsiString& text, const AnsiString& sub) { return Pos(AnsiUpperCase(sub), AnsiUpperCase(text)) > 0; }
bool AnsiContainsStr(const AnsiString& text, const AnsiString& sub) { return Pos(sub, text) > 0; }
AnsiString AnsiReplaceText(const AnsiString& text, const AnsiString& from, const AnsiString& to) {
  // An empty from would match at each position and advance i by 0, so the loop would never end.
  if (from.empty()) return text;
  AnsiString r;
  size_t i = 0;
  while (i < text.size()) {
    // Matching runs over the original text, so inserted text is not searched again: replacing "aa"
    // by "b" in "aAa" gives "ba".
    if (EqualRange(text, i, from, true)) {
      r += to;
      i += from.size();
    } else {
      r += text[i++];
    }
  }
  return r;
}
AnsiString AnsiReplaceStr(const AnsiString& text, const AnsiString& from, const AnsiString& to) {
  return StringReplace(text, from, to, rfReplaceAll);
}

Integer AnsiIndexText(const AnsiString& text, const AnsiString* values, int count) { return IndexOf(text, values, count, true); }
Integer AnsiIndexStr(const AnsiString& text, const AnsiString* values, int count) { return IndexOf(text, values, count, false); }
Integer AnsiIndexText(const AnsiString& text, std::initializer_list<AnsiString> v) {
  return IndexOf(text, v.begin(), int(v.size()), true);
}
Integer AnsiIndexStr(const AnsiString& text, std::initializer_list<AnsiString> v) {
  return IndexOf(text, v.begin(), int(v.size()), false);
}
bool AnsiMatchText(const AnsiString& text, std::initializer_list<AnsiString> v) { return AnsiIndexText(text, v) >= 0; }
bool AnsiMatchStr(const AnsiString& text, std::initializer_list<AnsiString> v) { return AnsiIndexStr(text, v) >= 0; }

AnsiString LeftStr(const AnsiString& text, Integer count) { return count <= 0 ? AnsiString() : text.substr(0, size_t(count)); }
AnsiString RightStr(const AnsiString& text, Integer count) {
  if (count <= 0) return AnsiString();
  // A count beyond the length yields the whole text: for "abc" and 5, n is 3 and the copy starts
  // at 0.
  size_t n = std::min(text.size(), size_t(count));
  return text.substr(text.size() - n);
}
AnsiString MidStr(const AnsiString& text, Integer start, Integer count) { return Copy(text, start, count); }
AnsiString DupeString(const AnsiString& text, Integer count) {
  AnsiString r;
  if (count <= 0) return r;
  r.reserve(text.size() * size_t(count));
  for (Integer i = 0; i < count; ++i) r += text;
  return r;
}
AnsiString ReverseString(const AnsiString& text) { return AnsiString(text.rbegin(), text.rend()); }
Integer PosEx(const AnsiString& sub, const AnsiString& s, Integer offset) {
  if (sub.empty() || offset < 1 || size_t(offset) > s.size()) return 0;
  // The find takes a 0-based start and the result goes back to 1-based: "a" in "banana" from
  // offset 3 is found at index 3, so 4 is returned.
  size_t at = s.find(sub, size_t(offset - 1));
  return at == AnsiString::npos ? 0 : Integer(at + 1);
}
