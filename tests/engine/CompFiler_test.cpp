// The component filer: modules read from form streams with script method names.
#include <gtest/gtest.h>

#include "ByteOrder.h"
#include "ClassesFiler.h"
#include "Forms.h"
#include "Menus.h"
#include "QuillCompFiler.h"
#include "QuillEvents.h"
#include "QuillForms.h"
#include "StdCtrls.h"
#include "VclInit.h"

namespace {

// The tests here write form descriptions as text, optionally convert them to the binary form, and
// pass both kinds to the stream checks and to TCompFiler. When the filer builds a module, it can't
// bind event handlers to real code, so it puts a small number in the Code part of each event and
// remembers which name that number stands for. Later steps depend on that numbering:
// StoredMethodName turns a number back into a name, and InstallMethodTable lets the class answer
// for the names until RestoreMethodTable undoes it. The last tests cover component lookup and menu
// helpers, which need no stream.
const char* const kDataModuleText =
    "object DataModule1: TDataModule1\r\n"
    "  OldCreateOrder = False\r\n"
    "  OnCreate = DataModuleCreate\r\n"
    "  Left = 10\r\n"
    "  Top = 20\r\n"
    "end\r\n";

// The handlers first appear in the order FormCreate, ButtonClick, ButtonEnter, and ButtonClick is
// shared by both buttons. The tests below count on that: three distinct names come from four event
// lines.
const char* const kFormText =
    "object Form1: TForm1\r\n"
    "  Caption = 'Units'\r\n"
    "  OnCreate = FormCreate\r\n"
    "  object Button1: TButton\r\n"
    "    Caption = 'One'\r\n"
    "    OnClick = ButtonClick\r\n"
    "  end\r\n"
    "  object Button2: TButton\r\n"
    "    Caption = 'Two'\r\n"
    "    OnClick = ButtonClick\r\n"
    "    OnEnter = ButtonEnter\r\n"
    "  end\r\n"
    "end\r\n";

// Writing leaves the position at the end of the stream, so it is set back to 0; otherwise a reader
// would start after the text and find nothing.
std::unique_ptr<TMemoryStream> StreamOf(const AnsiString& text) {
  auto s = std::make_unique<TMemoryStream>();
  s->WriteBuffer(text.data(), LongInt(text.size()));
  s->SetPosition(0);
  return s;
}

// The conversion reads from the current position of its input and leaves the output at its end,
// which is why both streams are handed on at 0.
std::unique_ptr<TMemoryStream> BinaryOf(const AnsiString& text) {
  auto in = StreamOf(text);
  auto out = std::make_unique<TMemoryStream>();
  ObjectTextToBinary(in.get(), out.get());
  out->SetPosition(0);
  return out;
}

// Changes the first match only, and works on its own copy, so the shared constants stay intact.
// The text to replace must occur in s, because the result of find is used as it is.
AnsiString Replace(AnsiString s, const AnsiString& from, const AnsiString& to) {
  s.replace(s.find(from), from.size(), to);
  return s;
}

// Reads the Code part of an event as a plain integer. After a module has been read this is the
// filer's number for the handler name, not an address that could be called.
uintptr_t CodeOf(TComponent* c, const char* event) {
  return reinterpret_cast<uintptr_t>(GetMethodProp(c, GetPropInfo(c, event)).Code);
}

class CompFiler : public ::testing::Test {};

TEST_F(CompFiler, DataModuleStreamsAreToldFromForms) {
  struct TCase {
    const char* Name;
    AnsiString Text;
    bool DataModule;
  };
  // Most cases are one edit away from the data module text, so a changed answer can be traced to
  // the edited properties. Position and size lines are accepted in several combinations, while a
  // single Caption is enough to turn the answer to false.
  const TCase cases[] = {
      {"left, top, old create order and an event", kDataModuleText, true},
      {"with width and height", Replace(kDataModuleText, "  Top = 20\r\n", "  Width = 5\r\n  Height = 6\r\n"), true},
      {"the newer place",
       Replace(kDataModuleText, "  Left = 10\r\n  Top = 20\r\n",
               "  Height = 150\r\n  HorizontalOffset = 8\r\n  VerticalOffset = 9\r\n  Width = 200\r\n"),
       true},
      {"a caption makes a form", Replace(kDataModuleText, "  Left = 10\r\n", "  Caption = 'x'\r\n"), false},
      {"a form with controls", kFormText, false},
  };
  for (const TCase& c : cases) {
    for (bool binary : {false, true}) {
      auto s = binary ? BinaryOf(c.Text) : StreamOf(c.Text);
      s->SetPosition(0);
      EXPECT_EQ(IsDataModuleStream(s.get()), c.DataModule) << c.Name << (binary ? " (binary)" : "");
      // The check has to leave the stream where it found it, since a caller goes on to read the
      // module from the same stream.
      EXPECT_EQ(s->Position(), 0) << c.Name;
      EXPECT_EQ(IsTextFormStream(s.get()), !binary) << c.Name;
    }
  }
}

TEST_F(CompFiler, FormClassNameOfEachForm) {
  auto text = StreamOf(kDataModuleText);
  EXPECT_EQ(GetFormClassName(text.get()), "TDataModule1");
  EXPECT_EQ(text->Position(), 0);
  // Covers the other opening keyword, "inherited", and lines that end in a bare line feed.
  auto inherited = StreamOf("inherited Form2: TForm2\nend\n");
  EXPECT_EQ(GetFormClassName(inherited.get()), "TForm2");
  auto binary = BinaryOf(kFormText);
  EXPECT_EQ(GetFormClassName(binary.get()), "TForm1");
  EXPECT_EQ(binary->Position(), 0);

  // With a resource header before the binary form.
  TForm form(nullptr);
  form.SetName("Form9");
  TMemoryStream res;
  WriteComponentRes(&res, "TFORM9", &form);
  res.SetPosition(0);
  // The name comes from the object stored after the header. The resource name TFORM9 and the
  // component name Form9 play no part in it.
  EXPECT_EQ(GetFormClassName(&res), "TForm");
  EXPECT_FALSE(IsTextFormStream(&res));
}

// Event names become numbers from 1; a name met again keeps its number.
TEST_F(CompFiler, ModulesReadWithScriptMethodNames) {
  // One filer serves both passes, so the binary pass meets names that the text pass has already
  // numbered.
  TCompFiler filer;
  for (bool binary : {false, true}) {
    auto s = binary ? BinaryOf(kFormText) : StreamOf(kFormText);
    std::unique_ptr<TComponent> module(filer.CreateModule(s.get(), nullptr, false));
    auto* form = Cast<TForm>(module.get());
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(form->Name(), "Form1");
    EXPECT_EQ(filer.RootClassName, "TForm1");
    TComponent* b1 = form->FindComponent("Button1");
    TComponent* b2 = form->FindComponent("Button2");
    ASSERT_TRUE(b1 && b2);
    EXPECT_EQ(CodeOf(form, "OnCreate"), 1u);
    EXPECT_EQ(CodeOf(b1, "OnClick"), 2u);
    EXPECT_EQ(CodeOf(b2, "OnClick"), 2u);
    EXPECT_EQ(CodeOf(b2, "OnEnter"), 3u);
    // Three names used up 1 to 3, so the next free number is 4. It is still 4 after the second
    // pass, because no new name turned up.
    EXPECT_EQ(filer.NextMethodIndex, 4);
    EXPECT_EQ(filer.StoredMethodName(GetMethodProp(b2, GetPropInfo(b2, "OnEnter"))), "ButtonEnter");
    CallOnCreate(form);  // a name never linked is not called
  }
  // (The platform's data module reads no design positions.)
  auto dm = StreamOf("object DataModule1: TDataModule1\r\n  OnCreate = DataModuleCreate\r\nend\r\n");
  // The last argument asks for a module in design state, which the csDesigning check below
  // confirms. No class is passed in, so the filer has to choose the data module base by itself.
  std::unique_ptr<TComponent> module(filer.CreateModule(dm.get(), nullptr, true));
  EXPECT_TRUE(module->ClassType()->InheritsFrom(TDataModule::StaticClass()));
  EXPECT_TRUE(module->ComponentState().Contains(csDesigning));
  EXPECT_EQ(filer.StoredMethodName(GetMethodProp(module.get(), GetPropInfo(module.get(), "OnCreate"))),
            "DataModuleCreate");
}

TEST_F(CompFiler, AFailedReadFreesTheModule) {
  TCompFiler filer;
  const Integer forms = Screen->FormCount();
  // The bad property sits in the second button, so the read fails when the form and its first
  // button already exist.
  auto s = StreamOf(Replace(kFormText, "    Caption = 'Two'\r\n", "    NoSuchProperty = 1\r\n"));
  EXPECT_THROW(filer.CreateModule(s.get(), nullptr, false), EReadError);
  // A form left behind by the failed read would still be counted by Screen.
  EXPECT_EQ(Screen->FormCount(), forms);
}

// The replacement table: the new names with their numbers, then the
// class's own entries; installed, the class's table answers the names.
TEST_F(CompFiler, MethodTableInstalledAroundLinking) {
  TCompFiler filer;
  auto s = StreamOf(kFormText);
  std::unique_ptr<TComponent> form(filer.CreateModule(s.get(), nullptr, false));
  TClass cls = form->ClassType();
  // Taken before the install, because the installed table changes what the class reports.
  const size_t own = cls->Methods.size();
  filer.InstallMethodTable(form.get(), false);
  ASSERT_TRUE(filer.MethodTableStream);
  TMemoryStream& t = *filer.MethodTableStream;
  t.SetPosition(0);
  // The table starts with a 16-bit count: the three handler names of the form text plus the
  // class's own entries.
  EXPECT_EQ(terrova::ReadLE<uint16_t>(t), uint16_t(3 + own));
  // An entry's size covers the size word itself (2), the code (4), the length byte (1) and the
  // name. FormCreate has 10 letters, so the entry takes 17 bytes.
  EXPECT_EQ(terrova::ReadLE<uint16_t>(t), uint16_t(strlen("FormCreate") + 7));
  EXPECT_EQ(terrova::ReadLE<uint32_t>(t), 1u);
  EXPECT_EQ(terrova::ReadLE<uint8_t>(t), uint8_t(strlen("FormCreate")));
  EXPECT_EQ(MethodName(cls, reinterpret_cast<void*>(uintptr_t(2))), "ButtonClick");
  // The method table belongs to the class and not to this one form, so it must be put back before
  // other code looks up methods on the class.
  filer.RestoreMethodTable(form.get());
  EXPECT_EQ(cls->Methods.size(), own);
  EXPECT_EQ(MethodName(cls, reinterpret_cast<void*>(uintptr_t(2))), "");
  EXPECT_FALSE(filer.MethodTableStream);

  filer.InstallMethodTable(form.get(), true);  // keep the class: the table is only built
  EXPECT_TRUE(filer.MethodTableStream);
  EXPECT_EQ(cls->Methods.size(), own);
  filer.RestoreMethodTable(form.get());
}

TEST_F(CompFiler, ModulesFoundByNameAndOwner) {
  TForm form(nullptr);
  form.SetName("FilerForm1");
  auto* table = new TButton(&form);
  table->SetName("Table1");
  table->SetParent(&form);
  EXPECT_EQ(FindModuleComponent("FilerForm1"), &form);
  // Owner and component are joined by a dot, and letter case doesn't matter.
  EXPECT_EQ(FindModuleComponent("filerform1.Table1"), table);
  EXPECT_EQ(FindModuleComponent("FilerForm1.Missing"), nullptr);
  EXPECT_EQ(FindModuleComponent("Nobody"), nullptr);
  EXPECT_EQ(TCompFiler::FindGlobalComponent("FILERFORM1"), &form);
  EXPECT_EQ(GetOwnerForm(table), &form);
  EXPECT_EQ(GetOwnerModule(table), &form);
  TDataModule dm(nullptr);
  // Declared after dm, so it is destroyed first and has left its owner before the owner is
  // destroyed.
  TComponent inner(&dm);
  EXPECT_EQ(GetOwnerModule(&inner), &dm);
  EXPECT_EQ(GetOwnerForm(&inner), nullptr);
  form.SetDesigning(true);
  // A form in design state is hidden from the global lookup, although the same name was found a
  // moment ago.
  EXPECT_EQ(TCompFiler::FindGlobalComponent("FilerForm1"), nullptr);
  form.SetDesigning(false);
}

TEST_F(CompFiler, MenuSeparatorsTidied) {
  TMenuItem root(nullptr);
  // The captions hold a separator at the start, a doubled one in the middle and one at the end.
  // Only the one between A and B has items on both sides, so "-A--B-" shrinks to "A-B".
  for (const char* caption : {"-", "A", "-", "-", "B", "-"}) {
    auto* item = new TMenuItem(nullptr);
    item->SetCaption(caption);
    root.Add(item);
  }
  TidySeparators(&root);
  AnsiString captions;
  for (Integer i = 0; i < root.Count(); ++i) captions += root.Items(i)->Caption();
  EXPECT_EQ(captions, "A-B");
  // Disabled on purpose, to show what the second argument of ClearMenu does: true removes the
  // items but keeps the root's own state, false also sets it back to enabled.
  root.SetEnabled(false);
  ClearMenu(&root, true);
  EXPECT_EQ(root.Count(), 0);
  EXPECT_FALSE(root.Enabled());
  ClearMenu(&root, false);
  EXPECT_TRUE(root.Enabled());
}

}  // namespace
