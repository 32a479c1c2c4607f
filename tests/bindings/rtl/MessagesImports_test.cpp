// The message records and message numbers as a project's scenario sees them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "Messages.h"
#include "RtlImportsTest.h"
#include "bindings/RegistrationTable.h"

namespace {

using bt::gKept;

// Tests compare this text with the Unit of each registration to pick out this unit's records and
// constants. A constant that another unit registered first carries that unit's name and so drops
// out of the lists built here.
const char* const kUnit = "Messages_imp";

// The records whose fields lie between Msg (bytes 0-3) and Result (12-15), 16
// bytes each: the fields between (name, type, offset), the bytes no field
// covers, the records.
struct TFramed {
  // Comma-separated "name type offset" triples that FieldRows parses; "none" stands for no fields.
  // Msg and Result are left out because AllRecords puts them around these. The order matters,
  // since the tests match fields by position as well as by name.
  const char* Fields;
  // Compared as plain text with what UncoveredBytes builds, so it must have the same form:
  // inclusive ranges such as "4-7", or "none".
  const char* Uncovered;
  // Names separated by spaces; AllRecords makes one row for each, all with the same fields.
  const char* Records;
};
// clang-format off
const TFramed kFramed[] = {
    {"none", "4-11", "TWMCancelMode TWMChangeCBChain TWMChildActivate TWMClear TWMClose TWMCompareItem TWMCopy TWMCopyData TWMCtlColor TWMCtlColorBtn TWMCtlColorDlg TWMCtlColorEdit TWMCtlColorListbox TWMCtlColorMsgbox TWMCtlColorScrollbar TWMCtlColorStatic TWMCut TWMDeleteItem TWMDestroy TWMDestroyClipboard TWMDrawClipboard TWMDrawItem TWMFontChange TWMGetDlgCode TWMGetFont TWMGetHotKey TWMGetTextLength TWMMDIActivate TWMMDIGetActive TWMMDIIconArrange TWMMDIRefreshMenu TWMMDISetMenu TWMMeasureItem TWMNCDestroy TWMNoParams TWMPaintIcon TWMPaste TWMQueryDragIcon TWMQueryNewPalette TWMQueryOpen TWMQueryUIState TWMQueueSync TWMRenderAllFormats TWMSysColorChange TWMTimeChange TWMUndo"},
    {"Unused Integer 8", "4-7", "TWMDDE_Terminate TWMEraseBkgnd TWMIconEraseBkgnd TWMInitMenu TWMKillFocus TWMMDIDestroy TWMMDIMaximize TWMMDIRestore TWMNCPaint TWMPaint TWMPaletteChanged TWMPaletteIsChanging TWMSetFocus"},
    {"Unused Integer 4", "8-11", "TWMChooseFont_GetLogFont TWMCreate TWMDevModeChange TWMGetMinMaxInfo TWMHelp TWMMDICreate TWMNCCreate TWMSetText TWMWindowPosChanged TWMWindowPosChanging TWMWindowPosMsg TWMWinIniChange"},
    {"Keys Integer 4, XPos Smallint 8, YPos Smallint 10", "none", "TWMLButtonDblClk TWMLButtonDown TWMLButtonUp TWMMButtonDblClk TWMMButtonDown TWMMButtonUp TWMMouse TWMMouseMove TWMRButtonDblClk TWMRButtonDown TWMRButtonUp"},
    {"HitTest Integer 4, XCursor Smallint 8, YCursor Smallint 10", "none", "TWMNCHitMessage TWMNCLButtonDblClk TWMNCLButtonDown TWMNCLButtonUp TWMNCMButtonDblClk TWMNCMButtonDown TWMNCMButtonUp TWMNCMouseMove TWMNCRButtonDblClk TWMNCRButtonDown TWMNCRButtonUp"},
    {"CharCode Word 4, Unused Word 6, KeyData Integer 8", "none", "TWMChar TWMDeadChar TWMKey TWMKeyDown TWMKeyUp TWMSysChar TWMSysDeadChar TWMSysKeyDown TWMSysKeyUp"},
    {"PackedVal Integer 8", "4-7", "TWMDDE_Advise TWMDDE_Data TWMDDE_Poke"},
    {"ScrollCode Smallint 4, Pos Smallint 6", "8-11", "TWMHScroll TWMScroll TWMVScroll"},
    {"StyleType Integer 4", "8-11", "TWMStyleChange TWMStyleChanged TWMStyleChanging"},
    {"Key Word 4, CaretPos Word 6", "8-11", "TWMCharToItem TWMVKeyToItem"},
    {"Format Word 8, Item Word 10", "4-7", "TWMDDE_Request TWMDDE_Unadvise"},
    {"IsTrackPopupMenu LongBool 4, Unused Integer 8", "none", "TWMEnterMenuLoop TWMExitMenuLoop"},
    {"Unused Integer 4, XPos Smallint 8, YPos Smallint 10", "none", "TWMMove TWMNCHitTest"},
    {"Flags Cardinal 8", "4-7", "TWMPrint TWMPrintClient"},
    {"WheelDelta Integer 4, XPos Smallint 8, YPos Smallint 10", "none", "TMSHMouseWheel"},
    {"Active Word 4, Minimized WordBool 6", "8-11", "TWMActivate"},
    {"Active LongBool 4, ThreadId Integer 8", "none", "TWMActivateApp"},
    {"NameLen Word 4, Unused Word 6", "8-11", "TWMAskCBFormatName"},
    {"ItemID Word 4, NotifyCode Word 6", "8-11", "TWMCommand"},
    {"CompactRatio Integer 4, Unused Integer 8", "none", "TWMCompacting"},
    {"XPos Smallint 8, YPos Smallint 10", "4-7", "TWMContextMenu"},
    {"Commands Cardinal 8", "4-7", "TWMDDE_Execute"},
    {"App Word 8, Topic Word 10", "4-7", "TWMDDE_Initiate"},
    {"BitsPerPixel Integer 4, Width Word 8, Height Word 10", "none", "TWMDisplayChange"},
    {"Drop Cardinal 4, Unused Integer 8", "none", "TWMDropFiles"},
    {"Enabled LongBool 4, Unused Integer 8", "none", "TWMEnable"},
    {"EndSession LongBool 4, Unused Integer 8", "none", "TWMEndSession"},
    {"Source Integer 4", "8-11", "TWMEnterIdle"},
    {"BigIcon LongBool 4, Unused Integer 8", "none", "TWMGetIcon"},
    {"TextMax Integer 4", "8-11", "TWMGetText"},
    {"HotKey Integer 4, Unused Integer 8", "none", "TWMHotKey"},
    {"ScrollCode Word 8, Pos Word 10", "4-7", "TWMHScrollClipboard"},
    {"InitParam Integer 8", "4-7", "TWMInitDialog"},
    {"Pos Smallint 8, SystemMenu WordBool 10", "4-7", "TWMInitMenuPopup"},
    {"Cascade Integer 4, Unused Integer 8", "none", "TWMMDICascade"},
    {"Next Integer 8", "4-7", "TWMMDINext"},
    {"Tile Integer 4, Unused Integer 8", "none", "TWMMDITile"},
    {"User Char 4, Unused Byte 5, MenuFlag Word 6", "8-11", "TWMMenuChar"},
    {"IDItem Word 4, MenuFlag Word 6", "8-11", "TWMMenuSelect"},
    {"HitTestCode Word 8, MouseMsg Word 10", "4-7", "TWMMouseActivate"},
    {"Keys Smallint 4, WheelDelta Smallint 6, XPos Smallint 8, YPos Smallint 10", "none", "TWMMouseWheel"},
    {"Active LongBool 4, Unused Integer 8", "none", "TWMNCActivate"},
    {"CalcValidRects LongBool 4", "8-11", "TWMNCCalcSize"},
    {"CtlFocus Integer 4, Handle WordBool 8, Unused Word 10", "none", "TWMNextDlgCtl"},
    {"IDCtrl Integer 4", "8-11", "TWMNotify"},
    {"Command Integer 8", "4-7", "TWMNotifyFormat"},
    {"PaintStruct Cardinal 8", "4-7", "TWMPaintClipboard"},
    {"PowerEvt Integer 4, Unused Integer 8", "none", "TWMPower"},
    {"Source Integer 4, Unused Integer 8", "none", "TWMQueryEndSession"},
    {"ExitCode Integer 4, Unused Integer 8", "none", "TWMQuit"},
    {"Format Integer 4, Unused Integer 8", "none", "TWMRenderFormat"},
    {"HitTest Word 8, MouseMsg Word 10", "4-7", "TWMSetCursor"},
    {"Redraw WordBool 8, Unused Word 10", "4-7", "TWMSetFont"},
    {"Key Integer 4, Unused Integer 8", "none", "TWMSetHotKey"},
    {"BigIcon LongBool 4", "8-11", "TWMSetIcon"},
    {"Redraw Integer 4, Unused Integer 8", "none", "TWMSetRedraw"},
    {"Flag Integer 4", "8-11", "TWMSettingChange"},
    {"Show LongBool 4, Status Integer 8", "none", "TWMShowWindow"},
    {"SizeType Integer 4, Width Word 8, Height Word 10", "none", "TWMSize"},
    {"RC Cardinal 8", "4-7", "TWMSizeClipboard"},
    {"JobStatus Integer 4, JobsLeft Word 8, Unused Word 10", "none", "TWMSpoolerStatus"},
    {"TimerID Integer 4", "8-11", "TWMTimer"},
    {"ScollCode Word 8, ThumbPos Word 10", "4-7", "TWMVScrollClipboard"},
};

// The other records, their fields whole.
struct TOwnLayout {
  const char* Records;
  // Size in bytes, given here because these records differ: TWMSystemError has 14, as its Integer
  // fields follow the Word at 4 without padding, at 6 and 10.
  int Size;
  // The complete list, Msg and any Result included, since AllRecords adds nothing to it. Offsets
  // may repeat or go backwards where fields share bytes: in TMessage, WParamLo and WParamHi lie
  // over WParam at 4.
  const char* Fields;
  const char* Uncovered;
};
// A record without a Result, such as TWMMoving, belongs here, because every record in kFramed is
// given one at byte 12.
const TOwnLayout kOwnLayouts[] = {
    {"TMessage", 16, "Msg Cardinal 0, WParam Integer 4, LParam Integer 8, Result Integer 12, WParamLo Word 4, WParamHi Word 6, LParamLo Word 8, LParamHi Word 10, ResultLo Word 12, ResultHi Word 14", "none"},
    {"TWMDDE_Ack", 16, "Msg Cardinal 0, App Word 8, Topic Word 10, Result Integer 12, PackedVal Integer 8", "4-7"},
    {"TWMParentNotify", 16, "Msg Cardinal 0, ChildID Word 6, Value Word 6, XPos Smallint 8, YPos Smallint 10, Value1 Word 6, Value2 Integer 8, Result Integer 12", "4-5"},
    {"TWMSysCommand", 16, "Msg Cardinal 0, Key Word 8, XPos Smallint 8, YPos Smallint 10, Result Integer 12", "4-7"},
    {"TWMSystemError", 14, "Msg Cardinal 0, ErrSpec Word 4, Unused Integer 6, Result Integer 10", "none"},
    {"TWMChangeUIState TWMUIState TWMUpdateUIState", 12, "Msg Cardinal 0, Action Word 4, Flags Word 6, Unused Integer 8", "none"},
    {"TWMMoving", 12, "Msg Cardinal 0, Edge Integer 4", "8-11"},
};

// The constants in registration order.
const char* const kConstantNames =
    "WM_NULL WM_CREATE WM_DESTROY WM_MOVE WM_SIZE WM_ACTIVATE WM_SETFOCUS WM_KILLFOCUS WM_ENABLE WM_SETREDRAW "
    "WM_SETTEXT WM_GETTEXT WM_GETTEXTLENGTH WM_PAINT WM_CLOSE WM_QUERYENDSESSION WM_QUIT WM_QUERYOPEN "
    "WM_ERASEBKGND WM_SYSCOLORCHANGE WM_ENDSESSION WM_SYSTEMERROR WM_SHOWWINDOW WM_CTLCOLOR WM_WININICHANGE "
    "WM_SETTINGCHANGE WM_DEVMODECHANGE WM_ACTIVATEAPP WM_FONTCHANGE WM_TIMECHANGE WM_CANCELMODE WM_SETCURSOR "
    "WM_MOUSEACTIVATE WM_CHILDACTIVATE WM_QUEUESYNC WM_GETMINMAXINFO WM_PAINTICON WM_ICONERASEBKGND WM_NEXTDLGCTL "
    "WM_SPOOLERSTATUS WM_DRAWITEM WM_MEASUREITEM WM_DELETEITEM WM_VKEYTOITEM WM_CHARTOITEM WM_SETFONT WM_GETFONT "
    "WM_SETHOTKEY WM_GETHOTKEY WM_QUERYDRAGICON WM_COMPAREITEM WM_GETOBJECT WM_COMPACTING WM_COMMNOTIFY "
    "WM_WINDOWPOSCHANGING WM_WINDOWPOSCHANGED WM_POWER WM_COPYDATA WM_CANCELJOURNAL WM_NOTIFY "
    "WM_INPUTLANGCHANGEREQUEST WM_INPUTLANGCHANGE WM_TCARD WM_HELP WM_USERCHANGED WM_NOTIFYFORMAT WM_CONTEXTMENU "
    "WM_STYLECHANGING WM_STYLECHANGED WM_DISPLAYCHANGE WM_GETICON WM_SETICON WM_NCCREATE WM_NCDESTROY "
    "WM_NCCALCSIZE WM_NCHITTEST WM_NCPAINT WM_NCACTIVATE WM_GETDLGCODE WM_NCMOUSEMOVE WM_NCLBUTTONDOWN "
    "WM_NCLBUTTONUP WM_NCLBUTTONDBLCLK WM_NCRBUTTONDOWN WM_NCRBUTTONUP WM_NCRBUTTONDBLCLK WM_NCMBUTTONDOWN "
    "WM_NCMBUTTONUP WM_NCMBUTTONDBLCLK WM_NCXBUTTONDOWN WM_NCXBUTTONUP WM_NCXBUTTONDBLCLK WM_INPUT WM_KEYFIRST "
    "WM_KEYDOWN WM_KEYUP WM_CHAR WM_DEADCHAR WM_SYSKEYDOWN WM_SYSKEYUP WM_SYSCHAR WM_SYSDEADCHAR WM_UNICHAR "
    "WM_KEYLAST WM_INITDIALOG WM_COMMAND WM_SYSCOMMAND WM_TIMER WM_HSCROLL WM_VSCROLL WM_INITMENU "
    "WM_INITMENUPOPUP WM_MENUSELECT WM_MENUCHAR WM_ENTERIDLE WM_MENURBUTTONUP WM_MENUDRAG WM_MENUGETOBJECT "
    "WM_UNINITMENUPOPUP WM_MENUCOMMAND WM_CHANGEUISTATE WM_UPDATEUISTATE WM_QUERYUISTATE WM_CTLCOLORMSGBOX "
    "WM_CTLCOLOREDIT WM_CTLCOLORLISTBOX WM_CTLCOLORBTN WM_CTLCOLORDLG WM_CTLCOLORSCROLLBAR WM_CTLCOLORSTATIC "
    "WM_MOUSEFIRST WM_MOUSEMOVE WM_LBUTTONDOWN WM_LBUTTONUP WM_LBUTTONDBLCLK WM_RBUTTONDOWN WM_RBUTTONUP "
    "WM_RBUTTONDBLCLK WM_MBUTTONDOWN WM_MBUTTONUP WM_MBUTTONDBLCLK WM_MOUSEWHEEL WM_MOUSELAST WM_PARENTNOTIFY "
    "WM_ENTERMENULOOP WM_EXITMENULOOP WM_NEXTMENU WM_SIZING WM_CAPTURECHANGED WM_MOVING WM_POWERBROADCAST "
    "WM_DEVICECHANGE WM_IME_STARTCOMPOSITION WM_IME_ENDCOMPOSITION WM_IME_COMPOSITION WM_IME_KEYLAST "
    "WM_IME_SETCONTEXT WM_IME_NOTIFY WM_IME_CONTROL WM_IME_COMPOSITIONFULL WM_IME_SELECT WM_IME_CHAR "
    "WM_IME_REQUEST WM_IME_KEYDOWN WM_IME_KEYUP WM_MDICREATE WM_MDIDESTROY WM_MDIACTIVATE WM_MDIRESTORE "
    "WM_MDINEXT WM_MDIMAXIMIZE WM_MDITILE WM_MDICASCADE WM_MDIICONARRANGE WM_MDIGETACTIVE WM_MDISETMENU "
    "WM_ENTERSIZEMOVE WM_EXITSIZEMOVE WM_DROPFILES WM_MDIREFRESHMENU WM_MOUSEHOVER WM_MOUSELEAVE WM_NCMOUSEHOVER "
    "WM_NCMOUSELEAVE WM_WTSSESSION_CHANGE WM_TABLET_FIRST WM_TABLET_LAST WM_CUT WM_COPY WM_PASTE WM_CLEAR WM_UNDO "
    "WM_RENDERFORMAT WM_RENDERALLFORMATS WM_DESTROYCLIPBOARD WM_DRAWCLIPBOARD WM_PAINTCLIPBOARD "
    "WM_VSCROLLCLIPBOARD WM_SIZECLIPBOARD WM_ASKCBFORMATNAME WM_CHANGECBCHAIN WM_HSCROLLCLIPBOARD "
    "WM_QUERYNEWPALETTE WM_PALETTEISCHANGING WM_PALETTECHANGED WM_HOTKEY WM_PRINT WM_PRINTCLIENT WM_APPCOMMAND "
    "WM_THEMECHANGED WM_HANDHELDFIRST WM_HANDHELDLAST WM_PENWINFIRST WM_PENWINLAST WM_COALESCE_FIRST "
    "WM_COALESCE_LAST WM_DDE_FIRST WM_DDE_INITIATE WM_DDE_TERMINATE WM_DDE_ADVISE WM_DDE_UNADVISE WM_DDE_ACK "
    "WM_DDE_DATA WM_DDE_REQUEST WM_DDE_POKE WM_DDE_EXECUTE WM_DDE_LAST WM_DWMCOMPOSITIONCHANGED "
    "WM_DWMNCRENDERINGCHANGED WM_DWMCOLORIZATIONCOLORCHANGED WM_DWMWINDOWMAXIMIZEDCHANGE WM_APP WM_USER "
    "BN_CLICKED BN_PAINT BN_HILITE BN_UNHILITE BN_DISABLE BN_DOUBLECLICKED BN_PUSHED BN_UNPUSHED BN_DBLCLK "
    "BN_SETFOCUS BN_KILLFOCUS BM_GETCHECK BM_SETCHECK BM_GETSTATE BM_SETSTATE BM_SETSTYLE BM_CLICK BM_GETIMAGE "
    "BM_SETIMAGE LBN_ERRSPACE LBN_SELCHANGE LBN_DBLCLK LBN_SELCANCEL LBN_SETFOCUS LBN_KILLFOCUS LB_ADDSTRING "
    "LB_INSERTSTRING LB_DELETESTRING LB_SELITEMRANGEEX LB_RESETCONTENT LB_SETSEL LB_SETCURSEL LB_GETSEL "
    "LB_GETCURSEL LB_GETTEXT LB_GETTEXTLEN LB_GETCOUNT LB_SELECTSTRING LB_DIR LB_GETTOPINDEX LB_FINDSTRING "
    "LB_GETSELCOUNT LB_GETSELITEMS LB_SETTABSTOPS LB_GETHORIZONTALEXTENT LB_SETHORIZONTALEXTENT LB_SETCOLUMNWIDTH "
    "LB_ADDFILE LB_SETTOPINDEX LB_GETITEMRECT LB_GETITEMDATA LB_SETITEMDATA LB_SELITEMRANGE LB_SETANCHORINDEX "
    "LB_GETANCHORINDEX LB_SETCARETINDEX LB_GETCARETINDEX LB_SETITEMHEIGHT LB_GETITEMHEIGHT LB_FINDSTRINGEXACT "
    "LB_SETLOCALE LB_GETLOCALE LB_SETCOUNT LB_INITSTORAGE LB_ITEMFROMPOINT LB_MSGMAX CBN_ERRSPACE CBN_SELCHANGE "
    "CBN_DBLCLK CBN_SETFOCUS CBN_KILLFOCUS CBN_EDITCHANGE CBN_EDITUPDATE CBN_DROPDOWN CBN_CLOSEUP CBN_SELENDOK "
    "CBN_SELENDCANCEL CB_GETEDITSEL CB_LIMITTEXT CB_SETEDITSEL CB_ADDSTRING CB_DELETESTRING CB_DIR CB_GETCOUNT "
    "CB_GETCURSEL CB_GETLBTEXT CB_GETLBTEXTLEN CB_INSERTSTRING CB_RESETCONTENT CB_FINDSTRING CB_SELECTSTRING "
    "CB_SETCURSEL CB_SHOWDROPDOWN CB_GETITEMDATA CB_SETITEMDATA CB_GETDROPPEDCONTROLRECT CB_SETITEMHEIGHT "
    "CB_GETITEMHEIGHT CB_SETEXTENDEDUI CB_GETEXTENDEDUI CB_GETDROPPEDSTATE CB_FINDSTRINGEXACT CB_SETLOCALE "
    "CB_GETLOCALE CB_GETTOPINDEX CB_SETTOPINDEX CB_GETHORIZONTALEXTENT CB_SETHORIZONTALEXTENT CB_GETDROPPEDWIDTH "
    "CB_SETDROPPEDWIDTH CB_INITSTORAGE CB_MSGMAX EN_SETFOCUS EN_KILLFOCUS EN_CHANGE EN_UPDATE EN_ERRSPACE "
    "EN_MAXTEXT EN_HSCROLL EN_VSCROLL EM_GETSEL EM_SETSEL EM_GETRECT EM_SETRECT EM_SETRECTNP EM_SCROLL "
    "EM_LINESCROLL EM_SCROLLCARET EM_GETMODIFY EM_SETMODIFY EM_GETLINECOUNT EM_LINEINDEX EM_SETHANDLE "
    "EM_GETHANDLE EM_GETTHUMB EM_LINELENGTH EM_REPLACESEL EM_GETLINE EM_LIMITTEXT EM_CANUNDO EM_UNDO EM_FMTLINES "
    "EM_LINEFROMCHAR EM_SETTABSTOPS EM_SETPASSWORDCHAR EM_EMPTYUNDOBUFFER EM_GETFIRSTVISIBLELINE EM_SETREADONLY "
    "EM_SETWORDBREAKPROC EM_GETWORDBREAKPROC EM_GETPASSWORDCHAR EM_SETMARGINS EM_GETMARGINS EM_SETLIMITTEXT "
    "EM_GETLIMITTEXT EM_POSFROMCHAR EM_CHARFROMPOS EM_SETIMESTATUS EM_GETIMESTATUS SBM_SETPOS SBM_GETPOS "
    "SBM_SETRANGE SBM_SETRANGEREDRAW SBM_GETRANGE SBM_ENABLE_ARROWS SBM_SETSCROLLINFO SBM_GETSCROLLINFO "
    "DM_GETDEFID DM_SETDEFID DM_REPOSITION PSM_PAGEINFO PSM_SHEETINFO ";
// clang-format on

std::vector<std::string> Words(const std::string& text) {
  // Extraction skips runs of blanks, so the space that ends each piece of a joined literal, the
  // last one included, gives no empty word.
  std::istringstream in(text);
  std::vector<std::string> out;
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

struct TFieldRow {
  // Type is the registered type name as text; it goes unchanged into the expected registration
  // line.
  std::string Name, Type;
  int Offset;
};
// One record as the tests expect it, the same shape whichever table it came from.
struct TRecordRow {
  std::string Name;
  int Size;
  std::vector<TFieldRow> Fields;
  std::string Uncovered;
};

// "Keys Integer 4, XPos Smallint 8" as rows.
std::vector<TFieldRow> FieldRows(const std::string& text) {
  std::vector<TFieldRow> out;
  // Without this test the word "none" would be read as a field of that name.
  if (text == "none") return out;
  std::istringstream in(text);
  for (std::string item; std::getline(in, item, ',');) {
    // Each item is parsed by a stream of its own, which also skips the blank after the comma: "
    // XPos Smallint 8" gives XPos, Smallint and 8.
    std::istringstream f(item);
    TFieldRow r;
    f >> r.Name >> r.Type >> r.Offset;
    out.push_back(r);
  }
  return out;
}

// Every record of both tables, sorted as registered (case-insensitive).
std::vector<TRecordRow> AllRecords() {
  std::vector<TRecordRow> out;
  for (const TFramed& t : kFramed) {
    // Msg first, the listed fields next, Result last: this is the order in which the fields must
    // be registered, not only a sum of parts.
    std::vector<TFieldRow> fields{{"Msg", "Cardinal", 0}};
    for (const TFieldRow& f : FieldRows(t.Fields)) fields.push_back(f);
    fields.push_back({"Result", "Integer", 12});
    for (const std::string& name : Words(t.Records)) out.push_back({name, 16, fields, t.Uncovered});
  }
  // These rows are taken as written, with their own size and with no Msg or Result added.
  for (const TOwnLayout& t : kOwnLayouts)
    for (const std::string& name : Words(t.Records)) out.push_back({name, t.Size, FieldRows(t.Fields), t.Uncovered});
  // Comparing the names in upper case decides some neighbours: TWMHelp comes before TWMHScroll,
  // because E precedes S, while a plain comparison would put the capital S before the small e.
  auto upper = [](std::string s) {
    // The parameter is unsigned char because toupper is undefined for negative values other than
    // EOF.
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::toupper(c)); });
    return s;
  };
  std::sort(out.begin(), out.end(),
            [&](const TRecordRow& a, const TRecordRow& b) { return upper(a.Name) < upper(b.Name); });
  return out;
}

// "4-7, 10-11" from the bytes no field covers; "none" when every byte is.
std::string UncoveredBytes(const TRecordTypeInfo& t) {
  // One flag for each byte of the record. Fields that share bytes just set the same flags again,
  // so overlaps need no care.
  std::vector<bool> covered(t.Size, false);
  for (const TRecordField& f : t.Fields) {
    // The width comes from the type name: four bytes, one byte, or two for whatever is not named
    // here, which for the tables means Word, Smallint and WordBool. A field type of another width
    // must be added here, or its bytes are counted wrongly.
    const size_t width = f.TypeName == "Cardinal" || f.TypeName == "Integer" || f.TypeName == "LongBool" ? 4
                         : f.TypeName == "Char" || f.TypeName == "Byte"                                  ? 1
                                                                                                         : 2;
    // The second bound keeps a field that would reach past the record's end from writing outside
    // the vector.
    for (size_t i = f.Offset; i < f.Offset + width && i < t.Size; ++i) covered[i] = true;
  }
  std::string out;
  for (size_t i = 0; i < t.Size; ++i) {
    // Only the first byte of an uncovered run gets past this line. For TWMParentNotify byte 4
    // follows a covered byte and starts a run; byte 5 follows an uncovered one and is skipped, as
    // the run from 4 already includes it.
    if (covered[i] || (i > 0 && !covered[i - 1])) continue;
    size_t j = i;
    while (j + 1 < t.Size && !covered[j + 1]) ++j;
    // Both ends are inclusive, so a single byte at 5 would read "5-5".
    out += (out.empty() ? "" : ", ") + std::to_string(i) + "-" + std::to_string(j);
  }
  return out.empty() ? "none" : out;
}

// Names an earlier unit took: their registrations here were refused.
bool TakenEarlier(const std::string& name) {
  // A name that no unit registered gives false, not true. It therefore stays in the expected
  // lists, and a constant that was never registered still fails the tests.
  const TRegisteredConstInfo* c = FindRegisteredConst(name);
  return c && std::string(c->Unit) != kUnit;
}

std::string ConstantLine(const char* name, Integer value) {
  // The narrowest type that holds the value: -2 gives ShortInt, 199 Byte and 1024 Word. This is
  // right only from -128 to 65535; a constant outside that range needs another branch.
  const char* type = value < 0 ? "16 ShortInt" : value <= 0xFF ? "17 Byte" : "18 Word";
  // The text must match the form in which RegistrationsDiffer puts a registration, down to the two
  // blanks before the brace.
  return "const " + std::string(name) + " = " + std::to_string(value) + "  {VarType " + type + "} unit " + kUnit;
}

class MessagesImportsTest : public RtlImportsTest {};

// Builds the whole list of registrations expected from the tables and compares it with the unit's
// real one. Each record counts twice, once as a record type and once as the function of the same
// name that creates it.
TEST_F(MessagesImportsTest, TheUnitRegistersWhatItsTablesList) {
  std::vector<std::string> want;
  for (const TRecordRow& r : AllRecords()) {
    std::string line = "record " + r.Name + " (" + std::to_string(r.Size) + " bytes)";
    for (const TFieldRow& f : r.Fields) line += " " + f.Name + ": " + f.Type + ";";
    want.push_back(line + " unit " + kUnit);
    // The creator takes no parameters and returns an IDispatch, which is how a script gets a
    // record by writing only its name.
    want.push_back("routine function " + r.Name + ": IDispatch  {kind 0 register} unit " + kUnit);
  }
  // The values come from the unit's own table, so this checks that the table is registered
  // faithfully. Some of the values themselves are checked against literals in
  // ConstantsHaveTheirValuesAndNarrowestTypes.
  for (const terrova::TMessageConstant& c : terrova::MessageConstants())
    if (!TakenEarlier(c.Name)) want.push_back(ConstantLine(c.Name, c.Value));
  size_t lost = 0;  // to the Windows extras unit, which starts first
  // Each name taken earlier adds one. Only these three are expected to be taken: if another unit
  // took a fourth, it would be missing from the list but not counted here, and the size check
  // would fail.
  for (const char* name : {"EM_UNDO", "EM_CANUNDO", "EM_LINEINDEX"}) lost += TakenEarlier(name);
  // Two lines for each of 179 records and one for each of 405 constants make 763, or 760 when all
  // three names are taken. A record or constant added to the tables changes these numbers, and the
  // record count also stands in NewRecordsAreZeroAndIndependent.
  EXPECT_EQ(want.size(), 2 * 179u + 405u - lost);
  EXPECT_EQ(bt::RegistrationsDiffer(kUnit, want), "");
}

// The records in the tables' order with the tables' offsets and uncovered
// bytes; the constants in the families' order.
TEST_F(MessagesImportsTest, RecordsAndConstantsComeInOrderWithTheirOffsets) {
  std::vector<std::string> order;
  for (const TRecordTypeInfo* t : GetRegisteredRecords())
    if (std::string(t->Unit) == kUnit) order.push_back(t->Name);
  const std::vector<TRecordRow> rows = AllRecords();
  // An ASSERT, because the loop below indexes both lists by the same position.
  ASSERT_EQ(order.size(), rows.size());
  for (size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(rows[i].Name);
    EXPECT_EQ(order[i], rows[i].Name);
    // The list above gave only the order; the layout is read through the lookup by name, so that
    // path is tested too.
    const TRecordTypeInfo* t = FindRecordType(rows[i].Name);
    ASSERT_NE(t, nullptr);
    // Must stop the test on a mismatch, as the next loop uses one index for both field lists.
    ASSERT_EQ(t->Fields.size(), rows[i].Fields.size());
    for (size_t k = 0; k < t->Fields.size(); ++k)
      EXPECT_EQ(int(t->Fields[k].Offset), rows[i].Fields[k].Offset) << t->Fields[k].Name;
    // The gaps are worked out from the registered fields and compared with the handwritten text.
    // An error in a field's width can show here even when all the offsets agree.
    EXPECT_EQ(UncoveredBytes(*t), rows[i].Uncovered);
  }
  std::vector<std::string> names;
  for (const TRegisteredConstInfo* c : GetRegisteredConsts())
    if (std::string(c->Unit) == kUnit) names.push_back(c->Name);
  // Names that another unit holds are dropped from the expected list, as they were from the names
  // collected above; the rest must keep their order.
  std::vector<std::string> expected;
  for (const std::string& n : Words(kConstantNames))
    if (!TakenEarlier(n)) expected.push_back(n);
  EXPECT_EQ(names, expected);
  // The unit's table is compared in full, with nothing dropped, because it holds a name even when
  // its registration was refused. So the order of all the constants is checked whichever unit
  // starts first.
  std::vector<std::string> table;
  for (const terrova::TMessageConstant& c : terrova::MessageConstants()) table.push_back(c.Name);
  EXPECT_EQ(table, Words(kConstantNames));
}

// Every record starts as zeros, in its fields and in the bytes no field
// covers; each creator call gives a record of its own.
TEST_F(MessagesImportsTest, NewRecordsAreZeroAndIndependent) {
  // One script for all the records. Each adds two kept values: the sum of its fields, which reads
  // every field once, and the record itself, whose raw bytes are checked below.
  AnsiString script;
  for (const TRecordRow& r : AllRecords()) {
    script += "r := " + r.Name + "; Keep(0";
    for (const TFieldRow& f : r.Fields) script += " + r." + f.Name;
    script += "); Keep(r);\r\n";
  }
  // Two records from the same creator: writing to one must not show in the other, as it would if
  // they shared storage.
  script += "a := TWMKey; b := TWMKey; a.CharCode := 7; Keep(a.CharCode); Keep(b.CharCode);";
  ASSERT_EQ(RunScenario(script, "r, a, b"), "");
  // Must hold before the indexing below: 358 values from the records and the two CharCodes at the
  // end.
  ASSERT_EQ(gKept.size(), 2 * 179u + 2);
  // Steps by two: the even index holds a record's sum, the odd one after it the record.
  for (size_t i = 0; i < 2 * 179u; i += 2) {
    EXPECT_EQ(VarToStr(gKept[i]), "0");
    IDispatch* d = nullptr;
    ASSERT_TRUE(VarToDispatch(gKept[i + 1], d));
    auto* w = dynamic_cast<TZJRecordWrapper*>(d);
    ASSERT_NE(w, nullptr);
    const Byte* data = static_cast<const Byte*>(w->GetRecordData());
    // All the bytes up to Size are looked at. The sum could not show a stray value in a gap, nor
    // values that cancel each other out.
    EXPECT_TRUE(std::all_of(data, data + w->RecordType()->Size, [](Byte b) { return b == 0; }))
        << w->RecordType()->Name;
  }
  EXPECT_EQ(VarToStr(gKept[2 * 179]), "7");
  EXPECT_EQ(VarToStr(gKept[2 * 179 + 1]), "0");
}

// The bytes of the record a script kept, as hex.
std::string HexOf(const Variant& v) {
  IDispatch* d = nullptr;
  // A text instead of a failed assertion, so that the caller's comparison fails and shows the
  // reason.
  if (!VarToDispatch(v, d) || !d) return "no record";
  auto* w = dynamic_cast<TZJRecordWrapper*>(d);
  if (!w) return "no record";
  const Byte* data = static_cast<const Byte*>(w->GetRecordData());
  std::string out;
  // Two digits and the terminating zero.
  char hex[3];
  // Bytes come in memory order, lowest address first, so numbers appear little-endian: 131073,
  // which is 00020001 in hex, reads "01000200".
  for (size_t i = 0; i < w->RecordType()->Size; ++i) {
    std::snprintf(hex, sizeof hex, "%02x", data[i]);
    out += hex;
  }
  return out;
}

// The kept values as texts, a record as "record".
std::vector<AnsiString> Texts() {
  std::vector<AnsiString> out;
  // A record keeps its place in the list, so an index into the texts is also the index into gKept
  // that HexOf needs.
  for (const Variant& v : gKept) out.push_back(v.VType() == varDispatch ? AnsiString("record") : VarToStr(v));
  return out;
}

// Fields of every kind: widths cut on writing, signs as the kinds read them,
// the stored number of the Boolean kinds, and fields that share bytes.
TEST_F(MessagesImportsTest, FieldsOfEachKindReadAndWriteTheirBytes) {
  // Every Keep adds one value, and the checks below find them by position; a Keep added in the
  // middle shifts all the later indexes.
  ASSERT_EQ(RunScenario(
                "m := TMessage; m.WParam := 131073; Keep(m.WParamLo); Keep(m.WParamHi);\r\n"
                "m.ResultHi := 1; Keep(m.Result); m.Msg := -1; Keep(m.Msg); m.LParam := -2; Keep(m.LParamHi);\r\n"
                "Keep(m);\r\n"
                "s := TWMSysCommand; s.XPos := -1; Keep(s.Key); Keep(s.YPos);\r\n"
                "p := TWMParentNotify; p.Value2 := 196612; Keep(p.XPos); Keep(p.YPos);\r\n"
                "p.ChildID := 9; Keep(p.Value); Keep(p.Value1); Keep(p);\r\n"
                "d := TWMDDE_Ack; d.App := 5; d.Topic := 6; Keep(d.PackedVal);\r\n"
                "k := TWMKey; k.CharCode := 70000; Keep(k.CharCode); k.Msg := WM_KEYDOWN; Keep(k.Msg);\r\n"
                "h := TWMHScroll; h.Pos := 40000; Keep(h.Pos); h.ScrollCode := -3; Keep(h.ScrollCode);\r\n"
                "a := TWMActivate; a.Minimized := 65535; Keep(a.Minimized); a.Minimized := True; Keep(a.Minimized);\r\n"
                "e := TWMEnable; e.Enabled := True; Keep(e.Enabled); e.Enabled := 7; Keep(e.Enabled);\r\n"
                "c := TWMMenuChar; c.User := 321; Keep(c.User); c.Unused := -1; Keep(c.Unused);\r\n"
                "Keep(c.MenuFlag); Keep(c);\r\n"
                "f := TWMPrint; f.Flags := -2147483648; Keep(f.Flags);\r\n"
                "x := TWMSystemError; x.ErrSpec := 258; x.Unused := -1; x.Result := 16909060; Keep(x);",
                "m, s, p, d, k, h, a, e, c, f, x"),
            "");
  const std::vector<AnsiString> texts = Texts();
  ASSERT_EQ(texts.size(), 28u);
  // 131073 is 2 * 65536 + 1, so its low word is 1 and its high word 2. ResultHi of 1 makes Result
  // 65536. Msg reads back as -1 although its type is Cardinal, and LParam of -2 has 65535 in its
  // high word.
  EXPECT_EQ(std::vector<AnsiString>(texts.begin(), texts.begin() + 5),
            (std::vector<AnsiString>{"1", "2", "65536", "-1", "65535"}));
  // The four groups of eight digits are Msg, WParam, LParam and Result, each lowest byte first.
  EXPECT_EQ(HexOf(gKept[5]), "ffffffff01000200feffffff00000100");
  // Key and XPos share bytes 8-9: -1 written as a Smallint reads as 65535 through the Word. 196612
  // is 3 * 65536 + 4, so XPos is 4 and YPos 3. Value and Value1 lie where ChildID does and read
  // its 9.
  EXPECT_EQ(std::vector<AnsiString>(texts.begin() + 6, texts.begin() + 12),
            (std::vector<AnsiString>{"65535", "0", "4", "3", "9", "9"}));
  EXPECT_EQ(HexOf(gKept[12]), "00000000000009000400030000000000");
  // 6 * 65536 + 5 is 393221. 70000 is cut to 16 bits, leaving 4464, and 40000 in a Smallint
  // becomes -25536. Minimized reads 65535 as -1 but True as 1, and Enabled keeps a 7 as it is. 321
  // cut to one byte is 65.
  EXPECT_EQ(std::vector<AnsiString>(texts.begin() + 13, texts.begin() + 25),
            (std::vector<AnsiString>{"393221", "4464", "256", "-25536", "-3", "-1", "1", "1", "7", "65", "255", "0"}));
  // User is byte 4 and Unused byte 5; writing -1 to Unused changes only its own byte, which is why
  // MenuFlag at 6 still reads 0.
  EXPECT_EQ(HexOf(gKept[25]), "0000000041ff00000000000000000000");
  // Flags is a Cardinal, yet a value with the top bit set reads back negative, as Msg did.
  EXPECT_EQ(texts[26], "-2147483648");
  // 28 digits for 14 bytes: Unused starts at 6 and Result at 10, directly after one another. 258
  // is 0102 in hex and 16909060 is 01020304, both stored lowest byte first.
  EXPECT_EQ(HexOf(gKept[27]), "000000000201ffffffff04030201");
}

TEST_F(MessagesImportsTest, ConstantsHaveTheirValuesAndNarrowestTypes) {
  // The list holds names that share a value, negative values, and the three edit messages another
  // unit may have registered, whose values must be the same either way. One is written in small
  // letters, as script names ignore case.
  ASSERT_EQ(RunScenario(
                "Keep(WM_SETTINGCHANGE); Keep(WM_WININICHANGE); Keep(LBN_ERRSPACE); Keep(CBN_ERRSPACE);\r\n"
                "Keep(WM_MOUSELAST); Keep(WM_MOUSEWHEEL); Keep(LB_MSGMAX); Keep(CB_MSGMAX); Keep(EM_UNDO);\r\n"
                "Keep(WM_NULL); Keep(WM_USER); Keep(WM_APP); Keep(DM_GETDEFID); Keep(EN_UPDATE); Keep(BN_CLICKED);\r\n"
                "Keep(em_canundo); Keep(EM_LINEINDEX);"),
            "");
  EXPECT_EQ(Texts(), (std::vector<AnsiString>{"26", "26", "-2", "-1", "522", "522", "432", "354", "199", "0", "1024",
                                              "32768", "1024", "1024", "0", "198", "187"}));
  ASSERT_EQ(gKept.size(), 17u);
  // A missing name gives varEmpty, so the comparison fails with a message instead of following a
  // null pointer.
  auto registeredType = [](const char* name) {
    const TRegisteredConstInfo* c = FindRegisteredConst(name);
    return c ? VarType(c->Value) : TVarType(varEmpty);
  };
  // The four cases of the choice by value: 0 fits a Byte, 1024 needs a Word, 32768 is still a Word
  // and not a wider type, and -1 is a ShortInt.
  EXPECT_EQ(registeredType("WM_NULL"), varByte);
  EXPECT_EQ(registeredType("WM_USER"), varWord);
  EXPECT_EQ(registeredType("WM_APP"), varWord);
  EXPECT_EQ(registeredType("CBN_ERRSPACE"), varShortInt);
  // EM_UNDO is one constant, whichever unit registered it.
  size_t undo = 0;
  // Counts over all units, ignoring case, so a second registration under another unit or spelling
  // would show.
  for (const TRegisteredConstInfo* c : GetRegisteredConsts()) undo += SameText(c->Name, "EM_UNDO");
  EXPECT_EQ(undo, 1u);
}

// A name the record does not have, and values that do not convert to an
// integer, are script errors; nothing is written.
TEST_F(MessagesImportsTest, UnknownFieldsAndBadValuesAreScriptErrors) {
  // TWMMoving and the two UI state records have no Result at all. 1e12 is past the range of a
  // 32-bit Integer and is an error, unlike 70000 into a Word, which is an integer and is merely
  // cut. The last statement passes an argument to a creator that takes none.
  for (const char* statement :
       {"r := TWMMoving; r.Result := 1;", "r := TWMUIState; Keep(r.Result);", "r := TWMChangeUIState; Keep(r.Foo);",
        "r := TWMKey; r.CharCode := 'x';", "r := TWMKey; r.KeyData := 1e12;", "r := TWMKey(1);"}) {
    SCOPED_TRACE(statement);
    EXPECT_NE(RunScenario(statement, "r"), "");
  }
  // The loop's scripts also call Keep, so the list is emptied before the count below.
  gKept.clear();
  // The record is kept before the failing assignment, so it can still be examined after the script
  // has stopped with an error.
  EXPECT_NE(RunScenario("r := TWMKey; Keep(r); r.CharCode := 'x';", "r"), "");
  ASSERT_EQ(gKept.size(), 1u);
  EXPECT_EQ(HexOf(gKept[0]), "00000000000000000000000000000000");
}

// A host routine that takes a message record finds the script's fields at the
// record's data and answers in its Result, which the script then reads: as a
// control's message handler is handed a message.
TEST_F(MessagesImportsTest, RecordsPassToHostRoutinesThatTakeMessages) {
  bind::Unit u("MessagesTests");
  u.routine("HandleMessage", [](Variant message) {
    IDispatch* d = nullptr;
    // An argument that is no object is ignored, while an object that is no record raises below.
    if (!VarToDispatch(message.Deref(), d) || !d) return;
    auto* w = dynamic_cast<IZJRecordWrapper*>(d);
    if (!w) throw EIntfCastError("Interface not supported");
    // Points at the record's own bytes, not at a copy; that is what lets the script read the
    // Result written here.
    Byte* data = static_cast<Byte*>(w->GetRecordData());
    Cardinal msg, wParam;
    std::memcpy(&msg, data, 4);
    // Takes all four bytes from 4, so in a TWMKeyDown it spans CharCode and the Unused word after
    // it. Unused is still zero, which leaves just the key.
    std::memcpy(&wParam, data + 4, 4);
    const Integer result = msg == 0x0100 ? Integer(wParam) * 2 : -1;  // WM_KEYDOWN: twice the key
    // Result lies at 12 in both record types used below. The routine must not be given the shorter
    // records, where a write at 12 would run past the end.
    std::memcpy(data + 12, &result, 4);
  });
  ASSERT_EQ(RunScenario("k := TWMKeyDown; k.Msg := WM_KEYDOWN; k.CharCode := 33; HandleMessage(k);\r\n"
                        "Keep(k.Result); Keep(k.CharCode);\r\n"
                        "m := TMessage; m.Msg := WM_PAINT; HandleMessage(m); Keep(m.Result); Keep(m.ResultHi);",
                        "k, m"),
            "");
  // The key 33 comes back doubled and CharCode is untouched. WM_PAINT takes the other branch: -1
  // fills all of Result, so its high word reads 65535.
  EXPECT_EQ(Texts(), (std::vector<AnsiString>{"66", "33", "-1", "65535"}));
}

// The fields travel to the Windows extras' SendMessage as its arguments, and
// its answer into Result (no window has the handle 0: the answer is 0).
TEST_F(MessagesImportsTest, FieldsCarryAMessageToSendMessage) {
  // SendMessage comes from another unit, so the test is skipped when no unit has registered it.
  if (!FindRegisteredMethod(nullptr, "SendMessage")) GTEST_SKIP() << "no unit registers SendMessage";
  // Result is set to 5 first, so that the 0 read afterwards can only be the answer and not the
  // zero a new record starts with.
  ASSERT_EQ(RunScenario("m := TMessage; m.Msg := WM_SETTEXT; m.WParam := 1; m.Result := 5;\r\n"
                        "m.Result := SendMessage(0, m.Msg, m.WParam, m.LParam); Keep(m.Result); Keep(m.Msg);",
                        "m"),
            "");
  EXPECT_EQ(Texts(), (std::vector<AnsiString>{"0", "12"}));
}

}  // namespace
