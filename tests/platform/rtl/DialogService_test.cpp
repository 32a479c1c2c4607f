/*
 * Exercises the dialog functions with nobody at the screen. The default service answers by itself:
 * MessageDlg returns the result of its default button, the choosing questions come back cancelled,
 * and the question's text goes to standard error. A TScriptedDialogs takes the place of the
 * current service from its construction to its destruction, hands out queued answers in order,
 * records the questions and falls back to the default button or to a cancel once its queue is
 * empty. The current service is shared by the whole program, so scripted objects are nested by
 * scope.
 */
#include <gtest/gtest.h>

#include "DialogService.h"

TEST(DialogService, ButtonResults) {
  struct Case {
    TMsgDlgBtn Button;
    TModalResult Result;
  };
  const Case cases[] = {{mbYes, mrYes}, {mbNo, mrNo},         {mbOK, mrOk},   {mbCancel, mrCancel},
                        {mbAbort, mrAbort}, {mbRetry, mrRetry}, {mbIgnore, mrIgnore}, {mbAll, mrAll},
                        {mbNoToAll, mrNoToAll}, {mbYesToAll, mrYesToAll}, {mbHelp, mrNone}, {mbClose, mrClose}};
  for (const auto& c : cases) EXPECT_EQ(ModalResultOf(c.Button), c.Result) << int(c.Button);
}

TEST(DialogService, WithoutPersonAnswersDefaultButtonAndTellsStandardError) {
  testing::internal::CaptureStderr();
  TModalResult r = MessageDlg("Caption", "Delete it?", mtConfirmation, {mbYes, mbNo, mbCancel}, mbNo);
  // This call also ends the capture; gtest allows one capture of standard error at a time.
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(r, mrNo);
  EXPECT_NE(err.find("Delete it?"), std::string::npos);
  EXPECT_NE(err.find("Caption"), std::string::npos);
  EXPECT_NE(err.find("Confirmation"), std::string::npos);
}

TEST(DialogService, ScriptedAnswersInOrderThenDefault) {
  TScriptedDialogs dialogs({mrCancel, mrOk});
  EXPECT_EQ(&DialogService(), &dialogs);
  // The scripted answer differs from the default button here and in the second call, so a service
  // that ignored its queue would be noticed. The third call finds the queue empty and gets the
  // default, mrCancel.
  EXPECT_EQ(MessageDlg("a", "first", mtError, {mbOK, mbCancel}, mbOK), mrCancel);
  EXPECT_EQ(MessageDlg("a", "second", mtError, {mbOK, mbCancel}, mbCancel), mrOk);
  EXPECT_EQ(MessageDlg("a", "third", mtWarning, {mbOK, mbCancel}, mbCancel), mrCancel);
  ASSERT_EQ(dialogs.Questions().size(), 3u);
  EXPECT_EQ(dialogs.Questions()[0].Text, "first");
  EXPECT_EQ(dialogs.Questions()[2].Type, mtWarning);
  EXPECT_TRUE(dialogs.Questions()[1].Buttons.Contains(mbCancel));
  EXPECT_FALSE(dialogs.Questions()[1].Buttons.Contains(mbYes));
}

TEST(DialogService, NestedInstallationsRestoreThePreviousService) {
  TDialogService* before = &DialogService();
  {
    TScriptedDialogs outer({mrYes});
    {
      TScriptedDialogs inner({mrNo});
      EXPECT_EQ(MessageDlg("", "q", mtConfirmation, {mbYes, mbNo}, mbYes), mrNo);
      // The question went to the inner object alone, and the outer one still holds its mrYes for
      // the call after the block.
      EXPECT_TRUE(outer.Questions().empty());
    }
    EXPECT_EQ(&DialogService(), &outer);
    EXPECT_EQ(MessageDlg("", "q", mtConfirmation, {mbYes, mbNo}, mbNo), mrYes);
  }
  EXPECT_EQ(&DialogService(), before);
}

TEST(DialogService, ApplicationTitle) {
  // Must come before SetApplicationTitle, as nothing here puts the default title back.
  EXPECT_FALSE(ApplicationTitle().empty());  // the program's name by default
  SetApplicationTitle("Terrova");
  EXPECT_EQ(ApplicationTitle(), "Terrova");
}

TEST(DialogService, WithoutPersonTheChoosingQuestionsAreCancelled) {
  testing::internal::CaptureStderr();
  TDialogService& s = DialogService();
  AnsiString text = "kept";
  TInputQuestion iq;
  iq.Caption = "Rename";
  EXPECT_FALSE(s.InputQuery(iq, text));
  // A cancelled question leaves the caller's variable as it was; the colour and font checks below
  // rest on the same rule.
  EXPECT_EQ(text, "kept");
  TFileQuestion fq;
  fq.Save = true;
  fq.FileName = "KernelLog_1.txt";
  TFileAnswer fa;
  EXPECT_FALSE(s.FileDlg(fq, fa));
  EXPECT_TRUE(fa.Files.empty());
  Integer color = 7;
  EXPECT_FALSE(s.ColorDlg(TColorQuestion{}, color));
  EXPECT_EQ(color, 7);
  TFontChoice font;
  font.Name = "Arial";
  EXPECT_FALSE(s.FontDlg(font));
  EXPECT_EQ(font.Name, "Arial");
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("Rename"), std::string::npos);
  EXPECT_NE(err.find("KernelLog_1.txt"), std::string::npos);
}

TEST(DialogService, ScriptedChoicesInOrderThenCancelled) {
  TScriptedDialogs dialogs;
  dialogs.AnswerInput("first");
  dialogs.CancelInput();
  dialogs.AnswerFiles({"a.jpj"});
  dialogs.AnswerFiles({});  // no file chosen counts as cancelled
  dialogs.AnswerColor(0x00FF00);
  AnsiString v;
  EXPECT_TRUE(dialogs.InputQuery(TInputQuestion{}, v));
  EXPECT_EQ(v, "first");
  EXPECT_FALSE(dialogs.InputQuery(TInputQuestion{}, v));
  EXPECT_FALSE(dialogs.InputQuery(TInputQuestion{}, v));  // nothing queued
  EXPECT_EQ(v, "first");
  TFileQuestion fq;
  fq.FilterIndex = 3;
  TFileAnswer fa;
  EXPECT_TRUE(dialogs.FileDlg(fq, fa));
  EXPECT_EQ(fa.Files, std::vector<AnsiString>{"a.jpj"});
  EXPECT_EQ(fa.FilterIndex, 3);  // the question's, when the answer gives none
  EXPECT_FALSE(dialogs.FileDlg(fq, fa));
  Integer c = 0;
  EXPECT_TRUE(dialogs.ColorDlg(TColorQuestion{}, c));
  EXPECT_EQ(c, 0x00FF00);
  TFontChoice f;
  EXPECT_FALSE(dialogs.FontDlg(f));
  // Cancelled and unanswered questions are recorded too: three InputQuery calls count 3, though
  // two answers were queued.
  EXPECT_EQ(dialogs.InputQuestions().size(), 3u);
  EXPECT_EQ(dialogs.FileQuestions().size(), 2u);
  EXPECT_EQ(dialogs.ColorQuestions().size(), 1u);
  EXPECT_EQ(dialogs.FontQuestions().size(), 1u);
}
