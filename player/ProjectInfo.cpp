/*
 * Shows the title, author, version and description of the open project in a read-only text window.
 * ShowProjectInfo rebuilds the text from the global header record at each call, through
 * ProjectInfoLines, and then blocks until the window is closed.
 */
#include "ProjectInfo.h"

#include "PlayerShared.h"
#include "SGISProjectFile.h"

TR_CLASS_IMPL(TProjectInfo) { TR_METHOD(Button1Click); }

TProjectInfo::TProjectInfo(TComponent* AOwner) : TForm(AOwner) {
  SetName("ProjectInfo");
  SetCaption("Project Information");
  SetBorderStyle(bsSizeToolWin);
  SetPosition(poScreenCenter);
  SetClientWidth(420);
  SetClientHeight(320);

  Button1 = new TButton(this);
  Button1->SetName("Button1");
  Button1->SetParent(this);
  Button1->SetBounds(172, 288, 75, 25);
  Button1->SetAnchors({akBottom});
  Button1->SetCaption("Ok");
  // Default and Cancel together let both Enter and Escape press the button.
  Button1->SetDefault(true);
  Button1->SetCancel(true);
  Button1->OnClick = MakeMethod<&TProjectInfo::Button1Click>(this);

  RichEdit1 = new TRichEdit(this);
  RichEdit1->SetName("RichEdit1");
  RichEdit1->SetParent(this);
  RichEdit1->SetBounds(8, 8, 404, 272);
  // Anchored on four sides, the text grows with the window while the button keeps to the bottom
  // edge.
  RichEdit1->SetAnchors({akLeft, akTop, akRight, akBottom});
  RichEdit1->SetReadOnly(true);
  RichEdit1->SetScrollBars(ssBoth);
  // Long lines are not broken, which is why both scroll bars are on.
  RichEdit1->SetWordWrap(false);
}

void TProjectInfo::Button1Click(TObject*) { Close(); }

// The header's texts are fixed-size fields, so each is passed with its size to bound the read.
std::vector<AnsiString> ProjectInfoLines(const TProjectFileHeader& h) {
  using terrova::GetShortString;
  return {"",
          "Build with Terrova Version: " + GetShortString(h.BuildWithVersion, sizeof h.BuildWithVersion),
          "",
          "Project Name:     " + GetShortString(h.ProjectTitle, sizeof h.ProjectTitle),
          "Project Author:   " + GetShortString(h.Author, sizeof h.Author),
          "Project Version:  " + IntToStr(h.ProjectVersion),
          "",
          "................ Project Description ..................",
          "",
          GetShortString(h.Description, sizeof h.Description)};
}

void TProjectInfo::ShowProjectInfo() {
  SetCaption("Project Informations");
  RichEdit1->SetColor(TColor(16767449));
  TStrings* lines = RichEdit1->Lines();
  // Holds back repainting until EndUpdate, so the refill shows as one change.
  lines->BeginUpdate();
  // The window is reused, so the lines of the last showing have to go first.
  lines->Clear();
  for (const AnsiString& line : ProjectInfoLines(ProjectFileHeader)) lines->Add(line);
  lines->EndUpdate();
  ShowModal();
}

TProjectInfo* ProjectInfo() { return terrova::player::FindAppComponent<TProjectInfo>(); }
