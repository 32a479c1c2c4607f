// The message records: each record's fields with their types and byte offsets.
#include <iterator>

#include "Messages.h"

namespace terrova {
namespace {

// clang-format off
// Layouts, each shared by the records that name it below. Most records are
// framed by Msg (bytes 0-3) and Result (12-15); the fields between are views
// of the two parameters.
constexpr TMessageField kPlain[] = {{"Msg", mfCardinal, 0}, {"Result", mfInteger, 12}};
// The first parameter has no view in this layout. A value in bytes 4-7 can still be reached by
// reading the same bytes through kMessage, whose WParam lies there.
constexpr TMessageField kUnusedLParam[] = {{"Msg", mfCardinal, 0}, {"Unused", mfInteger, 8}, {"Result", mfInteger, 12}};
// The mirror of kUnusedLParam: here the second parameter, bytes 8-11, is the one without a view,
// and Unused lies over the first.
constexpr TMessageField kUnusedWParam[] = {{"Msg", mfCardinal, 0}, {"Unused", mfInteger, 4}, {"Result", mfInteger, 12}};
// The second parameter is split into two signed halves, so a point left of or above the origin
// reads negative. For LParam 0x0014FFF6 the bytes at 8 are F6 FF 14 00: XPos reads 0xFFF6 as -10
// and YPos reads 0x0014 as 20.
constexpr TMessageField kMouse[] = {{"Msg", mfCardinal, 0}, {"Keys", mfInteger, 4}, {"XPos", mfSmallint, 8}, {"YPos", mfSmallint, 10}, {"Result", mfInteger, 12}};
// The same offsets and types as kMouse under other names. Scripts see the names, so the two
// layouts cannot be merged.
constexpr TMessageField kNCMouse[] = {{"Msg", mfCardinal, 0}, {"HitTest", mfInteger, 4}, {"XCursor", mfSmallint, 8}, {"YCursor", mfSmallint, 10}, {"Result", mfInteger, 12}};
// CharCode covers the low half of the first parameter. Storing it leaves bytes 6-7 as they were,
// so a caller that wants a whole parameter of 65 must clear Unused as well.
constexpr TMessageField kKey[] = {{"Msg", mfCardinal, 0}, {"CharCode", mfWord, 4}, {"Unused", mfWord, 6}, {"KeyData", mfInteger, 8}, {"Result", mfInteger, 12}};
// Bytes 8-11 are offered as one number here. kWMDDE_Ack shows the same four bytes both whole and
// as two words.
constexpr TMessageField kDDEPacked[] = {{"Msg", mfCardinal, 0}, {"PackedVal", mfInteger, 8}, {"Result", mfInteger, 12}};
// Pos is signed and 16 bits wide, so it spans -32768 to 32767: a stored 40000 (0x9C40) reads back
// as -25536.
constexpr TMessageField kScroll[] = {{"Msg", mfCardinal, 0}, {"ScrollCode", mfSmallint, 4}, {"Pos", mfSmallint, 6}, {"Result", mfInteger, 12}};
constexpr TMessageField kStyle[] = {{"Msg", mfCardinal, 0}, {"StyleType", mfInteger, 4}, {"Result", mfInteger, 12}};
// CaretPos is a Word, not a Smallint, so 0xFFFF reads as 65535 and not as -1.
constexpr TMessageField kToItem[] = {{"Msg", mfCardinal, 0}, {"Key", mfWord, 4}, {"CaretPos", mfWord, 6}, {"Result", mfInteger, 12}};
constexpr TMessageField kDDEFormatItem[] = {{"Msg", mfCardinal, 0}, {"Format", mfWord, 8}, {"Item", mfWord, 10}, {"Result", mfInteger, 12}};
// A LongBool fills the whole parameter and is read back as the number stored, 1 as 1 and -1 as -1.
// Test it against zero, not against one particular true value.
constexpr TMessageField kMenuLoop[] = {{"Msg", mfCardinal, 0}, {"IsTrackPopupMenu", mfLongBool, 4}, {"Unused", mfInteger, 8}, {"Result", mfInteger, 12}};
// The coordinates lie as in kMouse, but the first parameter is named Unused, so a record of this
// layout has no Keys field.
constexpr TMessageField kPosition[] = {{"Msg", mfCardinal, 0}, {"Unused", mfInteger, 4}, {"XPos", mfSmallint, 8}, {"YPos", mfSmallint, 10}, {"Result", mfInteger, 12}};
// Flags is unsigned to the script but passes through ReadMessageField as an Integer: with the top
// bit alone set, 0x80000000, the result is -2147483648. Convert it back to Cardinal before
// comparing sizes.
constexpr TMessageField kPrint[] = {{"Msg", mfCardinal, 0}, {"Flags", mfCardinal, 8}, {"Result", mfInteger, 12}};
// WheelDelta takes all 32 bits of the first parameter here. In kWMMouseWheel it is the upper 16
// bits, with Keys below it, so the two layouts are not interchangeable.
constexpr TMessageField kMSHMouseWheel[] = {{"Msg", mfCardinal, 0}, {"WheelDelta", mfInteger, 4}, {"XPos", mfSmallint, 8}, {"YPos", mfSmallint, 10}, {"Result", mfInteger, 12}};
// Minimized is a two-byte boolean in the upper half of the first parameter. It is sign-extended,
// so a stored 0xFFFF reads as -1 and a stored 1 as 1.
constexpr TMessageField kWMActivate[] = {{"Msg", mfCardinal, 0}, {"Active", mfWord, 4}, {"Minimized", mfWordBool, 6}, {"Result", mfInteger, 12}};
constexpr TMessageField kWMActivateApp[] = {{"Msg", mfCardinal, 0}, {"Active", mfLongBool, 4}, {"ThreadId", mfInteger, 8}, {"Result", mfInteger, 12}};
constexpr TMessageField kWMAskCBFormatName[] = {{"Msg", mfCardinal, 0}, {"NameLen", mfWord, 4}, {"Unused", mfWord, 6}, {"Result", mfInteger, 12}};
// The first parameter holds two independent words: 0x00010064 gives ItemID 100 (0x0064) and
// NotifyCode 1.
constexpr TMessageField kWMCommand[] = {{"Msg", mfCardinal, 0}, {"ItemID", mfWord, 4}, {"NotifyCode", mfWord, 6}, {"Result", mfInteger, 12}};
constexpr TMessageField kWMCompacting[] = {{"Msg", mfCardinal, 0}, {"CompactRatio", mfInteger, 4}, {"Unused", mfInteger, 8}, {"Result", mfInteger, 12}};
constexpr TMessageField kWMContextMenu[] = {{"Msg", mfCardinal, 0}, {"XPos", mfSmallint, 8}, {"YPos", mfSmallint, 10}, {"Result", mfInteger, 12}};
constexpr TMessageField kWMDDE_Execute[] = {{"Msg", mfCardinal, 0}, {"Commands", mfCardinal, 8}, {"Result", mfInteger, 12}};
constexpr TMessageField kWMDDE_Initiate[] = {{"Msg", mfCardinal, 0}, {"App", mfWord, 8}, {"Topic", mfWord, 10}, {"Result", mfInteger, 12}};
// Width and Height are unsigned halves of the second parameter: 0x04380780 gives Width 0x0780,
// which is 1920, and Height 0x0438, which is 1080.
constexpr TMessageField kWMDisplayChange[] = {{"Msg", mfCardinal, 0}, {"BitsPerPixel", mfInteger, 4}, {"Width", mfWord, 8}, {"Height", mfWord, 10}, {"Result", mfInteger, 12}};
constexpr TMessageField kWMDropFiles[] = {{"Msg", mfCardinal, 0}, {"Drop", mfCardinal, 4}, {"Unused", mfInteger, 8}, {"Result", mfInteger, 12}};
constexpr TMessageField kWMEnable[] = {{"Msg", mfCardinal, 0}, {"Enabled", mfLongBool, 4}, {"Unused", mfInteger, 8}, {"Result", mfInteger, 12}};
constexpr TMessageField kWMEndSession[] = {{"Msg", mfCardinal, 0}, {"EndSession", mfLongBool, 4}, {"Unused", mfInteger, 8}, {"Result", mfInteger, 12}};
constexpr TMessageField kWMEnterIdle[] = {{"Msg", mfCardinal, 0}, {"Source", mfInteger, 4}, {"Result", mfInteger, 12}};
constexpr TMessageField kWMGetIcon[] = {{"Msg", mfCardinal, 0}, {"BigIcon", mfLongBool, 4}, {"Unused", mfInteger, 8}, {"Result", mfInteger, 12}};
constexpr TMessageField kWMGetText[] = {{"Msg", mfCardinal, 0}, {"TextMax", mfInteger, 4}, {"Result", mfInteger, 12}};
constexpr TMessageField kWMHotKey[] = {{"Msg", mfCardinal, 0}, {"HotKey", mfInteger, 4}, {"Unused", mfInteger, 8}, {"Result", mfInteger, 12}};
constexpr TMessageField kWMHScrollClipboard[] = {{"Msg", mfCardinal, 0}, {"ScrollCode", mfWord, 8}, {"Pos", mfWord, 10}, {"Result", mfInteger, 12}};
constexpr TMessageField kWMInitDialog[] = {{"Msg", mfCardinal, 0}, {"InitParam", mfInteger, 8}, {"Result", mfInteger, 12}};
// Both halves of the second parameter are sign-extended on reading, Pos as a Smallint and
// SystemMenu as a WordBool. The first parameter has no view.
constexpr TMessageField kWMInitMenuPopup[] = {{"Msg", mfCardinal, 0}, {"Pos", mfSmallint, 8}, {"SystemMenu", mfWordBool, 10}, {"Result", mfInteger, 12}};
constexpr TMessageField kWMMDICascade[] = {{"Msg", mfCardinal, 0}, {"Cascade", mfInteger, 4}, {"Unused", mfInteger, 8}, {"Result", mfInteger, 12}};
constexpr TMessageField kWMMDINext[] = {{"Msg", mfCardinal, 0}, {"Next", mfInteger, 8}, {"Result", mfInteger, 12}};
constexpr TMessageField kWMMDITile[] = {{"Msg", mfCardinal, 0}, {"Tile", mfInteger, 4}, {"Unused", mfInteger, 8}, {"Result", mfInteger, 12}};
// The first parameter is cut into a byte, a byte and a word, the one layout with single-byte
// fields. For 0x00100041, User reads 65 (0x41), Unused reads 0 and MenuFlag reads 16 (0x0010).
constexpr TMessageField kWMMenuChar[] = {{"Msg", mfCardinal, 0}, {"User", mfChar, 4}, {"Unused", mfByte, 5}, {"MenuFlag", mfWord, 6}, {"Result", mfInteger, 12}};
constexpr TMessageField kWMMenuSelect[] = {{"Msg", mfCardinal, 0}, {"IDItem", mfWord, 4}, {"MenuFlag", mfWord, 6}, {"Result", mfInteger, 12}};
constexpr TMessageField kWMMouseActivate[] = {{"Msg", mfCardinal, 0}, {"HitTestCode", mfWord, 8}, {"MouseMsg", mfWord, 10}, {"Result", mfInteger, 12}};
// WheelDelta must be signed, for turning the wheel the other way gives a negative value. A first
// parameter of 0xFF880008 is stored as 08 00 88 FF, so Keys reads 8 and WheelDelta reads 0xFF88 as
// -120.
constexpr TMessageField kWMMouseWheel[] = {{"Msg", mfCardinal, 0}, {"Keys", mfSmallint, 4}, {"WheelDelta", mfSmallint, 6}, {"XPos", mfSmallint, 8}, {"YPos", mfSmallint, 10}, {"Result", mfInteger, 12}};
constexpr TMessageField kWMNCActivate[] = {{"Msg", mfCardinal, 0}, {"Active", mfLongBool, 4}, {"Unused", mfInteger, 8}, {"Result", mfInteger, 12}};
constexpr TMessageField kWMNCCalcSize[] = {{"Msg", mfCardinal, 0}, {"CalcValidRects", mfLongBool, 4}, {"Result", mfInteger, 12}};
// Handle is a WordBool over the low half of the second parameter. A 32-bit value put in that
// parameter shows just its low 16 bits through this field, the rest being in Unused.
constexpr TMessageField kWMNextDlgCtl[] = {{"Msg", mfCardinal, 0}, {"CtlFocus", mfInteger, 4}, {"Handle", mfWordBool, 8}, {"Unused", mfWord, 10}, {"Result", mfInteger, 12}};
constexpr TMessageField kWMNotify[] = {{"Msg", mfCardinal, 0}, {"IDCtrl", mfInteger, 4}, {"Result", mfInteger, 12}};
constexpr TMessageField kWMNotifyFormat[] = {{"Msg", mfCardinal, 0}, {"Command", mfInteger, 8}, {"Result", mfInteger, 12}};
constexpr TMessageField kWMPaintClipboard[] = {{"Msg", mfCardinal, 0}, {"PaintStruct", mfCardinal, 8}, {"Result", mfInteger, 12}};
constexpr TMessageField kWMPower[] = {{"Msg", mfCardinal, 0}, {"PowerEvt", mfInteger, 4}, {"Unused", mfInteger, 8}, {"Result", mfInteger, 12}};
constexpr TMessageField kWMQueryEndSession[] = {{"Msg", mfCardinal, 0}, {"Source", mfInteger, 4}, {"Unused", mfInteger, 8}, {"Result", mfInteger, 12}};
constexpr TMessageField kWMQuit[] = {{"Msg", mfCardinal, 0}, {"ExitCode", mfInteger, 4}, {"Unused", mfInteger, 8}, {"Result", mfInteger, 12}};
constexpr TMessageField kWMRenderFormat[] = {{"Msg", mfCardinal, 0}, {"Format", mfInteger, 4}, {"Unused", mfInteger, 8}, {"Result", mfInteger, 12}};
constexpr TMessageField kWMSetCursor[] = {{"Msg", mfCardinal, 0}, {"HitTest", mfWord, 8}, {"MouseMsg", mfWord, 10}, {"Result", mfInteger, 12}};
constexpr TMessageField kWMSetFont[] = {{"Msg", mfCardinal, 0}, {"Redraw", mfWordBool, 8}, {"Unused", mfWord, 10}, {"Result", mfInteger, 12}};
constexpr TMessageField kWMSetHotKey[] = {{"Msg", mfCardinal, 0}, {"Key", mfInteger, 4}, {"Unused", mfInteger, 8}, {"Result", mfInteger, 12}};
constexpr TMessageField kWMSetIcon[] = {{"Msg", mfCardinal, 0}, {"BigIcon", mfLongBool, 4}, {"Result", mfInteger, 12}};
constexpr TMessageField kWMSetRedraw[] = {{"Msg", mfCardinal, 0}, {"Redraw", mfInteger, 4}, {"Unused", mfInteger, 8}, {"Result", mfInteger, 12}};
constexpr TMessageField kWMSettingChange[] = {{"Msg", mfCardinal, 0}, {"Flag", mfInteger, 4}, {"Result", mfInteger, 12}};
constexpr TMessageField kWMShowWindow[] = {{"Msg", mfCardinal, 0}, {"Show", mfLongBool, 4}, {"Status", mfInteger, 8}, {"Result", mfInteger, 12}};
// Unlike the coordinates of kMouse, Width and Height are unsigned, so a size of 40000 stays 40000
// and does not turn negative.
constexpr TMessageField kWMSize[] = {{"Msg", mfCardinal, 0}, {"SizeType", mfInteger, 4}, {"Width", mfWord, 8}, {"Height", mfWord, 10}, {"Result", mfInteger, 12}};
constexpr TMessageField kWMSizeClipboard[] = {{"Msg", mfCardinal, 0}, {"RC", mfCardinal, 8}, {"Result", mfInteger, 12}};
constexpr TMessageField kWMSpoolerStatus[] = {{"Msg", mfCardinal, 0}, {"JobStatus", mfInteger, 4}, {"JobsLeft", mfWord, 8}, {"Unused", mfWord, 10}, {"Result", mfInteger, 12}};
constexpr TMessageField kWMTimer[] = {{"Msg", mfCardinal, 0}, {"TimerID", mfInteger, 4}, {"Result", mfInteger, 12}};
// The offsets and types are those of kWMHScrollClipboard, but the field names differ. The names
// are what scripts see, so keep them exactly as they are spelled.
constexpr TMessageField kWMVScrollClipboard[] = {{"Msg", mfCardinal, 0}, {"ScollCode", mfWord, 8}, {"ThumbPos", mfWord, 10}, {"Result", mfInteger, 12}};
// The whole parameters come first and their halves after, all over the same bytes, so a store
// through one view changes the other. With WParam 0x00010064, WParamLo is 100 and WParamHi is 1.
// Storing 2 in WParamHi turns WParam into 0x00020064, which is 131172.
constexpr TMessageField kMessage[] = {{"Msg", mfCardinal, 0}, {"WParam", mfInteger, 4}, {"LParam", mfInteger, 8}, {"Result", mfInteger, 12}, {"WParamLo", mfWord, 4}, {"WParamHi", mfWord, 6}, {"LParamLo", mfWord, 8}, {"LParamHi", mfWord, 10}, {"ResultLo", mfWord, 12}, {"ResultHi", mfWord, 14}};
// PackedVal lies over App and Topic, though it is listed after Result. App 5 and Topic 2 make
// PackedVal 0x00020005, which is 131077, and storing PackedVal replaces both words.
constexpr TMessageField kWMDDE_Ack[] = {{"Msg", mfCardinal, 0}, {"App", mfWord, 8}, {"Topic", mfWord, 10}, {"Result", mfInteger, 12}, {"PackedVal", mfInteger, 8}};
// ChildID, Value and Value1 are three names for the one word at 6, and Value2 spans XPos and YPos.
// A Value2 of 1310730 (0x0014000A) is XPos 10 and YPos 20. Bytes 4-5 have no view here; WParamLo
// of kMessage covers them.
constexpr TMessageField kWMParentNotify[] = {{"Msg", mfCardinal, 0}, {"ChildID", mfWord, 6}, {"Value", mfWord, 6}, {"XPos", mfSmallint, 8}, {"YPos", mfSmallint, 10}, {"Value1", mfWord, 6}, {"Value2", mfInteger, 8}, {"Result", mfInteger, 12}};
// Key and XPos read the same word with different signs: 0xFFF6 is 65526 through Key and -10
// through XPos. Bytes 4-7 have no view.
constexpr TMessageField kWMSysCommand[] = {{"Msg", mfCardinal, 0}, {"Key", mfWord, 8}, {"XPos", mfSmallint, 8}, {"YPos", mfSmallint, 10}, {"Result", mfInteger, 12}};
// Result starts at 10, not 12, because Unused follows the two-byte ErrSpec without padding. Code
// that handles results for every record must therefore look the field up by name: a four-byte
// access at 12 would begin in the middle of this Result and run past the record's 14 bytes.
constexpr TMessageField kWMSystemError[] = {{"Msg", mfCardinal, 0}, {"ErrSpec", mfWord, 4}, {"Unused", mfInteger, 6}, {"Result", mfInteger, 10}};
// There is no Result field, and the last field ends at byte 12, the size given to the records that
// use this layout. Code looking for Result must cope with not finding it.
constexpr TMessageField kUIState[] = {{"Msg", mfCardinal, 0}, {"Action", mfWord, 4}, {"Flags", mfWord, 6}, {"Unused", mfInteger, 8}};
// The fields stop at byte 8 while the record is 12 bytes long. Take the size from
// TMessageRecord::Size and never from the end of the last field.
constexpr TMessageField kWMMoving[] = {{"Msg", mfCardinal, 0}, {"Edge", mfInteger, 4}};

// Keep the order when adding a record: it ignores case, so TWMHotKey comes before TWMHScroll,
// although a plain byte comparison would put the capital S first. The checks below cover the
// number of records and the extent of their fields, but not the order. kMessageRecordCount has to
// change together with this table.
constexpr TMessageRecord kRecords[] = {
    {"TMessage", 16, kMessage},
    {"TMSHMouseWheel", 16, kMSHMouseWheel},
    {"TWMActivate", 16, kWMActivate},
    {"TWMActivateApp", 16, kWMActivateApp},
    {"TWMAskCBFormatName", 16, kWMAskCBFormatName},
    {"TWMCancelMode", 16, kPlain},
    {"TWMChangeCBChain", 16, kPlain},
    {"TWMChangeUIState", 12, kUIState},
    {"TWMChar", 16, kKey},
    {"TWMCharToItem", 16, kToItem},
    {"TWMChildActivate", 16, kPlain},
    {"TWMChooseFont_GetLogFont", 16, kUnusedWParam},
    {"TWMClear", 16, kPlain},
    {"TWMClose", 16, kPlain},
    {"TWMCommand", 16, kWMCommand},
    {"TWMCompacting", 16, kWMCompacting},
    {"TWMCompareItem", 16, kPlain},
    {"TWMContextMenu", 16, kWMContextMenu},
    {"TWMCopy", 16, kPlain},
    {"TWMCopyData", 16, kPlain},
    {"TWMCreate", 16, kUnusedWParam},
    {"TWMCtlColor", 16, kPlain},
    {"TWMCtlColorBtn", 16, kPlain},
    {"TWMCtlColorDlg", 16, kPlain},
    {"TWMCtlColorEdit", 16, kPlain},
    {"TWMCtlColorListbox", 16, kPlain},
    {"TWMCtlColorMsgbox", 16, kPlain},
    {"TWMCtlColorScrollbar", 16, kPlain},
    {"TWMCtlColorStatic", 16, kPlain},
    {"TWMCut", 16, kPlain},
    {"TWMDDE_Ack", 16, kWMDDE_Ack},
    {"TWMDDE_Advise", 16, kDDEPacked},
    {"TWMDDE_Data", 16, kDDEPacked},
    {"TWMDDE_Execute", 16, kWMDDE_Execute},
    {"TWMDDE_Initiate", 16, kWMDDE_Initiate},
    {"TWMDDE_Poke", 16, kDDEPacked},
    {"TWMDDE_Request", 16, kDDEFormatItem},
    {"TWMDDE_Terminate", 16, kUnusedLParam},
    {"TWMDDE_Unadvise", 16, kDDEFormatItem},
    {"TWMDeadChar", 16, kKey},
    {"TWMDeleteItem", 16, kPlain},
    {"TWMDestroy", 16, kPlain},
    {"TWMDestroyClipboard", 16, kPlain},
    {"TWMDevModeChange", 16, kUnusedWParam},
    {"TWMDisplayChange", 16, kWMDisplayChange},
    {"TWMDrawClipboard", 16, kPlain},
    {"TWMDrawItem", 16, kPlain},
    {"TWMDropFiles", 16, kWMDropFiles},
    {"TWMEnable", 16, kWMEnable},
    {"TWMEndSession", 16, kWMEndSession},
    {"TWMEnterIdle", 16, kWMEnterIdle},
    {"TWMEnterMenuLoop", 16, kMenuLoop},
    {"TWMEraseBkgnd", 16, kUnusedLParam},
    {"TWMExitMenuLoop", 16, kMenuLoop},
    {"TWMFontChange", 16, kPlain},
    {"TWMGetDlgCode", 16, kPlain},
    {"TWMGetFont", 16, kPlain},
    {"TWMGetHotKey", 16, kPlain},
    {"TWMGetIcon", 16, kWMGetIcon},
    {"TWMGetMinMaxInfo", 16, kUnusedWParam},
    {"TWMGetText", 16, kWMGetText},
    {"TWMGetTextLength", 16, kPlain},
    {"TWMHelp", 16, kUnusedWParam},
    {"TWMHotKey", 16, kWMHotKey},
    {"TWMHScroll", 16, kScroll},
    {"TWMHScrollClipboard", 16, kWMHScrollClipboard},
    {"TWMIconEraseBkgnd", 16, kUnusedLParam},
    {"TWMInitDialog", 16, kWMInitDialog},
    {"TWMInitMenu", 16, kUnusedLParam},
    {"TWMInitMenuPopup", 16, kWMInitMenuPopup},
    {"TWMKey", 16, kKey},
    {"TWMKeyDown", 16, kKey},
    {"TWMKeyUp", 16, kKey},
    {"TWMKillFocus", 16, kUnusedLParam},
    {"TWMLButtonDblClk", 16, kMouse},
    {"TWMLButtonDown", 16, kMouse},
    {"TWMLButtonUp", 16, kMouse},
    {"TWMMButtonDblClk", 16, kMouse},
    {"TWMMButtonDown", 16, kMouse},
    {"TWMMButtonUp", 16, kMouse},
    {"TWMMDIActivate", 16, kPlain},
    {"TWMMDICascade", 16, kWMMDICascade},
    {"TWMMDICreate", 16, kUnusedWParam},
    {"TWMMDIDestroy", 16, kUnusedLParam},
    {"TWMMDIGetActive", 16, kPlain},
    {"TWMMDIIconArrange", 16, kPlain},
    {"TWMMDIMaximize", 16, kUnusedLParam},
    {"TWMMDINext", 16, kWMMDINext},
    {"TWMMDIRefreshMenu", 16, kPlain},
    {"TWMMDIRestore", 16, kUnusedLParam},
    {"TWMMDISetMenu", 16, kPlain},
    {"TWMMDITile", 16, kWMMDITile},
    {"TWMMeasureItem", 16, kPlain},
    {"TWMMenuChar", 16, kWMMenuChar},
    {"TWMMenuSelect", 16, kWMMenuSelect},
    {"TWMMouse", 16, kMouse},
    {"TWMMouseActivate", 16, kWMMouseActivate},
    {"TWMMouseMove", 16, kMouse},
    {"TWMMouseWheel", 16, kWMMouseWheel},
    {"TWMMove", 16, kPosition},
    {"TWMMoving", 12, kWMMoving},
    {"TWMNCActivate", 16, kWMNCActivate},
    {"TWMNCCalcSize", 16, kWMNCCalcSize},
    {"TWMNCCreate", 16, kUnusedWParam},
    {"TWMNCDestroy", 16, kPlain},
    {"TWMNCHitMessage", 16, kNCMouse},
    {"TWMNCHitTest", 16, kPosition},
    {"TWMNCLButtonDblClk", 16, kNCMouse},
    {"TWMNCLButtonDown", 16, kNCMouse},
    {"TWMNCLButtonUp", 16, kNCMouse},
    {"TWMNCMButtonDblClk", 16, kNCMouse},
    {"TWMNCMButtonDown", 16, kNCMouse},
    {"TWMNCMButtonUp", 16, kNCMouse},
    {"TWMNCMouseMove", 16, kNCMouse},
    {"TWMNCPaint", 16, kUnusedLParam},
    {"TWMNCRButtonDblClk", 16, kNCMouse},
    {"TWMNCRButtonDown", 16, kNCMouse},
    {"TWMNCRButtonUp", 16, kNCMouse},
    {"TWMNextDlgCtl", 16, kWMNextDlgCtl},
    {"TWMNoParams", 16, kPlain},
    {"TWMNotify", 16, kWMNotify},
    {"TWMNotifyFormat", 16, kWMNotifyFormat},
    {"TWMPaint", 16, kUnusedLParam},
    {"TWMPaintClipboard", 16, kWMPaintClipboard},
    {"TWMPaintIcon", 16, kPlain},
    {"TWMPaletteChanged", 16, kUnusedLParam},
    {"TWMPaletteIsChanging", 16, kUnusedLParam},
    {"TWMParentNotify", 16, kWMParentNotify},
    {"TWMPaste", 16, kPlain},
    {"TWMPower", 16, kWMPower},
    {"TWMPrint", 16, kPrint},
    {"TWMPrintClient", 16, kPrint},
    {"TWMQueryDragIcon", 16, kPlain},
    {"TWMQueryEndSession", 16, kWMQueryEndSession},
    {"TWMQueryNewPalette", 16, kPlain},
    {"TWMQueryOpen", 16, kPlain},
    {"TWMQueryUIState", 16, kPlain},
    {"TWMQueueSync", 16, kPlain},
    {"TWMQuit", 16, kWMQuit},
    {"TWMRButtonDblClk", 16, kMouse},
    {"TWMRButtonDown", 16, kMouse},
    {"TWMRButtonUp", 16, kMouse},
    {"TWMRenderAllFormats", 16, kPlain},
    {"TWMRenderFormat", 16, kWMRenderFormat},
    {"TWMScroll", 16, kScroll},
    {"TWMSetCursor", 16, kWMSetCursor},
    {"TWMSetFocus", 16, kUnusedLParam},
    {"TWMSetFont", 16, kWMSetFont},
    {"TWMSetHotKey", 16, kWMSetHotKey},
    {"TWMSetIcon", 16, kWMSetIcon},
    {"TWMSetRedraw", 16, kWMSetRedraw},
    {"TWMSetText", 16, kUnusedWParam},
    {"TWMSettingChange", 16, kWMSettingChange},
    {"TWMShowWindow", 16, kWMShowWindow},
    {"TWMSize", 16, kWMSize},
    {"TWMSizeClipboard", 16, kWMSizeClipboard},
    {"TWMSpoolerStatus", 16, kWMSpoolerStatus},
    {"TWMStyleChange", 16, kStyle},
    {"TWMStyleChanged", 16, kStyle},
    {"TWMStyleChanging", 16, kStyle},
    {"TWMSysChar", 16, kKey},
    {"TWMSysColorChange", 16, kPlain},
    {"TWMSysCommand", 16, kWMSysCommand},
    {"TWMSysDeadChar", 16, kKey},
    {"TWMSysKeyDown", 16, kKey},
    {"TWMSysKeyUp", 16, kKey},
    {"TWMSystemError", 14, kWMSystemError},
    {"TWMTimeChange", 16, kPlain},
    {"TWMTimer", 16, kWMTimer},
    {"TWMUIState", 12, kUIState},
    {"TWMUndo", 16, kPlain},
    {"TWMUpdateUIState", 12, kUIState},
    {"TWMVKeyToItem", 16, kToItem},
    {"TWMVScroll", 16, kScroll},
    {"TWMVScrollClipboard", 16, kWMVScrollClipboard},
    {"TWMWindowPosChanged", 16, kUnusedWParam},
    {"TWMWindowPosChanging", 16, kUnusedWParam},
    {"TWMWindowPosMsg", 16, kUnusedWParam},
    {"TWMWinIniChange", 16, kUnusedWParam},
};
// clang-format on

static_assert(std::size(kRecords) == kMessageRecordCount);

// Runs at compile time, so a record paired with a layout too long for it stops the build. Giving
// the 12-byte TWMMoving the kPlain layout would fail, since Result would end at 12 + 4 = 16.
constexpr bool FieldsFit() {
  for (const TMessageRecord& r : kRecords) {
    // This lets a buffer of kMessageRecordMaxSize bytes hold whichever record is chosen at run
    // time.
    if (r.Size > kMessageRecordMaxSize) return false;
    // A field may end exactly at the record's size, as Result does in a 16-byte record, so only a
    // larger sum is refused. The Byte operands are added as int and cannot wrap.
    for (const TMessageField& f : r.Fields)
      if (f.Offset + MessageFieldSize(f.Type) > r.Size) return false;
  }
  // Gaps and overlaps are not tested, because valid layouts have both.
  return true;
}
static_assert(FieldsFit());

}  // namespace

// The span points into the constant table, so it and the names and field lists reached through it
// stay valid for the whole run. Nothing is copied.
std::span<const TMessageRecord> MessageRecords() { return kRecords; }

// The type is used directly as an index, so it must be one of the declared enumerators; there is
// no range check.
const char* MessageFieldTypeName(TMessageFieldType type) {
  // These follow the order of TMessageFieldType, from mfCardinal at 0 to mfByte at 7. Inserting an
  // enumerator without its name at the same place would shift the names after it.
  static constexpr const char* kNames[] = {"Cardinal", "Integer",  "Word", "Smallint",
                                           "LongBool", "WordBool", "Char", "Byte"};
  return kNames[type];
}

// The record must be readable up to the end of the field, and field must belong to that record's
// layout; the function has no size to check against.
Integer ReadMessageField(const void* record, const TMessageField& field) {
  // Working in bytes allows fields at offsets such as 6 or 10, where a 32-bit load could be
  // misaligned, and gives the same little-endian result on any processor.
  const Byte* p = static_cast<const Byte*>(record) + field.Offset;
  switch (MessageFieldSize(field.Type)) {
    case 1: return p[0];
    case 2: {
      const Word w = Word(p[0] | p[1] << 8);
      // Going through SmallInt is what carries the sign: 0xFFF6 becomes -10 by that path and 65526
      // directly from the Word.
      return field.Type == mfSmallint || field.Type == mfWordBool ? Integer(SmallInt(w)) : Integer(w);
    }
    // Each byte is made a Cardinal before it is shifted, so that a last byte of 0x80 or more does
    // not move into the sign bit of an int.
    default: return Integer(Cardinal(p[0]) | Cardinal(p[1]) << 8 | Cardinal(p[2]) << 16 | Cardinal(p[3]) << 24);
  }
}

// The counterpart of ReadMessageField, with the same demands on record and field. A value within
// the field's range reads back unchanged; a larger one loses its high bits without notice, so
// 70000 stored in a Word reads back as 4464.
void WriteMessageField(void* record, const TMessageField& field, Integer value) {
  Byte* p = static_cast<Byte*>(record) + field.Offset;
  // Unsigned shifts make negative values simple: -10 is 0xFFFFFFF6, and a Smallint receives its
  // two low bytes, F6 and FF.
  const Cardinal v = Cardinal(value);
  // The loop stops at the field's size, which keeps a neighbour in the other half of the parameter
  // intact. Booleans are not normalised: 1 is stored as 1.
  for (Byte i = 0; i < MessageFieldSize(field.Type); ++i) p[i] = Byte(v >> (8 * i));
}

}  // namespace terrova
