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
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(r, mrNo);
  EXPECT_NE(err.find("Delete it?"), std::string::npos);
  EXPECT_NE(err.find("Caption"), std::string::npos);
  EXPECT_NE(err.find("Confirmation"), std::string::npos);
}

TEST(DialogService, ScriptedAnswersInOrderThenDefault) {
  TScriptedDialogs dialogs({mrCancel, mrOk});
  EXPECT_EQ(&DialogService(), &dialogs);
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
      EXPECT_TRUE(outer.Questions().empty());
    }
    EXPECT_EQ(&DialogService(), &outer);
    EXPECT_EQ(MessageDlg("", "q", mtConfirmation, {mbYes, mbNo}, mbNo), mrYes);
  }
  EXPECT_EQ(&DialogService(), before);
}

TEST(DialogService, ApplicationTitle) {
  EXPECT_FALSE(ApplicationTitle().empty());  // the program's name by default
  SetApplicationTitle("Terrova");
  EXPECT_EQ(ApplicationTitle(), "Terrova");
}
