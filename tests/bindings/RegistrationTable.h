// Compares what one import unit registered with the table of that unit: the
// unit's lines of the registration listing (as registry-dump --unit prints
// them), each expected line present and no other.
#pragma once

#include <algorithm>
#include <initializer_list>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "QuillRegistrationList.h"

namespace bt {

// Empty when the listing of unit holds exactly the expected lines (in any
// order); otherwise the lines missing and the lines more, one a line.
inline std::string RegistrationsDiffer(const char* unit, std::vector<std::string> want) {
  std::vector<std::string> got;
  std::istringstream in(ListScriptRegistrations(unit));
  for (std::string line; std::getline(in, line);) got.push_back(line);
  std::sort(got.begin(), got.end());
  std::sort(want.begin(), want.end());
  std::vector<std::string> missing, extra;
  std::set_difference(want.begin(), want.end(), got.begin(), got.end(), std::back_inserter(missing));
  std::set_difference(got.begin(), got.end(), want.begin(), want.end(), std::back_inserter(extra));
  std::string out;
  for (const std::string& s : missing) out += "missing: " + s + "\n";
  for (const std::string& s : extra) out += "more:    " + s + "\n";
  return out;
}

// Takes out of want the routines and constants of the names given: an import
// unit that the programs start earlier registered them first and keeps them
// (the later unit's registrations are refused).
inline void TakenByEarlierUnits(std::vector<std::string>& want, std::initializer_list<std::string> names) {
  auto nameOf = [](const std::string& line) {
    std::string rest;
    for (const char* kind : {"routine function ", "routine procedure ", "const "})
      if (line.starts_with(kind)) rest = line.substr(std::char_traits<char>::length(kind));
    return rest.substr(0, rest.find_first_of("(: "));
  };
  for (const std::string& name : names) {
    auto at = std::find_if(want.begin(), want.end(), [&](const std::string& l) { return nameOf(l) == name; });
    ASSERT_NE(at, want.end()) << name << " is not in the table";
    want.erase(at);
  }
}

}  // namespace bt
