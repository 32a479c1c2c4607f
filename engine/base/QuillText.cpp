/*
 * Keeps names in ascending case-insensitive order, so that Find can search by halving, and every
 * insertion or removal by name starts from the index it gives.
 */
#include "QuillText.h"

#include <algorithm>
#include "SysUtilsOS.h"

namespace terrova::quill {

bool TSortedStrings::Find(std::string_view name, Integer& index) const {
  auto it = std::lower_bound(fItems.begin(), fItems.end(), name,
                             [](const Entry& e, std::string_view n) { return terrova::CompareTextAscii(e.Name, n) < 0; });
  // With b and d stored, looking up c gives index 1 and false, which is where Add inserts it.
  index = Integer(it - fItems.begin());
  return it != fItems.end() && terrova::CompareTextAscii(it->Name, name) == 0;
}

Integer TSortedStrings::Add(std::string_view name, Int64 data) {
  Integer i;
  // A name already present keeps its first Data.
  if (Find(name, i)) return i;
  fItems.insert(fItems.begin() + i, Entry{AnsiString(name), data});
  return i;
}

Integer TSortedStrings::IndexOf(std::string_view name) const {
  Integer i;
  return Find(name, i) ? i : -1;
}

void TSortedStrings::Delete(Integer index) { fItems.erase(fItems.begin() + index); }

bool TSortedStrings::Remove(std::string_view name) {
  Integer i = IndexOf(name);
  if (i < 0) return false;
  Delete(i);
  return true;
}

}  // namespace terrova::quill
