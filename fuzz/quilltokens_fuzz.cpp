// Tokenizes bytes with the preprocessor (include files from memory, the input
// among them), moving back and forth on the token stack, then line by line
// with colouring. Only our exceptions may come out of the parsers.
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "QuillParser.h"

namespace {

class TFuzzParser : public TZJIncludeParser {
 public:
  std::map<AnsiString, AnsiString> Files;
  bool IncludeFileExists(const AnsiString& path) override { return Files.count(path) > 0; }
  AnsiString ReadIncludeFile(const AnsiString& path) override { return Files.at(path); }
};

void Preprocess(const std::string& text) {
  TFuzzParser p;
  p.Files["self.pas"] = text;
  p.Files["a.pas"] = "a1 {$I b} a2";
  p.Files["b.pas"] = "b1 {$IFDEF WIN32}{$I a}{$ENDIF} b2";
  p.Files["c.inc"] = "c1 'str'#65 (* x *) c2";
  p.SetSource(text.c_str());
  size_t pos = 0;
  try {
    for (int step = 0; step < 200000; ++step) {
      Integer k = p.NextToken();
      (void)p.TokenString();
      (void)p.TokenPos();
      if (k == ttEnd) break;
      unsigned char op = text.empty() ? 0 : static_cast<unsigned char>(text[pos++ % text.size()]);
      if ((op & 7) == 1) p.AddToken();
      else if ((op & 7) == 2 && !p.SavedStates.empty()) p.RestoreToken();
      else if ((op & 15) == 3 && !p.SavedStates.empty()) p.PopToken();
      else if ((op & 31) == 4) {
        AnsiString s;
        p.PeekTokenString(s);
      }
    }
  } catch (const Exception&) {
  }
}

void LineWise(const std::string& text) {
  TStringList lines;
  size_t start = 0;
  for (size_t i = 0; i <= text.size(); ++i)
    if (i == text.size() || text[i] == '\n') {
      lines.Add(text.substr(start, i - start));
      start = i + 1;
    }
  TDelphiParser p;
  Integer state = 0;
  for (Integer i = 0; i < lines.Count(); ++i) {
    AnsiString l = lines.Get(i), data(l.size(), '\0');
    state = p.GetColorData(l, state, data);
  }
  p.SetLines(&lines);
  try {
    for (int step = 0; step < 200000 && p.NextToken() != ttEnd; ++step) (void)p.TokenString();
  } catch (const Exception&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 16) return 0;
  std::string text(reinterpret_cast<const char*>(data), size);
  std::string scanned = text.c_str();  // the scanner's text ends at its first NUL
  Preprocess(scanned);
  LineWise(scanned);
  try {
    (void)ParseScriptFloat(scanned);
  } catch (const Exception&) {
  }
  return 0;
}
