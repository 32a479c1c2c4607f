/*
 * Checks an XML reader and writer by building small trees, turning them into text or files and
 * reading them back. Sample builds the tree that the writing, round-trip and file tests share;
 * Nested makes text of a chosen depth for the two tests at and beyond the depth limit. A document
 * is filled by SetAsText, LoadFromFile or elements added in code, and then XMLFindElement and the
 * XMLRead functions look up names in it, the latter with a default for what is absent. The file
 * tests write below TERROVA_TEST_OUTPUT and create their folder themselves.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <filesystem>
#include <fstream>

#include "GIS_XML.h"
#include "GisTestEarth.h"

namespace {

// The caller owns the document; the elements are handed to their parents and not deleted here. The
// blanks round DataDirectory, the markup characters in Name and the two Layer elements are there
// for the trimming, escaping and index checks.
TGXML_Document* Sample() {
  auto* doc = new TGXML_Document();
  auto* earth = new TGXML_Element();
  earth->AddAttribute("DataDirectory", "  C:\\data\\  ");
  earth->AddBoolAttribute("Visible", true);
  earth->AddFloatAttribute("Altitude", 1234.5);
  earth->AddIntegerAttribute("Count", -7);
  earth->AddAttribute("Name", "a\"b>c & <d>");
  auto* layer = new TGXML_Element();
  layer->AddAttribute("Class", "TEarthLayer");
  earth->AddElement("Layer", layer);
  auto* second = new TGXML_Element();
  second->AddAttribute("Class", "Second");
  second->AddElement("Empty", new TGXML_Element());
  earth->AddElement("Layer", second);
  doc->Root()->AddElement("TEarth", earth);
  return doc;
}

TEST(GisXML, WritesTheDialect) {
  std::unique_ptr<TGXML_Document> doc(Sample());
  // Attributes keep the order in which they were added, each level indents by one blank, lines end
  // in CR LF, and an element with no children closes itself after a blank.
  EXPECT_EQ(doc->AsText(),
            "<TEarth DataDirectory=\"C:\\data\\\" Visible=\"T\" Altitude=\"1234.5\" Count=\"-7\" "
            "Name=\"a&quot;b&gt;c &amp; &lt;d&gt;\">\r\n"
            " <Layer Class=\"TEarthLayer\" />\r\n"
            " <Layer Class=\"Second\">\r\n"
            "  <Empty />\r\n"
            " </Layer>\r\n"
            "</TEarth>\r\n");
}

TEST(GisXML, ReadsBackWhatItWrote) {
  std::unique_ptr<TGXML_Document> doc(Sample());
  TGXML_Document back;
  back.SetAsText(doc->AsText());
  EXPECT_EQ(back.AsText(), doc->AsText());
  TGXML_Element* e = XMLFindElement(back.Root(), "TEarth", 0);
  ASSERT_NE(e, nullptr);
  // Attribute names are matched without regard to case, unlike the element names below.
  EXPECT_EQ(XMLReadString(e, "datadirectory", "?"), "C:\\data\\");
  EXPECT_EQ(XMLReadString(e, "Name", "?"), "a\"b>c & <d>");
  EXPECT_EQ(XMLReadString(e, "Missing", "dflt"), "dflt");
  EXPECT_TRUE(XMLReadBool(e, "Visible", false));
  EXPECT_DOUBLE_EQ(double(XMLReadFloat(e, "Altitude", 0)), 1234.5);
  EXPECT_EQ(XMLReadInteger(e, "Count", 0), -7);
  EXPECT_EQ(XMLReadInteger(e, "Missing", 9), 9);
  // The index counts among children of the same name from 0, so 1 is the second Layer and 2 finds
  // nothing.
  EXPECT_EQ(XMLReadString(XMLFindElement(e, "Layer", 1), "Class", ""), "Second");
  EXPECT_EQ(XMLFindElement(e, "Layer", 2), nullptr);
  EXPECT_EQ(XMLFindElement(e, "layer", 0), nullptr);  // element names are case-sensitive
  TGXML_Element* first = XMLFindElement(e, "Layer", 0);
  EXPECT_EQ(first->Count(), 1);  // attributes only, no children
}

TEST(GisXML, ReaderQuirks) {
  struct {
    const char* what;
    const char* text;
    const char* name;
    const char* attr;
    const char* value;
  } cases[] = {
      {"blank before slash", "<A x=\"1\" />", "A", "x", "1"},
      {"lower-case t is no Boolean", "<A b=\"t\"/>", "A", "b", "t"},
      {"values are trimmed", "<A v=\"  padded  \"></A>", "A", "v", "padded"},
      {"the end tag's name is not compared", "<A v=\"1\"></B>", "A", "v", "1"},
      {"old files: no entities", "<A v=\"x&y\"></A>", "A", "v", "x&y"},
      {"a text that ends inside a tag", "<A v=\"1\"", "A", "v", "1"},
  };
  for (auto& c : cases) {
    TGXML_Document d;
    d.SetAsText(c.text);
    TGXML_Element* e = XMLFindElement(d.Root(), c.name, 0);
    ASSERT_NE(e, nullptr) << c.what;
    EXPECT_EQ(XMLReadString(e, c.attr, "?"), c.value) << c.what;
  }
  TGXML_Document d;
  d.SetAsText("<A b=\"t\" e=\"\"/>");
  TGXML_Element* a = XMLFindElement(d.Root(), "A", 0);
  EXPECT_TRUE(XMLReadBool(a, "b", true));
  EXPECT_FALSE(XMLReadBool(a, "b", false));
  EXPECT_EQ(XMLReadString(a, "e", "?"), "");
  // An empty value differs by type: the integer read throws, whereas the float read falls back to
  // its default. A missing integer attribute gives the default, as ReadsBackWhatItWrote shows.
  EXPECT_THROW(XMLReadInteger(a, "e", 3), EConvertError);
  EXPECT_DOUBLE_EQ(double(XMLReadFloat(a, "e", 2.5)), 2.5);

  // Without a blank the slash belongs to the name, and content follows.
  d.SetAsText("<A/><B>text</B>");
  // A/ has no end tag, so it stays open and B becomes its child, not its neighbour.
  EXPECT_NE(XMLFindElement(d.Root(), "A/", 0), nullptr);
  EXPECT_NE(XMLFindElement(XMLFindElement(d.Root(), "A/", 0), "B", 0), nullptr);
  // Text lines keep their place.
  d.SetAsText("<A> hello <B /> </A>");
  EXPECT_EQ(XMLFindElement(d.Root(), "A", 0)->Get(0), "hello");
}

TEST(GisXML, FilesAreWellFormed) {
  namespace fs = std::filesystem;
  fs::path dir = fs::path(TERROVA_TEST_OUTPUT) / "gis_xml";
  fs::create_directories(dir);
  std::string file = (dir / "view.env").string();
  std::unique_ptr<TGXML_Document> doc(Sample());
  doc->SaveToFile(file);
  if (std::system("command -v xmllint >/dev/null 2>&1") == 0) {
    EXPECT_EQ(std::system(("xmllint --noout '" + file + "'").c_str()), 0);
  } else {
    // CI installs xmllint: there its absence is a fault, not a reason to pass.
    EXPECT_EQ(std::getenv("CI"), nullptr) << "xmllint is missing";
  }
  TGXML_Document back;
  EXPECT_TRUE(back.LoadFromFile(file));
  EXPECT_EQ(back.AsText(), doc->AsText());
  EXPECT_FALSE(back.LoadFromFile((dir / "missing.env").string()));
  EXPECT_FALSE(back.LoadFromStream(nullptr));
  TMemoryStream m;
  back.SaveToStream(&m);
  EXPECT_EQ(BytesOf(m), doc->AsText());
}

TEST(GisXML, StoreElementThroughTheFile) {
  namespace fs = std::filesystem;
  fs::path dir = fs::path(TERROVA_TEST_OUTPUT) / "gis_xml";
  fs::create_directories(dir);
  std::string file = (dir / "store.env").string();
  TTestEarth earth;
  std::unique_ptr<TEarthObjectStore> s(NewStore(earth));
  s->SaveEnvironmentToFile(file);
  TGXML_Document d;
  ASSERT_TRUE(d.LoadFromFile(file));
  TGXML_Element* e = XMLFindElement(d.Root(), "TEarthObjectStore", 0);
  ASSERT_NE(e, nullptr);
  TClass c = terrova::GisFindClass(XMLReadString(e, "Class", ""));
  EXPECT_EQ(c, TEarthObjectStore::StaticClass());
  EXPECT_THROW(terrova::GisFindClass("TNoSuchClass"), EClassNotFound);
  EXPECT_EQ(terrova::GisGetClass("tgeodataobject"), TGeoDataObject::StaticClass());
}

}  // namespace

namespace {
std::string Nested(size_t depth) {
  std::string text;
  // Each level takes 7 characters, 3 to open and 4 to close, and the leaf 14, so the reserved 8
  // per level plus 16 is enough without regrowth.
  text.reserve(depth * 8 + 16);
  for (size_t i = 0; i < depth; ++i) text += "<E>";
  text += "<Leaf A=\"1\" />";
  for (size_t i = 0; i < depth; ++i) text += "</E>";
  return text;
}

// A file nested a million levels deep is refused with a clear error, and the
// document keeps what it held.
TEST(GisXML, NestingBeyondTheLimitIsRefused) {
  TGXML_Document doc;
  doc.SetAsText("<Kept />");
  try {
    doc.SetAsText(Nested(1000000));
    ADD_FAILURE() << "no error";
  } catch (const EEarthException& e) {
    EXPECT_NE(std::string(e.Message).find("deeper than 10000 levels"), std::string::npos) << e.Message;
  }
  EXPECT_NE(XMLFindElement(doc.Root(), "Kept", 0), nullptr);
}

// At the limit the tree is read, written and freed without nesting calls; the
// indentation stops growing at 256 blanks.
TEST(GisXML, DeepTreesAreWrittenAndFreedIteratively) {
  // The E elements and the Leaf inside them together use up the limit exactly.
  const size_t depth = terrova::MaxXMLDepth - 1;
  auto doc = std::make_unique<TGXML_Document>();
  doc->SetAsText(Nested(depth));
  TGXML_Element* e = doc->Root();
  for (size_t i = 0; i < depth && e; ++i) e = XMLFindElement(e, "E", 0);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(XMLReadInteger(XMLFindElement(e, "Leaf", 0), "A", 0), 1);
  AnsiString out = doc->AsText();
  EXPECT_EQ(out.substr(0, 5), "<E>\r\n");
  // Leaf lies depth levels down and would have as many blanks at one per level; the indentation is
  // cut at 256, which keeps the text from growing with the square of the depth.
  EXPECT_NE(out.find("\n" + AnsiString(256, ' ') + "<Leaf A=\"1\" />"), AnsiString::npos);
  EXPECT_EQ(out.find(AnsiString(257, ' ')), AnsiString::npos);
  EXPECT_EQ(out.substr(out.size() - 6), "</E>\r\n");
  TGXML_Document back;
  back.SetAsText(out);
  EXPECT_EQ(back.AsText(), out);
  // A deeper tree built by code is freed the same way.
  TGXML_Element* leaf = doc->Root();
  // Each new element becomes the parent of the next, which makes one chain of 200,000 levels;
  // AddElement does not apply the reader's limit.
  for (Integer i = 0; i < 200000; ++i) {
    auto* c = new TGXML_Element();
    leaf->AddElement("C", c);
    leaf = c;
  }
  // Freed here and not at the end of scope, since the freeing is the step under test: one nested
  // call per level could exhaust the stack.
  doc.reset();
}
}  // namespace

namespace {
// Float attributes read back as the very value written, through the text.
TEST(GisXML, FloatAttributesReadBackExactly) {
  // The list mixes short decimals, fractions without an exact binary form, and the smallest and
  // largest magnitudes of a double.
  const Extended values[] = {1234.5L, 0.1L, 400 / 618794460.0L, 1 / 3.0L, 23.5L, -1e-300L, 5e-324L, 1.7976931348623157e308L,
                             Extended(1) / 7};
  TGXML_Document doc;
  auto* e = new TGXML_Element();
  for (size_t i = 0; i < std::size(values); ++i) e->AddFloatAttribute("V" + IntToStr(Integer(i)), values[i]);
  doc.Root()->AddElement("F", e);
  TGXML_Document back;
  back.SetAsText(doc.AsText());
  TGXML_Element* f = XMLFindElement(back.Root(), "F", 0);
  ASSERT_NE(f, nullptr);
  for (size_t i = 0; i < std::size(values); ++i)
    EXPECT_EQ(XMLReadFloat(f, "V" + IntToStr(Integer(i)), 0), values[i]) << i << " " << doc.AsText();
  // Exactness must not cost short text: 0.1 is written as it is, not with a tail of digits.
  EXPECT_NE(doc.AsText().find("V0=\"1234.5\""), AnsiString::npos);
  EXPECT_NE(doc.AsText().find("V1=\"0.1\""), AnsiString::npos);
}
}  // namespace
