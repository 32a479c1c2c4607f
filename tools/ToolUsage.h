// What every tool does with its command line: --help (or -h) prints the usage
// on standard output and ends with 0; a command line the tool cannot read
// prints the usage on standard error and ends with 2. Errors name the file
// and say what is wrong.
#pragma once

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

namespace terrova::tool {

inline bool AskedForHelp(int argc, char** argv) {
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) return true;
  return false;
}

class TUsage {
 public:
  // The text begins with "usage: NAME ..." and ends with a line end.
  constexpr explicit TUsage(const char* text) : fText(text) {}
  int Help() const {
    std::fputs(fText, stdout);
    return 0;
  }
  int Wrong() const {
    std::fputs(fText, stderr);
    return 2;
  }

 private:
  const char* fText;
};

// "PROGRAM: FILE: WHAT" on standard error ("PROGRAM: WHAT" when WHAT names
// the file itself); exit code 1.
inline int FileError(const char* program, const std::string& file, const std::string& what) {
  std::fflush(stdout);
  if (what.find(file) != std::string::npos) std::fprintf(stderr, "%s: %s\n", program, what.c_str());
  else std::fprintf(stderr, "%s: %s: %s\n", program, file.c_str(), what.c_str());
  return 1;
}

// The same with the reason the system gave for the last failure.
inline int FileErrno(const char* program, const std::string& file) {
  return FileError(program, file, std::strerror(errno));
}

// Whether a file can be made there: its folder exists and may be written
// (errno tells why not). For outputs that are written late, where a failure
// would no longer reach the tool.
inline bool FolderWritable(const std::string& file) {
  size_t slash = file.rfind('/');
  std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : file.substr(0, slash);
  return ::access(folder.c_str(), W_OK) == 0;
}

}  // namespace terrova::tool
