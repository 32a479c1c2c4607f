// Components read by the kernel's stream reader from a script: one the reader
// makes belongs to the script's wrapper; one the script gives stays its owner's.
#include <gtest/gtest.h>

#include "ClassesComponents.h"
#include "ClassesFiler.h"
#include "ClassesStreams.h"
#include "ImportsTest.h"
#include "QuillWrapper.h"
#include "Variants.h"

namespace {

using bt::gKept;

class ReadComponentImportsTest : public ImportsTest {
 protected:
  // The stream holds a component named Part, plain or as a resource.
  void SetUp() override {
    ImportsTest::SetUp();
    // What the reader makes is found by its class name.
    fRegistered = !GetClass("TComponent");
    if (fRegistered) RegisterClass(TComponent::StaticClass());
    TComponent part(nullptr);
    part.SetName("Part");
    WriteComponent(&Plain, &part);
    WriteComponentRes(&Res, "PART", &part);
  }
  // The statements with the stream as Data and Target as Target.
  AnsiString RunOn(TStream* data, const AnsiString& statements) {
    TQuillScripter::ClearErrorInfo();
    SE->SetScriptText("var r, c;\r\nbegin\r\n" + statements + "\r\nend.\r\n");
    SE->CheckSyntax();
    SE->AddObjectToScript(data, "Data", false);
    SE->AddObjectToScript(&Target, "Target", false);
    SE->Run();
    return TQuillScripter::GetErrorCode() == -1 ? AnsiString() : TQuillScripter::GetErrorMessage();
  }
  void TearDown() override {
    if (fRegistered) UnRegisterClass(TComponent::StaticClass());
    ImportsTest::TearDown();
  }
  static TZJCompWrapper* WrapperOf(const Variant& v) { return dynamic_cast<TZJCompWrapper*>(v.RawDispatch()); }

  TMemoryStream Plain, Res;
  TComponent Target{nullptr};
  bool fRegistered = false;
};

TEST_F(ReadComponentImportsTest, WhatTheReaderMakesTheScriptOwns) {
  for (TStream* data : {static_cast<TStream*>(&Plain), static_cast<TStream*>(&Res)}) {
    const AnsiString member = data == &Plain ? "ReadComponent" : "ReadComponentRes";
    SCOPED_TRACE(member);
    gKept.clear();
    data->SetPosition(0);
    ASSERT_EQ(RunOn(data, "r := TEarthStreamReader.Create(Data); c := r." + member + "(nil); Keep(c);"), "");
    ASSERT_EQ(gKept.size(), 1u);
    TZJCompWrapper* w = WrapperOf(gKept[0]);
    ASSERT_NE(w, nullptr);
    auto* made = dynamic_cast<TComponent*>(w->Object());
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->Name(), "Part");
    EXPECT_TRUE(w->OwnsObject());  // freed with the wrapper: the leak checker sees nothing left
    gKept.clear();

    // Read into the given component, which stays its owner's.
    data->SetPosition(0);
    Target.SetName("Before");
    ASSERT_EQ(
        RunOn(data, "r := TEarthStreamReader.Create(Data); c := r." + member + "(Target); Keep(c); Keep(c = Target);"),
        "");
    ASSERT_EQ(gKept.size(), 2u);
    EXPECT_EQ(gKept[1], Variant(true));
    w = WrapperOf(gKept[0]);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->Object(), &Target);
    EXPECT_FALSE(w->OwnsObject());
    EXPECT_EQ(Target.Name(), "Part");
  }
}

TEST_F(ReadComponentImportsTest, ABadStreamIsAScriptError) {
  TMemoryStream junk;
  junk.Write("nothing here", 12);
  for (const char* member : {"ReadComponent", "ReadComponentRes"}) {
    junk.SetPosition(0);
    const AnsiString error =
        RunOn(&junk, AnsiString("r := TEarthStreamReader.Create(Data); c := r.") + member + "(nil);");
    EXPECT_EQ(error, "Invalid stream format");
  }
}

}  // namespace
