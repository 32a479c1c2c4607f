// Compares what one import unit registered with the table of that unit: the
// unit's lines of the registration listing (as registry-dump --unit prints
// them), each expected line present and no other.
#pragma once

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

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

}  // namespace bt
