/*
 * Compares, trims and formats text for the engine without using the locale. The sorted list rests
 * on CompareTextAscii: Find does the binary search, and Add, IndexOf and Remove go through it, so
 * a change to the comparison changes the order of the lists as well.
 */
#include "QuillText.h"

#include <algorithm>
#include <cstdio>

namespace terrova::quill {

namespace {
inline unsigned char Up(unsigned char c) { return c >= 'a' && c <= 'z' ? c - 32 : c; }
}  // namespace

// The sign gives the order, and a text that is a prefix of the other comes first. Letters count as
// upper case, so "a" (65) sorts before "_" (95); bytes above 127 sort after ASCII.
int CompareTextAscii(std::string_view a, std::string_view b) {
  size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    int d = int(Up(a[i])) - int(Up(b[i]));
    if (d) return d;
  }
  return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
}

bool SameTextAscii(std::string_view a, std::string_view b) {
  return a.size() == b.size() && CompareTextAscii(a, b) == 0;
}

AnsiString UpperCaseAscii(std::string_view s) {
  AnsiString r(s);
  for (auto& c : r) c = char(Up(static_cast<unsigned char>(c)));
  return r;
}

AnsiString TrimBlanks(std::string_view s) {
  // The range b to e shrinks from both ends, and a text of blanks only ends with b equal to e,
  // giving an empty result.
  size_t b = 0, e = s.size();
  while (b < e && static_cast<unsigned char>(s[b]) <= ' ') ++b;
  while (e > b && static_cast<unsigned char>(s[e - 1]) <= ' ') --e;
  return AnsiString(s.substr(b, e - b));
}

bool TSortedStrings::Find(std::string_view name, Integer& index) const {
  auto it = std::lower_bound(fItems.begin(), fItems.end(), name,
                             [](const Entry& e, std::string_view n) { return CompareTextAscii(e.Name, n) < 0; });
  index = Integer(it - fItems.begin());
  return it != fItems.end() && CompareTextAscii(it->Name, name) == 0;
}

Integer TSortedStrings::Add(std::string_view name, Int64 data) {
  Integer i;
  // A name already present keeps its old data; the new value is dropped.
  if (Find(name, i)) return i;
  fItems.insert(fItems.begin() + i, Entry{AnsiString(name), data});
  return i;
}

Integer TSortedStrings::IndexOf(std::string_view name) const {
  Integer i;
  return Find(name, i) ? i : -1;
}

// The index must be from 0 to Count() - 1; later entries move down by one.
void TSortedStrings::Delete(Integer index) { fItems.erase(fItems.begin() + index); }

bool TSortedStrings::Remove(std::string_view name) {
  Integer i = IndexOf(name);
  if (i < 0) return false;
  Delete(i);
  return true;
}

// Arguments are used up in order, and "%%" takes none. For example "%5.3d" with 7 gives "  007",
// "%-4d" with 42 gives "42  ", and "%.2s" with "abc" gives "ab".
AnsiString FormatMsg(std::string_view format, std::initializer_list<FmtArg> args) {
  AnsiString out;
  auto next = args.begin();
  for (size_t i = 0; i < format.size(); ++i) {
    char c = format[i];
    if (c != '%' || i + 1 >= format.size()) {
      out += c;
      continue;
    }
    size_t j = i + 1;
    if (format[j] == '%') {
      out += '%';
      i = j;
      continue;
    }
    bool left = false;
    if (format[j] == '-') { left = true; ++j; }
    int width = 0, prec = -1;
    while (j < format.size() && format[j] >= '0' && format[j] <= '9') width = width * 10 + (format[j++] - '0');
    if (j < format.size() && format[j] == '.') {
      prec = 0;
      ++j;
      while (j < format.size() && format[j] >= '0' && format[j] <= '9') prec = prec * 10 + (format[j++] - '0');
    }
    // The text ended inside a specifier, so it is copied as it stands: "ab%5" stays "ab%5".
    if (j >= format.size()) {
      out.append(format.substr(i));
      break;
    }
    char kind = char(Up(static_cast<unsigned char>(format[j])));
    AnsiString piece;
    if (next != args.end()) {
      const FmtArg& a = *next++;
      if (kind == 'D' || kind == 'X') {
        char buf[48];
        // A text argument under %d or %x counts as 0.
        Int64 v = a.IsText ? 0 : a.Int;
        if (kind == 'D') std::snprintf(buf, sizeof buf, "%0*lld", prec > 0 ? prec : 1, static_cast<long long>(v));
        else std::snprintf(buf, sizeof buf, "%0*llX", prec > 0 ? prec : 1, static_cast<unsigned long long>(v));
        piece = buf;
      } else {
        piece = a.IsText ? AnsiString(a.Text) : std::to_string(a.Int);
        if (prec >= 0 && size_t(prec) < piece.size()) piece.resize(size_t(prec));
      }
    }
    if (piece.size() < size_t(width)) {
      AnsiString pad(size_t(width) - piece.size(), ' ');
      piece = left ? piece + pad : pad + piece;
    }
    out += piece;
    i = j;
  }
  return out;
}

}  // namespace terrova::quill
