// The player's about window.
#pragma once

#include "ExtCtrls.h"
#include "Forms.h"
#include "StdCtrls.h"

class TPlayerAbout : public TForm {
  TR_CLASS(TPlayerAbout, TForm)
  explicit TPlayerAbout(TComponent* AOwner);

  void FormShow(TObject* Sender);
  void Button1Click(TObject* Sender);

  TImage* Image1;
  TLabel* Label1;  // the program's name
  TLabel* Label2;  // its version, set when shown
  TButton* Button1;
};

// The about window the start-up created, nil when none.
TPlayerAbout* PlayerAbout();
