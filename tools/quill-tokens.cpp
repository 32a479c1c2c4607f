// quill-tokens [-r] [-D SYMBOL]... FILE
// Prints the tokens of a script, one a line: kind, text, line:col (1-based).
// Directives and include files are handled unless -r (raw tokens) is given.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "QuillParser.h"
#include "ToolUsage.h"

namespace {

const char* KindName(Integer k) {
  switch (k) {
    case ttEnd: return "end";
    case ttString: return "string";
    case ttComment: return "comment";
    case ttIdentifier: return "identifier";
    case ttInteger: return "integer";
    case ttReal: return "real";
    case ttReservedWord: return "reserved";
    case ttSymbol: return "symbol";
    case ttAsmText: return "asm";
    default: return "none";
  }
}

// Keeps each token on one output line with its tab-separated fields intact: a tab becomes \t, byte
// 1 becomes \x01, and a backslash is doubled so that it can't be mistaken for an escape. Reading
// bytes as unsigned keeps those from 128 up out of the c < 32 test, and they pass through
// unchanged.
std::string Escaped(std::string_view s) {
  std::string r;
  for (unsigned char c : s) {
    if (c == '\\') r += "\\\\";
    else if (c == '\t') r += "\\t";
    else if (c == '\r') r += "\\r";
    else if (c == '\n') r += "\\n";
    else if (c < 32 || c == 127) {
      // An escape takes four characters and the closing NUL, so 8 bytes are enough.
      char b[8];
      std::snprintf(b, sizeof b, "\\x%02X", c);
      r += b;
    } else r += char(c);
  }
  return r;
}

class TRawParser : public TCustomZJParser {
 public:
  TRawParser() { InitPascalHandlers(); }
};

const terrova::tool::TUsage kUsage(
    "usage: quill-tokens [-r] [-D SYMBOL]... FILE\n"
    "Prints the tokens of a script, one a line: kind, text, line:col (from 1). Directives and\n"
    "include files are handled with the symbols defined by -D, unless -r asks for the raw tokens.\n");

}  // namespace

int main(int argc, char** argv) {
  if (terrova::tool::AskedForHelp(argc, argv)) return kUsage.Help();
  bool raw = false;
  std::vector<std::string> defines;
  const char* file = nullptr;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "-r")) raw = true;
    else if (!std::strcmp(argv[i], "-D") && i + 1 < argc) defines.push_back(argv[++i]);
    else if (argv[i][0] == '-' || file) return kUsage.Wrong();
    else file = argv[i];
  }
  if (!file) return kUsage.Wrong();
  // Binary mode keeps line ends as they are in the file, so a carriage return can reach the
  // parser.
  std::ifstream in(file, std::ios::binary);
  if (!in) return terrova::tool::FileErrno("quill-tokens", file);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  text = text.c_str();  // the scanner's text ends at its first NUL

  TRawParser rawParser;
  TZJIncludeParser pp;
  // The cast gives both branches the common base type, so p refers to the chosen parser itself and
  // isn't a copy. The file name and symbols go to pp either way and have no effect under -r.
  TCustomZJParser& p = raw ? static_cast<TCustomZJParser&>(rawParser) : pp;
  pp.FileName = file;
  for (auto& d : defines) pp.Defines.Add(d);
  // The parser is handed a pointer into text, which stays alive and unchanged until the loop ends.
  p.SetSource(text.c_str());
  try {
    for (;;) {
      Integer k = p.NextToken();
      TTokenPoint pos = p.TokenPos();
      std::string line = std::string(KindName(k));
      // A reserved word also shows its number, so a WordId of 12 prints as reserved(12).
      if (k == ttReservedWord) line += "(" + std::to_string(p.WordId) + ")";
      std::printf("%s\t%s\t%d:%d\n", line.c_str(), Escaped(p.TokenText()).c_str(), pos.Y, pos.X);
      // The test follows the print, so the end token and its position are the last line of a
      // complete listing.
      if (k == ttEnd) break;
    }
  } catch (const Exception& e) {
    // Tokens read before the error have already been printed.
    return terrova::tool::FileError("quill-tokens", file, e.Message);
  }
  return 0;
}
