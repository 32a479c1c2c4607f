/*
 * Brings the control layer up in one guarded step: the run-time library and graphics first, then
 * the Qt application, then the registrations, then the global objects. The registered converters
 * and classes let the filer turn names in a form stream into values and objects. The character set
 * names come from a table here, while colours and cursors bring their own converters.
 */
#include "VclInit.h"

#include <mutex>

#include "ActnList.h"
#include "ClassesFiler.h"
#include "ComCtrls.h"
#include "ComCtrlsPages.h"
#include "ImgList.h"
#include "Clipbrd.h"
#include "Dialogs.h"
#include "ExtCtrls.h"
#include "Forms.h"
#include "Menus.h"
#include "RtlInit.h"
#include "Spin.h"
#include "StdCtrls.h"
#include "VclIdents.h"

namespace {
// Each value and each name stands here once, so a lookup either way gives one answer: 204 becomes
// RUSSIAN_CHARSET, and that name in any letter case becomes 204 again. A value that is not listed
// makes the lookup return false and leaves the output as it was.
constexpr terrova::vcl::TIdentEntry kCharsets[] = {
    {0, "ANSI_CHARSET"},       {1, "DEFAULT_CHARSET"},   {2, "SYMBOL_CHARSET"},     {77, "MAC_CHARSET"},
    {128, "SHIFTJIS_CHARSET"}, {129, "HANGEUL_CHARSET"}, {130, "JOHAB_CHARSET"},    {134, "GB2312_CHARSET"},
    {136, "CHINESEBIG5_CHARSET"}, {161, "GREEK_CHARSET"}, {162, "TURKISH_CHARSET"}, {163, "VIETNAMESE_CHARSET"},
    {177, "HEBREW_CHARSET"},   {178, "ARABIC_CHARSET"},  {186, "BALTIC_CHARSET"},   {204, "RUSSIAN_CHARSET"},
    {222, "THAI_CHARSET"},     {238, "EASTEUROPE_CHARSET"}, {255, "OEM_CHARSET"},
};

bool CharsetToIdentOf(Integer v, AnsiString& ident) { return terrova::vcl::IntToIdentIn(kCharsets, v, ident); }
bool IdentToCharsetOf(const AnsiString& ident, Integer& v) { return terrova::vcl::IdentToIntIn(kCharsets, ident, v); }
}  // namespace

void InitVcl() {
  static std::once_flag once;
  // A second caller on another thread waits here until the first has finished; if a step throws,
  // the flag stays open and the next call starts over.
  std::call_once(once, [] {
    InitRtl();
    terrova::InitializeGraphicsUnit();
    // Qt allows no widget before its application object exists.
    terrova::EnsureQtApplication();
    using namespace terrova::vcl;
    terrova::RegisterIntegerConsts(TypeInfo_TColor(), &IdentToColor, &ColorToIdent);
    terrova::RegisterIntegerConsts(TypeInfo_TCursor(), &IdentToCursor, &CursorToIdent);
    terrova::RegisterIntegerConsts(TypeInfo_TFontCharset(), &IdentToCharsetOf, &CharsetToIdentOf);
    RegisterClasses({TForm::StaticClass(), TScrollBox::StaticClass(), TPanel::StaticClass(), TPaintBox::StaticClass(),
                     TImage::StaticClass(), TBevel::StaticClass(), TTimer::StaticClass(), TLabel::StaticClass(),
                     TButton::StaticClass(), TEdit::StaticClass(), TMemo::StaticClass(), TCheckBox::StaticClass(),
                     TRadioButton::StaticClass(), TListBox::StaticClass(), TComboBox::StaticClass(),
                     TScrollBar::StaticClass(), TGroupBox::StaticClass(), TMainMenu::StaticClass(),
                     TPopupMenu::StaticClass(), TMenuItem::StaticClass(), TOpenDialog::StaticClass(),
                     TSaveDialog::StaticClass(), TColorDialog::StaticClass(), TFontDialog::StaticClass(),
                     TActionList::StaticClass(), TAction::StaticClass(), TImageList::StaticClass(),
                     TStatusBar::StaticClass(), TRichEdit::StaticClass(), TToolBar::StaticClass(),
                     TToolButton::StaticClass(), TSplitter::StaticClass(), TTreeView::StaticClass(),
                     TPageControl::StaticClass(), TTabSheet::StaticClass(), TSpinEdit::StaticClass()});
    CF_PICTURE = RegisterClipboardFormat("Picture");
    CF_COMPONENT = RegisterClipboardFormat("Component");
    Mouse = new TMouse();                   // these live for the whole run
    Screen = new TScreen(nullptr);
    Application = new TApplication(nullptr);
  });
}

void DoneVcl() {}
