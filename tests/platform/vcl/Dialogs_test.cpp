// Dialogs and the clipboard: every question goes through the dialog service,
// which the tests answer.
#include <QTimer>

#include "Clipbrd.h"
#include "Dialogs.h"
#include "StdCtrls.h"
#include "VclTestUtil.h"

using namespace vcltest;

namespace {
// Puts message boxes, input queries and file, colour and font dialogs through their calls, then
// checks the result and the question that was asked. Where a TScriptedDialogs is used, it must
// exist before the call: it hands out queued answers in order and records each question, including
// those that end cancelled or at a default. One test runs without it to see the unattended result,
// and another really shows a message form and clicks a button. The clipboard test works on the one
// shared clipboard, so its checks depend on the order of its steps.
class Dialogs : public VclTest {};
}  // namespace

TEST_F(Dialogs, MessageBoxesHaveThePlatformsCaptionsAndDefaults) {
  // A single answer is queued for four boxes. The first box uses up mrNo and the others fall back
  // to their defaults, yet all four are recorded, so the indexes below follow the order of the
  // calls.
  TScriptedDialogs answers({mrNo});
  EXPECT_EQ(MessageDlg("Delete it?", mtConfirmation, mbYesNoCancel, 0), mrNo);
  EXPECT_EQ(MessageDlg("Saved.", mtInformation, {mbOK}, 0), mrOk);  // no answer queued: the default
  ShowMessage("Hello");
  ShowMessageFmt("%d files", 3);
  ASSERT_EQ(answers.Questions().size(), 4u);
  EXPECT_EQ(answers.Questions()[0].Caption, "Confirm");
  EXPECT_EQ(answers.Questions()[0].DefaultButton, mbYes);
  EXPECT_EQ(answers.Questions()[1].Caption, "Information");
  EXPECT_EQ(answers.Questions()[2].Caption, Application->Title());
  EXPECT_EQ(answers.Questions()[2].Type, mtCustom);
  EXPECT_EQ(answers.Questions()[3].Text, "3 files");
  // Abort, Retry, Ignore defaults to Retry, so the default is not simply the first button of the
  // set; a set with Cancel alone has to give Cancel.
  const std::pair<TMsgDlgButtons, TMsgDlgBtn> defaults[] = {
      {mbOKCancel, mbOK}, {mbYesNo, mbYes}, {mbAbortRetryIgnore, mbRetry}, {TMsgDlgButtons{mbCancel}, mbCancel}};
  for (const auto& [buttons, def] : defaults) EXPECT_EQ(DefaultButtonOf(buttons), def);
  // Each button is one bit, so these sums pin the order of the button enumeration: 779 is 512 +
  // 256 + 8 + 2 + 1, five buttons, and 80 is 64 + 16, two.
  EXPECT_EQ(mbYesAllNoAllCancel.Mask(), 779u);
  EXPECT_EQ(mbAbortIgnore.Mask(), 80u);
}

TEST_F(Dialogs, InputQueryTakesTheAnswerOrKeepsTheValue) {
  TScriptedDialogs answers;
  answers.AnswerInput("Layer 7");
  answers.CancelInput();
  AnsiString v = "Layer 1";
  EXPECT_TRUE(InputQuery("New layer", "Name:", v));
  EXPECT_EQ(v, "Layer 7");
  // The cancelled query must leave the variable as the first one set it, not put back "Layer 1".
  EXPECT_FALSE(InputQuery("New layer", "Name:", v));
  EXPECT_EQ(v, "Layer 7");
  EXPECT_EQ(InputBox("Title", "Prompt", "default"), "default");  // nothing queued: cancelled
  ASSERT_EQ(answers.InputQuestions().size(), 3u);
  EXPECT_EQ(answers.InputQuestions()[0].Prompt, "Name:");
}

TEST_F(Dialogs, UnattendedChoicesAreCancelled) {
  // No scripted answers exist here, so Execute has to return false by itself and name the question
  // on stderr. The capture must start before the call and is ended by reading it.
  testing::internal::CaptureStderr();
  TOpenDialog d(nullptr);
  d.SetFileName("keep.txt");
  EXPECT_FALSE(d.Execute());
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(d.FileName(), "keep.txt");
  EXPECT_NE(err.find("Open file"), std::string::npos);
}

TEST_F(Dialogs, FileDialogsAskAndTakeTheChoice) {
  TScriptedDialogs answers;
  // The 2 is the filter the user is taken to have picked, and comes back as FilterIndex. Of the
  // two paths FileName gets the first, while Files holds both.
  answers.AnswerFiles({"/data/a.jlf", "/data/b.jlf"}, 2);
  answers.AnswerFiles({"/data/report"});
  TOpenDialog open(nullptr);
  open.SetFilter("Layers (*.jlf)|*.jlf|All files|*.*");
  open.SetOptions(open.Options() + TOpenOptions{ofAllowMultiSelect, ofFileMustExist});
  open.SetTitle("Open layers");
  EXPECT_TRUE(open.Execute());
  EXPECT_EQ(open.FileName(), "/data/a.jlf");
  EXPECT_EQ(open.Files()->Count(), 2);
  EXPECT_EQ(open.FilterIndex(), 2);
  TSaveDialog save(nullptr);
  save.SetDefaultExt("txt");
  save.SetOptions(save.Options() + TOpenOptions{ofOverwritePrompt});
  EXPECT_TRUE(save.Execute());
  EXPECT_EQ(save.FileName(), "/data/report.txt");  // the default extension is added
  EXPECT_FALSE(save.Execute());                    // cancelled
  // Two choices were queued and three dialogs run, so the cancelled one is recorded as well.
  ASSERT_EQ(answers.FileQuestions().size(), 3u);
  const TFileQuestion& q0 = answers.FileQuestions()[0];
  EXPECT_FALSE(q0.Save);
  EXPECT_TRUE(q0.MultiSelect);
  EXPECT_TRUE(q0.MustExist);
  EXPECT_EQ(q0.Title, "Open layers");
  EXPECT_TRUE(answers.FileQuestions()[1].Save);
  EXPECT_TRUE(answers.FileQuestions()[1].OverwritePrompt);
}

TEST_F(Dialogs, ColourAndFontDialogs) {
  TScriptedDialogs answers;
  answers.AnswerColor(clTeal);
  TFontChoice font;
  font.Name = "Courier New";
  font.Size = 12;
  font.Style = 1;  // bold
  answers.AnswerFont(font);
  TColorDialog cd(nullptr);
  // A system colour, not a plain RGB value: the question must carry it already resolved by
  // ColorToRGB.
  cd.SetColor(clBtnFace);
  // Custom colours are name=hex lines; the digits after the equals sign arrive in the question as
  // the number 0xFF0000.
  cd.CustomColors()->Add("ColorA=FF0000");
  EXPECT_TRUE(cd.Execute());
  EXPECT_EQ(cd.Color(), clTeal);
  EXPECT_EQ(answers.ColorQuestions()[0].Color, ColorToRGB(clBtnFace));
  EXPECT_EQ(answers.ColorQuestions()[0].CustomColors[0], 0xFF0000);
  TFontDialog fd(nullptr);
  fd.Font()->SetName("Arial");
  EXPECT_TRUE(fd.Execute());
  EXPECT_EQ(answers.FontQuestions()[0].Name, "Arial");
  EXPECT_EQ(fd.Font()->Name(), "Courier New");
  EXPECT_EQ(fd.Font()->Size(), 12);
  EXPECT_EQ(fd.Font()->Style(), FontStyleBit(fsBold));
}

TEST_F(Dialogs, MessageDialogFormEndsWithItsButtonsResult) {
  TForm* f = CreateMessageDialog("Save the project?", mtConfirmation, mbYesNoCancel);
  auto* no = Cast<TButton>(f->FindComponent("No"));
  ASSERT_NE(no, nullptr);
  EXPECT_EQ(f->Caption(), "Confirm");
  // Must be queued before ShowModal, which does not return until a result is set. The timer fires
  // inside the modal loop and its click on No ends it.
  QTimer::singleShot(0, [&] { Click(no, {5, 5}); });
  EXPECT_EQ(f->ShowModal(), mrNo);
  f->Free();
}

TEST_F(Dialogs, ClipboardTextComponentsAndPictures) {
  Clipboard()->SetAsText("plain");
  EXPECT_EQ(Clipboard()->AsText(), "plain");
  EXPECT_TRUE(Clipboard()->HasFormat(CF_TEXT));
  EXPECT_FALSE(Clipboard()->HasFormat(CF_COMPONENT));
  EXPECT_NE(CF_PICTURE, CF_COMPONENT);
  // Registered clipboard formats start at 0xC000, above predefined ones such as CF_TEXT.
  EXPECT_GE(CF_PICTURE, 0xC000);
  // Between Open and Close several formats go on together.
  auto* b = new TButton(nullptr);
  b->SetName("Copied");
  b->SetCaption("Copy me");
  b->SetBounds(1, 2, 80, 30);
  Clipboard()->Open();
  Clipboard()->SetAsText("with a component");
  Clipboard()->SetComponent(b);
  Clipboard()->Close();
  EXPECT_TRUE(Clipboard()->HasFormat(CF_TEXT));
  EXPECT_TRUE(Clipboard()->HasFormat(CF_COMPONENT));
  auto* owner = new TForm(nullptr);
  // The form is passed both as owner and as parent. The result is a new button read from the
  // clipboard, not b itself, which has no owner and is freed separately below.
  auto* pasted = Cast<TButton>(Clipboard()->GetComponent(owner, owner));
  ASSERT_NE(pasted, nullptr);
  EXPECT_EQ(pasted->Caption(), "Copy me");
  EXPECT_EQ(pasted->Owner(), owner);
  EXPECT_EQ(pasted->Parent(), owner);
  EXPECT_EQ(pasted->BoundsRect(), Bounds(1, 2, 80, 30));
  b->Free();
  // A picture goes on as an image.
  TBitmap bmp;
  bmp.SetSize(3, 2);
  bmp.Canvas()->Brush()->SetColor(clRed);
  bmp.Canvas()->FillRect(Rect(0, 0, 3, 2));
  // Assigned outside an Open and Close pair, the picture replaces what was there, so the text
  // format is gone afterwards.
  Clipboard()->Assign(&bmp);
  EXPECT_TRUE(Clipboard()->HasFormat(CF_PICTURE));
  EXPECT_FALSE(Clipboard()->HasFormat(CF_TEXT));
  TBitmap back;
  Clipboard()->AssignTo(&back);
  EXPECT_EQ(back.Width(), 3);
  EXPECT_EQ(back.PixelColor(1, 1), clRed);
  Word own = RegisterClipboardFormat("Bitmap32 Alpha Channel");
  // Format names ignore case, so the second registration returns the same number.
  EXPECT_EQ(RegisterClipboardFormat("bitmap32 alpha channel"), own);
  Clipboard()->SetAsBytes(own, {1, 2, 3});
  EXPECT_EQ(Clipboard()->GetAsBytes(own), (std::vector<Byte>{1, 2, 3}));
  owner->Free();
}
