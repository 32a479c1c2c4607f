/*
 * Builds a small fixed-size window with a drawn globe, the program's name and its version, and
 * closes it on its button. The globe is painted once in the constructor, while the version is
 * filled in at each show.
 */
#include "PlayerAbout.h"

#include "PlayerShared.h"

TR_CLASS_IMPL(TPlayerAbout) {
  TR_METHOD(FormShow);
  TR_METHOD(Button1Click);
}

namespace {
// A small globe: an ocean disc with a meridian and the equator.
void DrawGlobe(TImage* image) {
  TCanvas* c = image->Canvas();
  c->Brush()->SetColor(clBtnFace);
  c->FillRect(Rect(0, 0, 64, 64));
  c->Pen()->SetColor(TColor(0x804000));
  c->Brush()->SetColor(TColor(0xFF8080));
  c->Ellipse(4, 4, 60, 60);
  // With a clear brush the narrower ellipse leaves just its outline; a filled one would paint over
  // the disc. It is centred on x = 32 like the disc, since 20 to 44 and 4 to 60 share that middle.
  c->Brush()->SetStyle(bsClear);
  c->Ellipse(20, 4, 44, 60);
  c->MoveTo(4, 32);
  c->LineTo(60, 32);
}
}  // namespace

TPlayerAbout::TPlayerAbout(TComponent* AOwner) : TForm(AOwner) {
  SetName("PlayerAbout");
  SetCaption("About Player");
  SetBorderStyle(bsToolWindow);
  SetPosition(poScreenCenter);
  SetClientWidth(300);
  SetClientHeight(140);

  Image1 = new TImage(this);
  Image1->SetName("Image1");
  Image1->SetParent(this);
  Image1->SetBounds(16, 16, 64, 64);
  DrawGlobe(Image1);

  Label1 = new TLabel(this);
  Label1->SetName("Label1");
  Label1->SetParent(this);
  Label1->SetBounds(96, 20, 190, 20);
  Label1->Font()->SetSize(12);
  Label1->Font()->SetStyle(FontStyleBit(fsBold));
  Label1->SetCaption("Terrova Player");

  Label2 = new TLabel(this);
  Label2->SetName("Label2");
  Label2->SetParent(this);
  Label2->SetBounds(96, 50, 190, 16);
  Label2->SetCaption("Version");

  Button1 = new TButton(this);
  Button1->SetName("Button1");
  Button1->SetParent(this);
  Button1->SetBounds(112, 100, 75, 25);
  Button1->SetCaption("Close..");
  // Lets Escape press the button as well.
  Button1->SetCancel(true);
  Button1->OnClick = MakeMethod<&TPlayerAbout::Button1Click>(this);

  OnShow = MakeMethod<&TPlayerAbout::FormShow>(this);
}

void TPlayerAbout::FormShow(TObject*) { Label2->SetCaption(AnsiString("Version ") + terrova::player::PlayerVersion); }

void TPlayerAbout::Button1Click(TObject*) { Close(); }

// Looks the window up among the application's components, so callers test the result for nil.
TPlayerAbout* PlayerAbout() { return terrova::player::FindAppComponent<TPlayerAbout>(); }
