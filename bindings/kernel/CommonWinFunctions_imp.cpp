/*
 * Registers free functions for scripts: path handling, text conversion of rectangles, fonts and
 * colours, a delay, and clipboard copy, paste and test routines. They are bound by address with no
 * adapters in between.
 */
#include "ClassesStreams.h"
#include "CommonWinFunctions.h"
#include "ImportUnit.h"
#include "KernelImports.h"
#include "KernelRecords.h"

// The rectangle's wrapper is the one of its own unit, which registers it.
TR_IMPORT_UNIT(CommonWinFunctions_imp) {
  // The trailing list names the parameters by position, one entry for each.
  u.routine("FindFileInPaths", &FindFileInPaths, {"p0", "p1"});
  u.routine("PathsToString", &PathsToString, {"p0"});
  u.routine("StringToPaths", &StringToPaths, {"p0", "p1"});
  u.routine("ReplaseTextToPath", &ReplaseTextToPath, {"p0", "p1", "p2"});
  // The two rectangle routines spell out a full signature instead of bare names, which gives the
  // record its script type name TRect.
  u.routine("RectToString", &RectToString).signature({{"p0", "TRect", pmConst}}, "string");
  u.routine("StringToRect", &StringToRect).signature({{"p0", "string", pmConst}}, "TRect");
  u.routine("FontToString", &FontToString, {"p0"});
  u.routine("StringToFont", &StringToFont, {"p0", "p1"});
  u.routine("UniColorToString", &UniColorToString, {"p0"});
  u.routine("UniStringToColor", &UniStringToColor, {"p0"});
  u.routine("Delay", &Delay, {"p0"});
  u.routine("FixFilePath", &FixFilePath, {"p0", "p1"});
  u.routine("UnFixFilePath", &UnFixFilePath, {"p0", "p1"});
  u.routine("ClipBoard_CopyStream", &ClipBoard_CopyStream, {"p0", "p1"});
  u.routine("ClipBoard_PasteStream", &ClipBoard_PasteStream, {"p0", "p1"});
  u.routine("ClipBoard_CopyComponent", &ClipBoard_CopyComponent, {"p0"});
  u.routine("ClipBoard_PasteComponent", &ClipBoard_PasteComponent);
  u.routine("ClipBoard_HasComponent", &ClipBoard_HasComponent);
  u.routine("ClipBoard_CopyText", &ClipBoard_CopyText, {"p0"});
  u.routine("ClipBoard_PasteText", &ClipBoard_PasteText);
  u.routine("ClipBoard_HasText", &ClipBoard_HasText);
}
