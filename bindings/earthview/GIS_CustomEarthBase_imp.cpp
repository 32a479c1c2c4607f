/*
 * Makes TCustomEarthBase and TCustomEarthPaintBox usable from scripts by describing their methods
 * and properties to an import unit. The registration body has two scoped blocks, one for each
 * class, and takes many members directly by member pointer. Members that need another shape, such
 * as a changed argument type or a variable argument count, go through free functions that get the
 * object as their first parameter. Script types that the C++ signature does not show are given by
 * name beside the member.
 */
#include "EarthViewBind.h"
#include "EarthViewImports.h"
#include "GIS_CustomEarthBase.h"
#include "ImportUnit.h"
#include "KernelBind.h"
#include "KernelRecords.h"

using namespace terrova::imports;

namespace {

// ---- TCustomEarthBase (its enumerations have no type information: listings name them)
void MouseDown(TCustomEarthBase* b, TMouseButton button, TShiftState shift, Integer x, Integer y, TCustomLayer* l) {
  b->MouseDown(button, shift, x, y, l);
}
void MouseMove(TCustomEarthBase* b, TShiftState shift, Integer x, Integer y, TCustomLayer* l) {
  b->MouseMove(shift, x, y, l);
}
void MouseUp(TCustomEarthBase* b, TMouseButton button, TShiftState shift, Integer x, Integer y, TCustomLayer* l) {
  b->MouseUp(button, shift, x, y, l);
}
// One template serves the seven stage methods. The member pointer is a template argument, so each
// instantiation is an ordinary function with its own address for methodOf. Scripts pass the stage
// as a signed Integer and the cast makes it a Cardinal, so -1 would arrive as 4294967295.
template <void (TCustomEarthBase::*Stage)(TBitmap32*, Cardinal)>
void ExecStage(TCustomEarthBase* b, TBitmap32* dest, Integer stage) {
  (b->*Stage)(dest, Cardinal(stage));
}

// SetupBitmap([DoClear [, ClearColor]]): not cleared and opaque black by
// default; any other count does nothing.
void SetupBitmapThunk(TCustomEarthBase* b, Integer argc, Variant* args, Variant&) {
  using terrova::marshal::Value;
  constexpr TColor32 kOpaqueBlack = 0xFF000000;
  // Arguments arrive last first: for SetupBitmap(True, c) args[1] holds True and args[0] holds c.
  // With a single argument args[0] is DoClear, so the index depends on the count and the branches
  // cannot share one read.
  if (argc == 0) b->SetupBitmap(false, kOpaqueBlack);
  else if (argc == 1) b->SetupBitmap(Value<bool>::From(args[0]), kOpaqueBlack);
  else if (argc == 2) b->SetupBitmap(Value<bool>::From(args[1]), Value<TColor32>::From(args[0]));
}

TCanvas* CanvasOf(TCustomEarthBase* b) { return b->Canvas(); }
TLayerCollection* BMPLayers(TCustomEarthBase* b) { return b->BMPLayers(); }
// The control keeps its own collection: another one is not taken over.
void SetBMPLayers(TCustomEarthBase*, TLayerCollection*) {}
TPaintStages* PaintStages(TCustomEarthBase* b) { return b->PaintStageList(); }

// ---- TCustomEarthPaintBox
Byte Options(TCustomEarthPaintBox* p) { return Byte(p->Options); }
// The options travel as one Byte and a write replaces the whole value, so a script that changes
// one flag has to start from the value it read.
void SetOptions(TCustomEarthPaintBox* p, Byte o) { p->Options = o; }

}  // namespace

TR_IMPORT_UNIT(GIS_CustomEarthBase_imp) {
  {
    using T = TCustomEarthBase;
    auto c = u.cls<T>();
    Virtual({
        QB_METHOD(c, BitmapResized),
        QB_METHOD(c, DoInitStages),
        QB_METHOD(c, DoScaleChange),
        QB_METHOD(c, InitDefaultStages),
        c.methodOf<&MouseDown>("MouseDown"),
        c.methodOf<&MouseMove>("MouseMove"),
        c.methodOf<&MouseUp>("MouseUp"),
        QB_METHOD(c, UpdateCache),
        QB_METHOD(c, BeginUpdate),
        QB_METHOD(c, Changed),
        QB_METHOD(c, EndUpdate),
        c.methodOf<&ExecStage<&T::ExecBitmapFrame>>("ExecBitmapFrame"),
        c.methodOf<&ExecStage<&T::ExecClearBuffer>>("ExecClearBuffer"),
        c.methodOf<&ExecStage<&T::ExecClearBackgnd>>("ExecClearBackgnd"),
        c.methodOf<&ExecStage<&T::ExecControlFrame>>("ExecControlFrame"),
        c.methodOf<&ExecStage<&T::ExecCustom>>("ExecCustom"),
        c.methodOf<&ExecStage<&T::ExecDrawBitmap>>("ExecDrawBitmap"),
        c.methodOf<&ExecStage<&T::ExecDrawLayers>>("ExecDrawLayers"),
    });
    Listed(QB_METHOD(c, SetScaleMode), {{"p0", "TScaleMode"}});
    Listed(QB_METHOD(c, BitmapChanged), {{"p0", "TRect", pmConst}});
    Listed(QB_METHOD(c, GetBitmapRect), {}, "TRect");
    Listed(QB_METHOD(c, GetBitmapSize), {}, "TSize");
    Listed(QB_METHOD(c, PaintTo), {{"p0", "TBitmap32"}, {"p1", "TRect", pmConst}});
    Listed(QB_METHOD(c, BitmapToControl), {{"p0", "TPoint", pmConst}}, "TPoint", false);
    Listed(QB_METHOD(c, ControlToBitmap), {{"p0", "TPoint", pmConst}}, "TPoint", false);
    TMethodInfo* setup =
        c.thunk("SetupBitmap", &SetupBitmapThunk).signature({{"p0", "Boolean"}, {"p1", "TColor32"}}).info();
    // No argument is required and two are the most, matching the counts the thunk handles.
    setup->MinArgs = 0;
    setup->ParamCount = 2;
    // The listed defaults repeat what the thunk supplies by itself from argc, so the two places
    // have to change together. Int64 keeps the colour positive: 0xFF000000 is 4278190080, beyond a
    // signed 32-bit integer.
    const Variant defaults[] = {Variant(false), Variant(Int64(0xFF000000))};
    for (size_t i = 0; i < 2; ++i) {
      setup->Params[i].HasDefault = true;
      setup->Params[i].Default = defaults[i];
    }

    c.prop<&T::Bitmap, &T::SetBitmap>("Bitmap");
    ListedAs(c.prop<&T::BitmapAlign, &T::SetBitmapAlign>("BitmapAlign"), "TBitmapAlign");
    PropOf<T, &CanvasOf>("Canvas");
    // Assigning BMPLayers is accepted and changes nothing, since its setter is empty; Canvas and
    // PaintStages get no setter at all.
    PropOf<T, &BMPLayers, &SetBMPLayers>("BMPLayers");
    c.prop<&T::OffsetHorz, &T::SetOffsetHorz>("OffsetHorz");
    c.prop<&T::OffsetVert, &T::SetOffsetVert>("OffsetVert");
    PropOf<T, &PaintStages>("PaintStages");
    c.prop<&T::Scale, &T::SetScale>("Scale");
    c.prop<&T::ScaleX, &T::SetScaleX>("ScaleX");
    c.prop<&T::ScaleY, &T::SetScaleY>("ScaleY");
    ListedAs(c.prop<&T::ScaleMode, &T::SetScaleMode>("ScaleMode"), "TScaleMode");
  }
  {
    using T = TCustomEarthPaintBox;
    auto c = u.cls<T>();
    Virtual({
        QB_METHOD(c, CustomRepaint),
        QB_METHOD(c, InvalidRectsAvailable),
        QB_METHOD(c, DoPrepareInvalidRects),
        QB_METHOD(c, DoPaintBuffer),
        QB_METHOD(c, DoPaintGDIOverlay),
        QB_METHOD(c, DoBufferResized),
        QB_METHOD(c, MouseEnter),
        QB_METHOD(c, MouseLeave),
        QB_METHOD(c, ForceFullInvalidate),
    });
    Listed(QB_METHOD(c, SetRepaintMode), {{"p0", "TRepaintMode"}});
    Listed(QB_METHOD(c, GetViewportRect), {}, "TRect");
    QB_METHOD(c, Flush);
    c.prop<&T::Buffer>("Buffer");
    c.prop<&T::BufferOversize, &T::SetBufferOversize>("BufferOversize");
    ListedAs(PropOf<T, &Options, &SetOptions>("Options"), "TPaintBoxOptions");
    c.prop<&T::MouseInControl>("MouseInControl");
    ListedAs(c.prop<&T::RepaintMode, &T::SetRepaintMode>("RepaintMode"), "TRepaintMode");
  }
}
