// The project-information window: the open project's header as text.
#pragma once

#include "ComCtrls.h"
#include "Forms.h"
#include "StdCtrls.h"

struct TProjectFileHeader;

class TProjectInfo : public TForm {
  TR_CLASS(TProjectInfo, TForm)
  explicit TProjectInfo(TComponent* AOwner);

  void Button1Click(TObject* Sender);
  // Fills the text from the header record and shows the window modally.
  void ShowProjectInfo();

  TRichEdit* RichEdit1;
  TButton* Button1;
};

// The window's text for a header, one entry a line.
std::vector<AnsiString> ProjectInfoLines(const TProjectFileHeader& header);

// The project-information window the start-up created, nil when none.
TProjectInfo* ProjectInfo();
