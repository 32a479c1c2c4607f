// A scenario that tells which unit's registrations of the contested names the
// program's start-up order gave it: the run-time library's import units start
// before the kernel's, and the first registration of a name wins. So Sign is
// Math's (an Integer argument: -0.5 becomes 0, and Sign(0) is 0, where the
// kernel's gives -1), ArcSin is Math's (1.5 raises, where the kernel's clamps
// to pi/2) and taCenter the Classes unit's TAlignment value 2 (the kernel's
// title alignment is 1).
#pragma once

#include <string>

namespace terrova::test {

inline const char* const kStartOrderSeen = "0 2 raises";

// The statements that build the line (into the string variable s).
inline std::string StartOrderStatements() {
  return "  s := IntToStr(Sign(-0.5)) + ' ' + IntToStr(taCenter);\r\n"
         "  try\r\n"
         "    ArcSin(1.5);\r\n"
         "    s := s + ' clamps';\r\n"
         "  except\r\n"
         "    s := s + ' raises';\r\n"
         "  end;\r\n";
}

// The whole scenario, writing the line into the file.
inline std::string StartOrderScenario(const std::string& file) {
  return "var f: TextFile; s: string;\r\nbegin\r\n" + StartOrderStatements() + "  AssignFile(f, '" + file +
         "');\r\n  Rewrite(f);\r\n  Writeln(f, s);\r\n  CloseFile(f);\r\nend.\r\n";
}

}  // namespace terrova::test
