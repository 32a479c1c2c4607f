// GIS_XML: the small XML dialect of the view files. An element is a string
// list whose lines are attributes (Name="Value", the element itself as the
// line's object), child elements (the name, the child as object, owned) and
// text (no object). Attribute values are stored as written in the file:
// & < > " as entities.
#pragma once

#include "ClassesLists.h"
#include "GIS_SysUtils.h"

class TGXML_Element : public TStringList {
  TR_CLASS(TGXML_Element, TStringList)
  TGXML_Element() = default;
  ~TGXML_Element() override;

  void AddAttribute(const AnsiString& name, const AnsiString& value);
  void AddBoolAttribute(const AnsiString& name, bool value);
  void AddFloatAttribute(const AnsiString& name, Extended value);
  void AddIntegerAttribute(const AnsiString& name, Integer value);
  void AddElement(const AnsiString& name, TGXML_Element* element);  // takes ownership

  bool IsAttribute(Integer line) { return GetObject(line) == this; }
  TGXML_Element* Child(Integer line);  // nil for attribute and text lines
};

TGXML_Element* XMLFindElement(TGXML_Element* element, const AnsiString& name, Integer index);
AnsiString XMLReadString(TGXML_Element* element, const AnsiString& name, const AnsiString& def);
bool XMLReadBool(TGXML_Element* element, const AnsiString& name, bool def);
Extended XMLReadFloat(TGXML_Element* element, const AnsiString& name, Extended def);
Integer XMLReadInteger(TGXML_Element* element, const AnsiString& name, Integer def);

class TGXML_Document : public TObject {
  TR_CLASS(TGXML_Document, TObject)
  TGXML_Document();
  ~TGXML_Document() override;

  TGXML_Element* Root() const { return fRoot; }
  AnsiString AsText();
  void SetAsText(const AnsiString& text);
  bool LoadFromFile(const AnsiString& fileName);
  bool LoadFromStream(TStream* stream);
  void SaveToFile(const AnsiString& fileName);  // through a temporary name
  void SaveToStream(TStream* stream);

 private:
  TGXML_Element* fRoot;
};

namespace terrova {
// Reading a text whose elements nest deeper raises EEarthException (the
// document keeps what it held).
inline constexpr size_t MaxXMLDepth = 10000;
AnsiString XMLEscape(const AnsiString& s);    // & < > " as entities
AnsiString XMLUnescape(const AnsiString& s);  // exactly those four back
}  // namespace terrova
