/*
 * Turns XML text into a tree of string lists and back, and keeps the settings of persistent
 * objects in such files. Parse builds the tree and WriteChildren prints it, each with its own
 * stack of open elements in place of recursion. Attribute values stay escaped inside the tree:
 * AddAttribute escapes on the way in, FindAttribute unescapes on the way out, and the parser and
 * writer copy them as they stand. A document replaces its root only after a parse has succeeded.
 */
#include "GIS_XML.h"

#include <charconv>
#include <memory>

#include "ClassesStreams.h"
#include "GIS_ENVPersistent.h"
#include "SysUtilsOS.h"
#include "TypInfo.h"

TR_CLASS_IMPL(TGXML_Element) {}
TR_CLASS_IMPL(TGXML_Document) {}
TR_CLASS_IMPL(TEarthENVPersistent) {}

namespace terrova {

AnsiString XMLEscape(const AnsiString& s) {
  AnsiString r;
  r.reserve(s.size());
  for (char c : s) {
    switch (c) {
      case '&': r += "&amp;"; break;
      case '<': r += "&lt;"; break;
      case '>': r += "&gt;"; break;
      case '"': r += "&quot;"; break;
      default: r += c;
    }
  }
  return r;
}

AnsiString XMLUnescape(const AnsiString& s) {
  static const std::pair<const char*, char> kEntities[] = {{"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}};
  AnsiString r;
  r.reserve(s.size());
  // One pass that never rescans its output, so "&amp;lt;" becomes "&lt;" and not "<". An ampersand
  // that starts none of the four entities is copied as it is.
  for (size_t i = 0; i < s.size();) {
    bool done = false;
    if (s[i] == '&')
      for (auto& [ent, ch] : kEntities) {
        size_t n = std::strlen(ent);
        if (s.compare(i, n, ent) == 0) {
          r += ch;
          i += n;
          done = true;
          break;
        }
      }
    if (!done) r += s[i++];
  }
  return r;
}

}  // namespace terrova

// ---- element ----------------------------------------------------------------------------------
// Children are taken out before they are freed, so a tree of any depth is
// freed without nesting destructor calls.
TGXML_Element::~TGXML_Element() {
  std::vector<TGXML_Element*> pending;
  auto detach = [&pending](TGXML_Element* e) {
    for (Integer i = 0; i < e->Count(); ++i)
      if (TGXML_Element* c = e->Child(i)) {
        e->PutObject(i, nullptr);
        pending.push_back(c);
      }
  };
  detach(this);
  while (!pending.empty()) {
    // Once detached, e has no children left, so its own destructor finds nothing to free and the
    // calls do not nest.
    TGXML_Element* e = pending.back();
    pending.pop_back();
    detach(e);
    delete e;
  }
}

void TGXML_Element::AddAttribute(const AnsiString& name, const AnsiString& value) {
  // The element itself as the line's object is what IsAttribute tests, so an attribute line must
  // be added this way and not with Add.
  AddObject(Trim(name) + "=\"" + terrova::XMLEscape(Trim(value)) + "\"", this);
}

void TGXML_Element::AddBoolAttribute(const AnsiString& name, bool value) { AddAttribute(name, value ? "T" : "F"); }
// The shortest text that reads back as the same value: as a double when the
// value is one, else with the digits of the extended value.
void TGXML_Element::AddFloatAttribute(const AnsiString& name, Extended value) {
  char buf[64];
  double d = double(value);
  // A value of 0.5 survives the trip through double and is written as such; 0.1L does not and gets
  // its extended digits. to_chars writes no terminating zero, so r.ptr marks the end.
  std::to_chars_result r = Extended(d) == value ? std::to_chars(buf, buf + sizeof buf, d)
                                                : std::to_chars(buf, buf + sizeof buf, value);
  AddAttribute(name, AnsiString(buf, r.ptr));
}
void TGXML_Element::AddIntegerAttribute(const AnsiString& name, Integer value) { AddAttribute(name, IntToStr(value)); }

void TGXML_Element::AddElement(const AnsiString& name, TGXML_Element* element) {
  if (!element) return;
  AddObject(Trim(name), element);
}

TGXML_Element* TGXML_Element::Child(Integer line) {
  TObject* o = GetObject(line);
  // An attribute line holds this element itself; returning it as a child would send tree walks
  // round in a circle.
  return o && o != this ? static_cast<TGXML_Element*>(o) : nullptr;
}

TGXML_Element* XMLFindElement(TGXML_Element* element, const AnsiString& name, Integer index) {
  if (!element) return nullptr;
  for (Integer i = 0; i < element->Count(); ++i) {
    TGXML_Element* c = element->Child(i);
    // index counts down only on lines whose name matches, case included. With children A, B, A and
    // index 1, the first A lowers it to 0 and the second A is returned.
    if (c && element->Get(i) == name && index-- == 0) return c;
  }
  return nullptr;
}

namespace {
// The stored value of an attribute, quotes and entities removed; false when absent.
bool FindAttribute(TGXML_Element* element, const AnsiString& name, AnsiString& value) {
  if (!element) return false;
  AnsiString key = Trim(name);
  for (Integer i = 0; i < element->Count(); ++i) {
    if (!element->IsAttribute(i)) continue;
    AnsiString line = element->Get(i);
    size_t eq = line.find('=');
    // Unlike element names, attribute names match without regard to case; the first match wins.
    if (eq == AnsiString::npos || !SameText(Trim(line.substr(0, eq)), key)) continue;
    AnsiString v = Trim(line.substr(eq + 1));
    // Cuts the first and last character, taken to be the quotes; a value shorter than two
    // characters counts as empty.
    if (v.size() >= 2) v = v.substr(1, v.size() - 2);
    else v.clear();
    value = terrova::XMLUnescape(v);
    return true;
  }
  return false;
}
}  // namespace

AnsiString XMLReadString(TGXML_Element* element, const AnsiString& name, const AnsiString& def) {
  AnsiString v;
  return FindAttribute(element, name, v) ? v : def;
}

bool XMLReadBool(TGXML_Element* element, const AnsiString& name, bool def) {
  AnsiString v = XMLReadString(element, name, "");
  // Only the exact capitals that AddBoolAttribute writes are recognised; other text gives def.
  if (v == "F") return false;
  if (v == "T") return true;
  return def;
}

Extended XMLReadFloat(TGXML_Element* element, const AnsiString& name, Extended def) {
  AnsiString v = XMLReadString(element, name, "");
  if (v.empty()) return def;
  return StrToFloat(v);
}

Integer XMLReadInteger(TGXML_Element* element, const AnsiString& name, Integer def) {
  // The default travels as text through IntToStr and back, so an absent attribute yields def
  // unchanged.
  return StrToInt(XMLReadString(element, name, IntToStr(def)));
}

// ---- document --------------------------------------------------------------------------------------
TGXML_Document::TGXML_Document() : fRoot(new TGXML_Element()) {}
TGXML_Document::~TGXML_Document() { delete fRoot; }

namespace {

// Indentation stops growing here, so the text of a deep tree stays linear in its size.
constexpr size_t kMaxIndent = 256;
AnsiString Indent(size_t level) { return AnsiString(std::min(level, kMaxIndent), ' '); }

// Writes the children of e at level 0 with an explicit stack of open elements.
void WriteChildren(TGXML_Element* root, AnsiString& out) {
  struct Open {
    TGXML_Element* e;
    Integer line;
  };
  std::vector<Open> stack{{root, 0}};
  while (!stack.empty()) {
    Open& top = stack.back();
    TGXML_Element* e = top.e;
    const size_t level = stack.size() - 1;
    if (top.line >= e->Count()) {
      stack.pop_back();
      if (!stack.empty()) {
        const Open& parent = stack.back();
        // The parent's line was already advanced past this child, hence the - 1 to find its name.
        // The end tag is indented like the start tag, one level less than the contents.
        out += Indent(level - 1) + "</" + parent.e->Get(parent.line - 1) + ">\r\n";
      }
      continue;
    }
    // Advanced before the push below, which may move the stack's storage and leave top dangling.
    Integer i = top.line++;
    // Attributes were already written in the element's start tag.
    if (e->IsAttribute(i)) continue;
    TGXML_Element* c = e->Child(i);
    if (!c) {
      out += e->Get(i) + "\r\n";
      continue;
    }
    // The leading space stays even without attributes: an empty element is written "<A />", and
    // Parse ends the name at that space.
    AnsiString attrs = " ";
    bool onlyAttributes = true;
    for (Integer j = 0; j < c->Count(); ++j) {
      if (c->IsAttribute(j)) attrs += c->Get(j) + " ";
      else onlyAttributes = false;
    }
    if (onlyAttributes) attrs += "/";
    out += Indent(level) + "<" + Trim(e->Get(i) + attrs) + ">\r\n";
    if (!onlyAttributes) stack.push_back({c, 0});
  }
}

// Name="Value" pairs of the rest of a start tag.
void ParseAttributes(TGXML_Element* e, const AnsiString& rest) {
  size_t p = 0;
  for (;;) {
    size_t eq = rest.find("=\"", p);
    if (eq == AnsiString::npos) return;
    size_t close = rest.find('"', eq + 2);
    AnsiString name = Trim(rest.substr(p, eq - p));
    AnsiString value = Trim(rest.substr(eq + 2, close == AnsiString::npos ? AnsiString::npos : close - eq - 2));
    // Stored without unescaping, since the tree holds values as the file writes them. For A="1"
    // B="2" the first round stores A="1" and moves p past its closing quote, so the next name is
    // read from there. With no closing quote the value runs to the end of the tag.
    e->AddObject(name + "=\"" + value + "\"", e);
    if (close == AnsiString::npos) return;
    p = close + 1;
  }
}

// Reads the text into root; an explicit stack keeps deep nesting off the call stack.
void Parse(const AnsiString& s, TGXML_Element* root) {
  std::vector<TGXML_Element*> stack{root};
  size_t p = 0, n = s.size();
  while (p < n && !stack.empty()) {
    TGXML_Element* cur = stack.back();
    size_t lt = s.find('<', p);
    AnsiString text = Trim(s.substr(p, lt == AnsiString::npos ? AnsiString::npos : lt - p));
    if (!text.empty()) cur->Add(text);
    p = lt == AnsiString::npos ? n : lt + 1;

    size_t e = s.find_first_of(" >", p);
    if (e == AnsiString::npos) e = n;
    AnsiString name = s.substr(p, e - p);
    // An end tag closes the innermost open element; its name is not compared. An empty name also
    // comes up when the text runs out, and once the root is popped the loop stops and the
    // remaining text is ignored.
    if (name.empty() || name[0] == '/') {
      p = std::min(n, e + 1);
      stack.pop_back();
      continue;
    }
    auto* child = new TGXML_Element();
    cur->AddObject(name, child);
    // The first '>' ends the tag, even inside quotes. XMLEscape turns > into &gt;, so values
    // stored by AddAttribute do not cut a tag short.
    size_t gt = s.find('>', e);
    AnsiString rest = Trim(s.substr(e, gt == AnsiString::npos ? AnsiString::npos : gt - e));
    p = gt == AnsiString::npos ? n : gt + 1;
    if (!rest.empty()) {
      ParseAttributes(child, rest);
      // A self-closed element is not pushed, so what follows belongs to cur.
      if (rest.back() == '/') continue;
    }
    // The stack holds the root plus the open elements, so 10000 levels pass and the next one
    // raises. The child already hangs in the tree by now and is freed with it.
    if (stack.size() > terrova::MaxXMLDepth)
      throw EEarthException(Format("The XML text nests elements deeper than %d levels", Integer(terrova::MaxXMLDepth)));
    stack.push_back(child);
  }
}

}  // namespace

AnsiString TGXML_Document::AsText() {
  AnsiString out;
  WriteChildren(fRoot, out);
  return out;
}

void TGXML_Document::SetAsText(const AnsiString& text) {
  // Parsing into a separate root leaves the present tree untouched if Parse throws. After success
  // the old tree is gone, and pointers taken from Root() earlier are no longer valid.
  auto root = std::make_unique<TGXML_Element>();
  Parse(text, root.get());
  delete fRoot;
  fRoot = root.release();
}

bool TGXML_Document::LoadFromFile(const AnsiString& fileName) {
  if (!FileExists(fileName)) return false;
  TFileStream f(fileName, fmOpenRead | fmShareDenyWrite);
  return LoadFromStream(&f);
}

bool TGXML_Document::LoadFromStream(TStream* stream) {
  if (!stream) return false;
  stream->SetPosition(0);
  Int64 size = stream->Size();
  AnsiString bytes;
  if (size > 0) {
    bytes.resize(size_t(size));
    // The request is capped at the largest LongInt, and the second resize trims the buffer to the
    // bytes that Read delivered.
    bytes.resize(size_t(stream->Read(bytes.data(), LongInt(std::min<Int64>(size, 0x7FFFFFFF)))));
  }
  SetAsText(bytes);
  return true;
}

void TGXML_Document::SaveToFile(const AnsiString& fileName) { terrova::WriteFileAtomic(fileName, AsText()); }

void TGXML_Document::SaveToStream(TStream* stream) {
  if (!stream) return;
  AnsiString t = AsText();
  if (!t.empty()) stream->WriteBuffer(t.data(), LongInt(t.size()));
}

// ---- view-file persistence ----------------------------------------------------------------------------
void TEarthENVPersistent::LoadEnvironmentFromFile(const AnsiString& fileName) {
  TGXML_Document doc;
  // A missing file leaves the object as it is. If the file has no element of this class name,
  // LoadEnvironment receives null, for which the XMLRead functions return their defaults. The
  // element dies with doc, so it must not be kept.
  if (doc.LoadFromFile(fileName)) LoadEnvironment(XMLFindElement(doc.Root(), ClassName(), 0));
}

void TEarthENVPersistent::SaveEnvironmentToFile(const AnsiString& fileName) {
  TGXML_Document doc;
  // The root takes over the element that SaveEnvironment returns and frees it along with doc.
  doc.Root()->AddElement(ClassName(), SaveEnvironment());
  doc.SaveToFile(fileName);
}
