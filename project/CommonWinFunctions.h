// Routines shared by both programs and offered to scenarios: a message-
// pumping wait, folder lists, relative file references, the clipboard and
// the text forms of fonts, rectangles and colours.
#pragma once

#include "ClassesComponents.h"
#include "ClassesLists.h"
#include "GIS_KernelServices.h"  // FixFilePath, UnFixFilePath and their rules
#include "Graphics.h"

// Waits ms milliseconds while the main thread keeps handling events and
// synchronized calls; ends early when the application's event loop quits.
void Delay(Cardinal ms);

// The first folder of the ";" list that holds the file, as folder + "\" + file; "" when none.
AnsiString FindFileInPaths(const AnsiString& fileName, const AnsiString& paths);
AnsiString PathsToString(TStrings* list);                  // non-empty lines joined by ";"
void StringToPaths(const AnsiString& text, TStrings* list);  // the non-empty parts between ";"
AnsiString ReplaseTextToPath(const AnsiString& text, const AnsiString& oldPattern,
                             const AnsiString& newPattern);  // every occurrence, ignoring case

namespace terrova {
// The mime type that stands for a clipboard format number.
AnsiString ClipboardMimeType(Cardinal format);
}  // namespace terrova

// The clipboard of the program's GUI (nothing happens without one). A stream
// goes with a terminating 0, which pasting leaves out.
inline constexpr Cardinal CF_TEXT = 1;
inline constexpr Cardinal CF_UNICODETEXT = 13;
void ClipBoard_CopyStream(TStream* stream, Cardinal format);
void ClipBoard_PasteStream(TStream* stream, Cardinal format);
void ClipBoard_CopyComponent(TComponent* component);
TComponent* ClipBoard_PasteComponent();  // a new component without owner, or nil
bool ClipBoard_HasComponent();
void ClipBoard_CopyText(const AnsiString& text);
AnsiString ClipBoard_PasteText();  // up to the first NUL
bool ClipBoard_HasText();

// "Arial,10,1010,clBlack": name, size, bold/italic/underline/strike-out digits, colour.
AnsiString FontToString(TFont* font);
void StringToFont(const AnsiString& text, TFont* font);  // EConvertError for a part that is no number
AnsiString RectToString(const TRect& r);                 // "left,top,right,bottom"
TRect StringToRect(const AnsiString& text);
AnsiString UniColorToString(Cardinal color);  // "$" and eight hexadecimal digits
TColor UniStringToColor(const AnsiString& text);  // a colour name, a number or "$hex"
