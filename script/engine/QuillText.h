// Small text helpers of the engine: case-insensitive sorted name lists and
// message formatting.
#pragma once

#include <initializer_list>
#include <string_view>
#include <vector>

#include "System.h"

namespace terrova::quill {

// ASCII comparison ignoring letter case (letters compared as upper case).
int CompareTextAscii(std::string_view a, std::string_view b);
bool SameTextAscii(std::string_view a, std::string_view b);
AnsiString UpperCaseAscii(std::string_view s);
AnsiString TrimBlanks(std::string_view s);  // drops characters up to the blank at both ends

// A sorted list of names, case-insensitive, a second insertion of a name is
// ignored; each name carries an integer.
class TSortedStrings {
 public:
  struct Entry {
    AnsiString Name;
    Int64 Data = 0;
  };
  // Inserts name (when absent) and answers its index.
  Integer Add(std::string_view name, Int64 data = 0);
  bool Find(std::string_view name, Integer& index) const;  // index: where it is or would go
  Integer IndexOf(std::string_view name) const;
  bool Contains(std::string_view name) const { return IndexOf(name) >= 0; }
  void Delete(Integer index);
  bool Remove(std::string_view name);
  void Clear() { fItems.clear(); }
  Integer Count() const { return Integer(fItems.size()); }
  const AnsiString& operator[](Integer i) const { return fItems[size_t(i)].Name; }
  Int64 Data(Integer i) const { return fItems[size_t(i)].Data; }

 private:
  std::vector<Entry> fItems;
};

// A format argument: an integer or a text.
struct FmtArg {
  FmtArg(Int64 v) : IsText(false), Int(v) {}
  FmtArg(int v) : IsText(false), Int(v) {}
  FmtArg(const char* s) : IsText(true), Text(s) {}
  FmtArg(const AnsiString& s) : IsText(true), Text(s) {}
  FmtArg(std::string_view s) : IsText(true), Text(s) {}
  bool IsText;
  Int64 Int = 0;
  std::string_view Text;
};

// %d, %s (and %S), %x, %% with an optional width and precision; any other
// text is copied. Missing arguments give empty text.
AnsiString FormatMsg(std::string_view format, std::initializer_list<FmtArg> args);

}  // namespace terrova::quill
