// A case-insensitive sorted list of names for the engine's lookups.
#pragma once

#include <string_view>
#include <vector>

#include "System.h"

namespace terrova::quill {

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

}  // namespace terrova::quill
