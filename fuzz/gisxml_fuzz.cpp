// The view-file XML reader: any text parses, reads its attributes and writes again.
#include <cstddef>
#include <cstdint>

#include "GIS_XML.h"

namespace {
void Walk(TGXML_Element* e, int depth) {
  // The depth limit bounds the recursion on deeply nested text, and a null child ends its branch.
  if (!e || depth > 64) return;
  for (Integer i = 0; i < e->Count(); ++i) {
    if (e->IsAttribute(i)) {
      AnsiString line = e->Get(i);
      // For "a=1" the name is "a". Without an equals sign find returns npos and the whole line is
      // taken.
      AnsiString name = line.substr(0, line.find('='));
      XMLReadString(e, name, "");
      XMLReadBool(e, name, false);
      try {
        XMLReadInteger(e, name, 0);
      } catch (const Exception&) {
      }
      // A separate try, so a failed integer read doesn't skip this one.
      try {
        XMLReadFloat(e, name, 0);
      } catch (const Exception&) {
      }
    }
    Walk(e->Child(i), depth + 1);
  }
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TGXML_Document d;
  d.SetAsText(AnsiString(reinterpret_cast<const char*>(data), size));
  Walk(d.Root(), 0);
  TGXML_Document again;
  again.SetAsText(d.AsText());
  return 0;
}
