/*
 * Tests three parts of a saved project: its description, a component that carries raw bytes, and
 * the full-screen settings. Each is taken through its defaults, changes, a Clear and a round trip
 * through a memory stream, with the exact bytes checked for the last two. Callback supplies the
 * version text the description asks for, and TFullScreenMaker is a target for the settings to be
 * applied to.
 */
#include "ClassesFiler.h"
#include "KernelTest.h"
#include "SBaseStreamComponent.h"
#include "SGISProject.h"
#include "SQJFullScreenStore.h"

namespace {

struct Callback {
  AnsiString Version = "2.350";
  Integer LastCode = 0;
  TObject* Sender = nullptr;
  void Notify(TObject*) {}
  // Answers code 100 alone and leaves text untouched for other codes, recording the sender and
  // code for the test to check.
  void Line(TObject* sender, Integer code, Integer, Integer, AnsiString& text) {
    Sender = sender;
    LastCode = code;
    if (code == 100) text = Version;
  }
};

TEST(ProjectDescription, DefaultsClearAndBuildWithVersion) {
  TGProject p(nullptr, nullptr, XPlayer);
  EXPECT_EQ(p.AppType(), XPlayer);
  EXPECT_EQ(p.aTitle(), "--None--");
  EXPECT_EQ(p.Author(), "--No Name--");
  EXPECT_EQ(p.Description(), "--No Description--");
  EXPECT_EQ(p.Version(), 100);
  EXPECT_EQ(p.BuildWithVersion(), "");
  Callback cb;
  ProjectConnectionLine = MakeMethod<&Callback::Line>(&cb);
  EXPECT_EQ(p.BuildWithVersion(), "2.350");
  EXPECT_EQ(cb.Sender, &p);
  EXPECT_EQ(cb.LastCode, 100);
  cb.Version = "2.351";  // a file of another version was opened
  // Read by property name after the handler's answer changed: the new text shows that the version
  // is asked for again and not kept from the first call.
  EXPECT_EQ(GetStrProp(&p, "BuildWithVersion"), "2.351");
  // The handler is global but points at the local cb, so it must be cleared before cb goes out of
  // scope.
  ProjectConnectionLine.Clear();

  p.SetaTitle("Towns");
  p.SetVersion(7);
  p.UserInteger = 25;
  p.UserString = "x";
  p.UserBoolean = true;
  p.OnxUserEvent2 = MakeMethod<&Callback::Notify>(&cb);
  p.Clear();
  EXPECT_EQ(p.aTitle(), "--None--");
  EXPECT_EQ(p.Version(), 100);
  EXPECT_EQ(p.UserInteger, 0);
  EXPECT_EQ(p.UserString, "");
  EXPECT_FALSE(p.UserBoolean);
  EXPECT_FALSE(p.OnxUserEvent2);
  // Clear resets the user values and even the event handler, but keeps the application type given
  // at construction.
  EXPECT_EQ(p.AppType(), XPlayer);

  p.SetaTitle("Towns");
  p.SetAuthor("Ann");
  TMemoryStream s;
  WriteComponent(&s, &p);
  s.SetPosition(0);
  TGProject q(nullptr);
  ReadComponent(&s, &q);
  EXPECT_EQ(q.aTitle(), "Towns");
  EXPECT_EQ(q.Author(), "Ann");
  EXPECT_EQ(q.Description(), "--No Description--");
  EXPECT_NE(GetClass("TGProject"), nullptr);
}

TEST(StreamComponent, ResDataAndAssign) {
  TBaseStreamComponent c(nullptr);
  c.SetName("ProjectFirstView1");
  EXPECT_EQ(c.Size(), 0);
  TMemoryStream empty;
  WriteComponent(&empty, &c);
  EXPECT_EQ(kt::Bytes(empty).find("ResData"), AnsiString::npos);

  const std::string xml = "<TEarth Altitude=\"100\"/>";
  c.Stream()->WriteBuffer(xml.data(), LongInt(xml.size()));
  EXPECT_EQ(c.Stream()->GetPosition(), 0);  // rewound
  EXPECT_EQ(c.Size(), Integer(xml.size()));
  TMemoryStream s;
  WriteComponent(&s, &c);
  std::string bytes(kt::Bytes(s));
  size_t at = bytes.find("ResData");
  ASSERT_NE(at, std::string::npos);
  // The outer length counts the inner four-byte length as well: 24 bytes of xml give n = 24 and
  // framed = 28.
  Integer n = Integer(xml.size()), framed = n + 4;
  // Skips the 7 letters of ResData, then takes one tag byte, two four-byte lengths and the data,
  // hence 9 + size.
  EXPECT_EQ(bytes.substr(at + 7, 9 + xml.size()),
            std::string("\x0A", 1) + std::string(reinterpret_cast<char*>(&framed), 4) +
                std::string(reinterpret_cast<char*>(&n), 4) + xml);

  TBaseStreamComponent d(nullptr);
  // These 32 bytes are longer than the 24 to be loaded, so a load that failed to shrink the stream
  // would leave 8 behind.
  d.Stream()->WriteBuffer("left over bytes of a longer view", 32);
  s.SetPosition(0);
  ReadComponent(&s, &d);
  EXPECT_EQ(kt::Bytes(*d.Stream()), xml);  // no leftover bytes

  TBaseStreamComponent e(nullptr);
  e.Assign(&c);
  EXPECT_EQ(e.Name(), "ProjectFirstView1");
  EXPECT_EQ(kt::Bytes(*e.Stream()), xml);
  e.Clear();
  EXPECT_EQ(e.Size(), 0);
  TComponent other(nullptr);
  EXPECT_THROW(e.Assign(&other), EConvertError);
  EXPECT_NE(GetClass("TBaseStreamComponent"), nullptr);
}

class TFullScreenMaker : public TComponent {
  TR_CLASS(TFullScreenMaker, TComponent)
  using TComponent::TComponent;
  bool FStayOnTop = true, FHideTaskBar = false;
};

TEST(FullScreenStore, FiveBytesInTheProjectImage) {
  TQJFullScreenStore f;
  EXPECT_FALSE(f.HideTaskBar());
  EXPECT_TRUE(f.StayOnTop());
  TMemoryStream s;
  s.WriteBuffer("ab", 2);
  f.SaveToStream(&s);
  // Saving appends at the current position. After three fixed bytes come HideTaskBar and then
  // StayOnTop, with 08 for false and 09 for true.
  EXPECT_EQ(kt::Bytes(s), AnsiString("ab\x03\xE9\x03\x08\x09", 7));
  f.SetHideTaskBar(true);
  f.SetStayOnTop(false);
  TMemoryStream t;
  f.SaveToStream(&t);
  EXPECT_EQ(kt::Bytes(t), AnsiString("\x03\xE9\x03\x09\x08", 5));

  TQJFullScreenStore g;
  // Starts past the "ab" prefix; loading consumes exactly five bytes and ends at 7, so data stored
  // after them can be read next.
  s.SetPosition(2);
  g.SetHideTaskBar(true);
  g.LoadFromStream(&s);
  EXPECT_FALSE(g.HideTaskBar());
  EXPECT_TRUE(g.StayOnTop());
  EXPECT_EQ(s.GetPosition(), 7);
  t.SetPosition(0);
  g.LoadFromStream(&t);
  EXPECT_TRUE(g.HideTaskBar());
  EXPECT_FALSE(g.StayOnTop());
  TMemoryStream shortStream;
  shortStream.WriteBuffer("\x03\xE9\x03\x09", 4);
  shortStream.SetPosition(0);
  // The fifth byte is missing, so the load raises.
  EXPECT_THROW(g.LoadFromStream(&shortStream), EReadError);
  EXPECT_TRUE(g.HideTaskBar());  // unchanged
  // Null streams are accepted without raising, as is the null target at the end.
  g.SaveToStream(nullptr);
  g.LoadFromStream(nullptr);
  g.Clear();
  EXPECT_FALSE(g.HideTaskBar());
  EXPECT_TRUE(g.StayOnTop());

  TFullScreenMaker maker(nullptr);
  // Both values in f differ from the maker's initial ones, so the checks prove that each was
  // really written.
  f.ApplyTo(&maker);
  EXPECT_TRUE(maker.FHideTaskBar);
  EXPECT_FALSE(maker.FStayOnTop);
  f.ApplyTo(nullptr);
}

}  // namespace

// Publishes the fields as named properties. The store knows nothing of this test class, so
// run-time property information is its way to reach them.
TR_CLASS_IMPL(TFullScreenMaker) {
  c.prop("StayOnTop", &T::FStayOnTop).Default(true);
  c.prop("HideTaskBar", &T::FHideTaskBar).Default(false);
}
