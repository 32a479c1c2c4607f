// Inside the control layer: tables of integer values and their identifiers
// (cursors, character sets), as the filer writes such values.
#pragma once

#include <cstddef>

#include "SysUtils.h"

namespace terrova::vcl {

struct TIdentEntry {
  Integer Value;
  const char* Name;
};

template <size_t N> bool IntToIdentIn(const TIdentEntry (&table)[N], Integer value, AnsiString& ident) {
  for (const TIdentEntry& e : table)
    if (e.Value == value) {
      ident = e.Name;
      return true;
    }
  return false;
}

template <size_t N> bool IdentToIntIn(const TIdentEntry (&table)[N], const AnsiString& ident, Integer& value) {
  for (const TIdentEntry& e : table)
    if (SameText(ident, e.Name)) {
      value = e.Value;
      return true;
    }
  return false;
}

}  // namespace terrova::vcl
