/*
 * Registers the Earth's model with the script engine: the control, projections, canvas, layers,
 * objects, presenters, their stores, the drawing attributes, and the file reader and writer.
 * Members whose C++ form suits a script are bound directly. The rest go through the small free
 * functions ahead of the unit body, which take the object as first argument and convert hosts,
 * reorder parameters, check arguments or create instances. The unit body then attaches these
 * functions under their script names, class by class, and closes with event types, constants and
 * enumeration names.
 */
#include "Controls.h"
#include "EarthViewImports.h"
#include "GIS_Classes.h"
#include "GIS_ClassesAttributes.h"
#include "GIS_ClassesCanvas.h"
#include "GIS_ClassesEarth.h"
#include "GIS_ClassesLayers.h"
#include "GIS_ClassesPresenters.h"
#include "GIS_ClassesProjection.h"
#include "GIS_Earth.h"
#include "GIS_FileReader.h"
#include "ImportUnit.h"
#include "KernelBind.h"
#include "KernelRecords.h"

using namespace terrova::imports;

namespace {

// Model classes know their Earth only as a TEarthHost, while scripts work with the control. The
// Earth properties of canvas, layers, objects, presenters, stores and projections all convert
// through here, and a null host comes back as nil instead of being dereferenced.
TCustomEarth* ControlOf(TEarthHost* h) { return h ? h->EarthControl() : nullptr; }

// The members of the Earth that only the view control has.
TEarth* ViewOf(TCustomEarth* e) {
  // dynamic_cast gives null for a null pointer as well as for an Earth of another class, so both
  // end in the exception below and callers can use the result without a test.
  auto* v = dynamic_cast<TEarth*>(e);
  if (!v) throw EEarthException("The Earth has no view");
  return v;
}

// Protected members scripts call.
struct LayerAccess : TEarthLayer {
  using TEarthLayer::UpdateObjectState;
};

// ---- TCustomEarth
void SetEarthOptions(TCustomEarth* e, TEarthOptionsSet o) { ViewOf(e)->SetEarthOptions(o); }
// The grid steps are held by the view's Grid(), not by the Earth itself, so this and the latitude
// setter go through ViewOf and then the grid.
void SetLongitudeStep(TCustomEarth* e, Integer v) { ViewOf(e)->Grid()->SetLongitudeStep(v); }
void SetLatitudeStep(TCustomEarth* e, Integer v) { ViewOf(e)->Grid()->SetLatitudeStep(v); }
void SetScrollBars(TCustomEarth* e, TScrollStyle s) { ViewOf(e)->SetScrollBars(s); }
void SetViewRect(TCustomEarth* e, const TRect& r) { ViewOf(e)->SetViewRect(r); }
void UpdateScrollBars(TCustomEarth* e) { ViewOf(e)->UpdateScrollBars(); }
void LocateToLL(TCustomEarth* e, Integer longX, Integer latY) { ViewOf(e)->LocateToLL(longX, latY); }
// The point travels back through the reference p and the function result stays the bool, so a
// script receives both.
bool LLToMouseXY(TCustomEarth* e, Integer longX, Integer latY, TPoint& p) {
  return ViewOf(e)->LLToMouseXY(longX, latY, p);
}
TRect ViewRectOf(TCustomEarth* e) { return ViewOf(e)->ViewRect(); }
void SetSelectedObject(TCustomEarth* e, TEarthObject* o) { ViewOf(e)->SetSelectedObject(o); }
TTextureData* BackgroundTextureMap(TCustomEarth* e) { return ViewOf(e)->BackgroundTextureMap(); }
// Reading the selected object works on any TCustomEarth, but the matching setter above goes
// through ViewOf. On an Earth that is not a TEarth, a script can therefore read SelectedObject,
// while assigning it raises EEarthException.
TEarthObject* SelectedObject(TCustomEarth* e) { return e->SelectedObject(); }
TEarthObject* SelectedObjects(TCustomEarth* e, Integer i) { return e->SelectedObjects(i); }
Integer SelectedObjectsCount(TCustomEarth* e) { return e->SelectedObjectsCount(); }
TEarthLayer* SelectedLayer(TCustomEarth* e) { return e->SelectedLayer(); }
void SetSelectedLayer(TCustomEarth* e, TEarthLayer* l) { e->SetSelectedLayer(l); }
TEarthPresenterStore* SelectedPresentersStore(TCustomEarth* e) { return e->SelectedPresentersStore; }
void SetSelectedPresentersStore(TCustomEarth* e, TEarthPresenterStore* s) { e->SelectedPresentersStore = s; }
TEarthObjectStore* SelectedObjectStore(TCustomEarth* e) { return e->SelectedObjectStore; }
void SetSelectedObjectStore(TCustomEarth* e, TEarthObjectStore* s) { e->SelectedObjectStore = s; }
// The qualified call picks the Layers of TEarthHost even if a class derived from it hides or
// overrides that name.
TEarthLayerStore* EarthLayers(TCustomEarth* e) { return e->TEarthHost::Layers(); }
TEarthCanvas* EarthCanvasOf(TCustomEarth* e) { return e->EarthCanvas(); }
bool MouseCapture(TCustomEarth* e) { return e->MouseCapture(); }
void SetMouseCapture(TCustomEarth* e, bool v) { e->SetMouseCapture(v); }
TCanvas* CanvasOf(TCustomEarth* e) { return e->Canvas(); }

// ---- the model's members that take the Earth as its host
void RenderObject(TEarthPresenter* p, TCustomEarth* e, TEarthObject* o, TEarthObjectStateSet s) {
  // The control is passed on where the presenter expects its host. The script's order is Earth,
  // object, state, the same as in the C++ call.
  p->RenderObject(e, o, s);
}
void RenderPresenterTitle(TEarthPresenter* p, TCustomEarth* e, TEarthObject* o, bool& handled) {
  p->RenderTitle(e, o, handled);
}
bool PresenterLLInObject(TEarthPresenter* p, TCustomEarth* e, const TPointLL& ll, TEarthObject* o, Integer tolerance) {
  return p->LLInObject(e, ll, o, tolerance);
}
void RenderEarthObject(TEarthObject* o, TCustomEarth* e, TEarthObjectStateSet s) { o->Render(e, s); }

// ---- canvas forms
void RenderPolygon(TEarthCanvas* c, const TPointLL& p) { c->RenderPolygon({p}); }
void RenderPolyLine(TEarthCanvas* c, const TPointLL& p) { c->RenderPolyLine({p}); }
// The canvas returns the sun's position through a reference parameter in the middle of its list
// and takes the time last. The script form takes the time first and gets the position as the
// function result, so the arguments are reordered here. RenderDIBShadow follows the same pattern.
TPointLL RenderShadow(TEarthCanvas* c, TDateTime when, TColor night, TColor twilight, Integer step) {
  TPointLL sun;
  c->RenderShadow(night, twilight, sun, step, when);
  return sun;
}
TPointLL RenderDIBShadow(TEarthCanvas* c, TDateTime when, TColor night, TColor twilight, Integer step) {
  TPointLL sun;
  c->RenderDIBShadow(night, twilight, sun, step, when);
  return sun;
}
void DrawVectorMatrixLine(TEarthCanvas* c, const TV3D& v, IDispatch* matrix, Integer steps, Integer height) {
  // A nil matrix draws nothing and raises nothing. An object that is not a TZJArrayWrapper raises
  // EIntfCastError before anything is drawn.
  if (!matrix) return;
  auto* a = dynamic_cast<TZJArrayWrapper*>(matrix);
  if (!a) throw EIntfCastError("Interface not supported");
  TGMatrix m;
  // The script's nine elements are read by flat index, row by row: i = 5 fills M[1][2] and i = 6
  // starts the last row at M[2][0]. Each value passes through a double before it is widened to
  // Extended.
  for (Integer i = 0; i < 9; ++i) {
    Variant e;
    a->GetElement(i, e);
    m.M[i / 3][i % 3] = Extended(e.AsDouble());
  }
  c->DrawVectorMatrixLine(v, m, steps, height);
}
TEarthCanvas* CloneCanvas(TEarthCanvas* c) { return c->Clone(); }
TCustomEarth* CanvasEarth(TEarthCanvas* c) { return ControlOf(c->Earth()); }

// ---- stores and objects
TPointLL Centroid(TEarthObject* o) { return o->GetCentroid(); }
void SetCentroid(TEarthObject* o, const TPointLL& p) { o->SetCentroid(p); }
// The projection owns its model: it takes a copy of a model a script may free.
void SetProjectionModel(TEarthProjection* p, TCustomProjectionModel* m) {
  // Nil and the model already in place are passed on as they are, so assigning a projection its
  // own model makes no copy. In other cases the projection gets the clone, and later changes to
  // the script's own model object do not reach it.
  p->SetProjectionModel(m && m != p->ProjectionModel() ? m->Clone(p) : m);
}
TCustomProjectionModel* ProjectionModel(TEarthProjection* p) { return p->ProjectionModel(); }
TPoint CenterXY(TEarthProjection* p) { return p->CenterXY(); }
void SetCenterXY(TEarthProjection* p, const TPoint& c) { p->SetCenterXY(c); }
Integer AttributeHandle(TEarthAttribute* a) { return Integer(a->AttributeHandle()); }
// A layer without an Earth yields nil here, so the script sees an empty property rather than a
// failed access.
TEarthCanvas* LayerCanvas(TEarthLayer* l) { return l->Earth() ? l->Earth()->EarthCanvas() : nullptr; }
TCustomEarth* LayerEarth(TEarthLayer* l) { return ControlOf(l->Earth()); }
TCustomEarth* ObjectEarth(TEarthObject* o) { return ControlOf(o->Earth()); }
TCustomEarth* PresenterEarth(TEarthPresenter* p) { return ControlOf(p->Earth()); }
TCustomEarth* ObjectStoreEarth(TEarthObjectStore* s) { return ControlOf(s->Earth()); }
TCustomEarth* StoreEarth(terrova::TEarthStoreBase* s) { return ControlOf(s->Earth()); }
TCustomEarth* ProjectionEarth(TEarthProjection* p) { return ControlOf(p->Earth()); }
TEarthPresenter* PresenterAt(TEarthPresenterStore* s, Integer i) {
  // The index is checked before the store is asked: with a Count of 3, indexes 0 to 2 pass, while
  // -1 and 3 raise EListError with the index in the message. Both GetPresenter and the Presenters
  // property are bound to this function, so they behave alike.
  if (i < 0 || i >= s->Count()) throw EListError("List index out of bounds (" + IntToStr(i) + ")");
  return s->Presenters(i);
}
// Unlike PresenterAt, this function and ObjectAt hand the index straight to the store, so what
// happens out of range is decided there.
TEarthLayer* LayerAt(TEarthLayerStore* s, Integer i) { return s->Layer(i); }
TEarthObject* ObjectAt(TEarthObjectStore* s, Integer i) { return s->GetObject(i); }

// Creates the layer class that the script named. The parent is asserted first, as the new layer is
// built on it. A class record with a Create entry makes its own instance; without one, a plain
// TEarthLayer is made. MakeObject works in the same way for objects.
TObject* MakeLayer(TClass k, TEarthLayerStore* store) {
  terrova::GisAssert(store != nullptr, "TEarthLayer.Create passed nil Parent");
  return k->Create ? k->CreateInstance(store) : new TEarthLayer(store);
}
TObject* MakeObject(TClass k, TEarthObjectStore* store) {
  terrova::GisAssert(store != nullptr, "TEarthObject.Create passed nil Parent");
  return k->Create ? k->CreateInstance(store) : new TEarthObject(store);
}
TObject* MakeStore(TClass k, TEarthLayer* layer) {
  // There is no assertion on the parent here, so a nil layer is passed on to the constructor. The
  // fallback for a class without a Create entry is a plain TEarthObjectStore.
  return k->Create ? k->CreateInstance(layer) : new TEarthObjectStore(layer);
}
TObject* MakeWriter(TClass k, TEarthLayer* layer) {
  // There is no plain fallback as there is for layers and stores: a class without a Create entry
  // raises, and so does TEarthFileWriter itself even if it has one. Only a descendant that can be
  // created gets through.
  if (!k->Create || k == TEarthFileWriter::StaticClass()) throw EEarthException("Cannot create an abstract writer");
  return k->CreateInstance(layer);
}
TObject* MakePresenter(TClass k, TEarthPresenterStore* store, Integer id) {
  terrova::GisAssert(store != nullptr, "TEarthPresenter.Create passed nil Parent");
  TEarthPresenter* p = terrova::CreatePresenter(k, store, id);
  // The presenter is added to its store here, after it has been made with its id, so a script must
  // not add it again. MakeLayer and MakeObject make no such call themselves.
  store->Add(p);
  return p;
}

// A drawing attribute: made with its owner, defined in one call.
template <class A> void Attribute(bind::Unit& u) {
  auto c = u.cls<A>();
  // The template keyword is required because the type of c depends on A; without it the < after
  // ctor would be parsed as a comparison.
  Virtual({c.template ctor<TPersistent*>("Create")});
  QB_METHOD(c, Define);
}

}  // namespace

// Each class has its own block so that the short names T and c can be reused without clashing. The
// braced lists given to Virtual are evaluated from left to right, so members are registered in the
// order they are written, and splitting a list around a plain registration keeps that order.
TR_IMPORT_UNIT(GIS_Classes_imp) {
  {
    using T = TCustomEarth;
    auto c = u.cls<T>();
    // QB_METHOD binds a member of the class under its own name, while methodOf binds one of the
    // free functions above under the name given. Those that use ViewOf raise when the script calls
    // them on an Earth without a view, not when they are registered.
    Virtual({
        QB_METHOD(c, NextMRU),
        QB_METHOD(c, GetMaxTextHeight),
        QB_METHOD(c, GetMinTextHeight),
        QB_METHOD(c, SetDataDirectory),
        c.methodOf<&SetEarthOptions>("SetEarthOptions"),
        c.methodOf<&SetLongitudeStep>("SetLongitudeStep"),
        c.methodOf<&SetLatitudeStep>("SetLatitudeStep"),
        QB_METHOD(c, SetMaxTextHeight),
        QB_METHOD(c, SetMinTextHeight),
        c.methodOf<&SetScrollBars>("SetScrollBars"),
        c.methodOf<&SetViewRect>("SetViewRect"),
        QB_METHOD(c, SeTTitlesRenderMethod),
        QB_METHOD(c, Notify),
        QB_METHOD(c, RedrawLayers),
        QB_METHOD(c, ResolveFilename),
        c.methodOf<&UpdateScrollBars>("UpdateScrollBars"),
        c.methodOf<&LocateToLL>("LocateToLL"),
        QB_METHOD(c, ProgressMessage),
        QB_METHOD(c, MouseXYToLL),
        c.methodOf<&LLToMouseXY>("LLToMouseXY"),
        QB_METHOD(c, UpdateTotalMemoryInUse),
        QB_METHOD(c, CacheUsedDelta),
        QB_METHOD(c, ReduceCacheMemory),
        QB_METHOD(c, RenderToCanvas),
    });
    // Two functions make a property that can be read and written; a single one, as for
    // SelectedObjectsCount or Canvas, supplies no setter.
    PropOf<T, &SelectedLayer, &SetSelectedLayer>("SelectedLayer");
    PropOf<T, &SelectedPresentersStore, &SetSelectedPresentersStore>("SelectedPresentersStore");
    PropOf<T, &SelectedObjectStore, &SetSelectedObjectStore>("SelectedObjectStore");
    PropOf<T, &SelectedObjectsCount>("SelectedObjectsCount");
    IndexedOf<T, &SelectedObjects>("SelectedObjects");
    PropOf<T, &SelectedObject, &SetSelectedObject>("SelectedObject");
    PropOf<T, &EarthLayers>("Layers");
    PropOf<T, &BackgroundTextureMap>("BackgroundTextureMap");
    PropOf<T, &EarthCanvasOf>("EarthCanvas");
    // The setter is the same function as the SetViewRect method above, so both routes share its
    // need for a view.
    PropOf<T, &ViewRectOf, &SetViewRect>("ViewRect");
    PropOf<T, &MouseCapture, &SetMouseCapture>("MouseCapture");
    PropOf<T, &CanvasOf>("Canvas");
  }
  {
    using T = TCustomProjectionModel;
    auto c = u.cls<T>();
    Virtual({
        c.ctor<TEarthProjection*>("Create"),
        QB_METHOD(c, PointStoreToXY),
        QB_METHOD(c, LLToXY),
        QB_METHOD(c, PointLLToXY),
        QB_METHOD(c, XYToLL),
        QB_METHOD(c, ExtentsLL),
        QB_METHOD(c, XYListVisible),
        QB_METHOD(c, VisibleMER),
        QB_METHOD(c, PropertyChanged),
        QB_METHOD(c, PaintSurface),
        QB_METHOD(c, Clone),
    });
    // The same member given twice serves for both reading and writing. Given once, as for DefPen
    // further down, it supplies only the read side.
    c.prop<&T::Projection, &T::Projection>("Projection");
  }
  {
    using T = TEarthAttribute;
    auto c = u.cls<T>();
    Virtual({
        QB_METHOD(c, CreateHandle),
        QB_METHOD(c, DestroyHandle),
        QB_METHOD(c, Equals),
        QB_METHOD(c, RenderAttribute),
        QB_METHOD(c, Clone),
        QB_METHOD(c, WriteProperties),
        QB_METHOD(c, ReadProperties),
    });
    PropOf<T, &AttributeHandle>("AttributeHandle");
  }
  Attribute<TEarthBrush>(u);
  Attribute<TEarthBrush32>(u);
  {
    using T = TEarthCanvas;
    auto c = u.cls<T>();
    Virtual({c.ctor<TCustomEarth*>("Create")});
    QB_METHOD(c, SizeBMP);
    // The virtual mark is set on this one registration because its neighbours go without it;
    // RenderChainStore is treated in the same way.
    QB_METHOD(c, ClipPoly).info()->IsVirtual = true;
    QB_METHOD(c, DrawClippedPoly);
    QB_METHOD(c, DrawClippedPoly32);
    c.methodOf<&DrawVectorMatrixLine>("DrawVectorMatrixLine");
    QB_METHOD(c, ResizeProjection);
    QB_METHOD(c, FontRenderHeight);
    QB_METHOD(c, EarthUnitsFrom);
    QB_METHOD(c, HeightUnitsFrom);
    QB_METHOD(c, ScaleUnitsToDevice);
    // This and the shadow, polygon and matrix forms below and above use the free functions, whose
    // parameters differ from the C++ methods of the same name.
    c.methodOf<&CloneCanvas>("Clone");
    QB_METHOD(c, RenderChainStore).info()->IsVirtual = true;
    QB_METHOD(c, RenderTextureMap);
    c.methodOf<&RenderShadow>("RenderShadow");
    c.methodOf<&RenderDIBShadow>("RenderDIBShadow");
    c.methodOf<&RenderPolygon>("RenderPolygon");
    c.methodOf<&RenderPolyLine>("RenderPolyLine");
    QB_METHOD(c, RenderTextOut);
    QB_METHOD(c, RenderCircle);
    QB_METHOD(c, RenderLine);
    QB_METHOD(c, RenderGreatCircleLine);
    QB_METHOD(c, RenderMER);
    QB_METHOD(c, RenderProjectedMER);
    QB_METHOD(c, RenderBox);
    QB_METHOD(c, RenderBoxLL);
    c.prop<&T::DefPen>("DefPen");
    c.prop<&T::DefBrush>("DefBrush");
    c.prop<&T::DefFont, &T::SetDefFont>("DefFont");
    c.prop<&T::DefTitleFont, &T::SetDefTitleFont>("DefTitleFont");
    PropOf<T, &CanvasEarth>("Earth");
    c.prop<&T::Projection>("Projection");
  }
  {
    using T = TEarthFileReader;
    auto c = u.cls<T>();
    Virtual({QB_METHOD(c, SetFileName), QB_METHOD(c, MapDataHeader), QB_METHOD(c, MapDataFile),
             QB_METHOD(c, MapDataObject)});
  }
  {
    using T = TEarthFileWriter;
    auto c = u.cls<T>();
    // MakeWriter refuses the abstract base, so a script can name TEarthFileWriter as a type but
    // has to create a descendant.
    Virtual({OwnedCtor<T, &MakeWriter, false>("Create"), QB_METHOD(c, SaveToFile)});
  }
  Attribute<TEarthFont>(u);
  {
    using T = TEarthLayer;
    auto c = u.cls<T>();
    Virtual({OwnedCtor<T, &MakeLayer>("Create"), QB_METHOD(c, WriteProperties), QB_METHOD(c, ReadProperties)});
    QB_METHOD(c, Clone);
    Virtual({QB_METHOD(c, clear), QB_METHOD(c, RenderObjects)});
    QB_METHOD(c, RenderObjectsTitles);
    Virtual({QB_METHOD(c, RenderTitle), QB_METHOD(c, Delete), QB_METHOD(c, Notify), QB_METHOD(c, IsLayerMERVisible)});
    QB_METHOD(c, FindPresenter);
    Virtual({QB_METHOD(c, ObjectAtLL), QB_METHOD(c, ObjectAtXY), QB_METHOD(c, ObjectByTitle), QB_METHOD(c, ObjectByID),
             QB_METHOD(c, SelectedCount)});
    // UpdateObjectState is protected in TEarthLayer, and the using declaration in LayerAccess
    // makes its name accessible. The pointer still has the type of a TEarthLayer member, so it can
    // be called on any layer, with no LayerAccess object ever made.
    c.method<&LayerAccess::UpdateObjectState>("UpdateObjectState");
    QB_METHOD(c, SetPresenterToAllObjects);
    QB_METHOD(c, CanMoveMinus);
    QB_METHOD(c, CanMovePlus);
    QB_METHOD(c, GetVisibleHeightMinAsEU);
    QB_METHOD(c, GetVisibleHeightMaxAsEU);
    PropOf<T, &LayerEarth>("Earth");
    PropOf<T, &LayerCanvas>("EarthCanvas");
    c.prop<&T::Parent, &T::SetParent>("Parent");
    c.prop<&T::Layers>("Layers");
    c.prop<&T::LayerMER>("LayerMER");
    c.prop<&T::Modified, &T::Modified>("Modified");
    c.prop<&T::Objects, &T::SetObjects>("Objects");
    c.prop<&T::Presenters>("Presenters");
    c.prop<&T::Projection>("Projection");
    c.prop<&T::UserLayerObject, &T::UserLayerObject>("UserLayerObject");
    c.prop<&T::FullFileName, &T::SetFullFileName>("FullFileName");
    c.prop<&T::FilePath>("FilePath");
    c.prop<&T::FileName>("FileName");
  }
  {
    using T = TEarthLayerStore;
    auto c = u.cls<T>();
    Virtual({QB_METHOD(c, GetLayer), QB_METHOD(c, GetLayerStoreMER), QB_METHOD(c, SetCount)});
    c.ctor<TPersistent*>("Create");
    Virtual({QB_METHOD(c, WriteProperties), QB_METHOD(c, ReadProperties)});
    QB_METHOD(c, WriteToSteam);
    QB_METHOD(c, ReadFromSteam);
    Virtual({QB_METHOD(c, clear), QB_METHOD(c, IndexOf), QB_METHOD(c, IndexByName), QB_METHOD(c, ByName)});
    QB_METHOD(c, AddNew);
    Virtual({QB_METHOD(c, Add), QB_METHOD(c, Remove), QB_METHOD(c, Delete), QB_METHOD(c, DeleteByName),
             QB_METHOD(c, Move), QB_METHOD(c, ObjectAtLL), QB_METHOD(c, ObjectAtXY), QB_METHOD(c, ObjectByTitle),
             QB_METHOD(c, ObjectByID)});
    QB_METHOD(c, ObjectsUnSelectAll);
    Virtual({QB_METHOD(c, Render)});
    PropOf<T, &StoreEarth>("Earth");
    c.prop<&T::Parent>("Parent");
    c.prop<&T::GlobalPresenters, &T::SetGlobalPresenters>("GlobalPresenters");
    // As the default property, Layer can be left out in a script: store[i] reads the same element
    // as store.Layer[i].
    IndexedOf<T, &LayerAt>("Layer").isDefault();
    c.prop<&T::GetLayerStoreMER>("LayerStoreMER");
  }
  {
    using T = TEarthObject;
    auto c = u.cls<T>();
    // The centroid can be reached by these two methods, by the Centroid property, which uses the
    // free functions above, and by CentroidX and CentroidY for one coordinate at a time.
    Virtual({QB_METHOD(c, GetCentroid), QB_METHOD(c, SetCentroid), OwnedCtor<T, &MakeObject>("Create")});
    QB_METHOD(c, clear);
    Virtual({QB_METHOD(c, Clone), QB_METHOD(c, WriteProperties), QB_METHOD(c, ReadProperties),
             c.methodOf<&RenderEarthObject>("Render"), QB_METHOD(c, UnRender), QB_METHOD(c, SelectedChanged),
             QB_METHOD(c, FixupReferences), QB_METHOD(c, LLInObject), QB_METHOD(c, LLInObjectMER),
             QB_METHOD(c, MoveDelta), QB_METHOD(c, MoveTo)});
    QB_METHOD(c, CanMoveMinus);
    QB_METHOD(c, CanMovePlus);
    QB_METHOD(c, GetVisibleHeightMinAsEU);
    QB_METHOD(c, GetVisibleHeightMaxAsEU);
    Virtual({QB_METHOD(c, IsObjectMERVisible)});
    QB_METHOD(c, SetCenter);
    QB_METHOD(c, SetCenterStr);
    QB_METHOD(c, SetCenterStrFmt);
    QB_METHOD(c, GetCenterStrFmt);
    QB_METHOD(c, SetCentroidX);
    QB_METHOD(c, GetCentroidX);
    QB_METHOD(c, SetCentroidY);
    QB_METHOD(c, GetCentroidY);
    PropOf<T, &ObjectEarth>("Earth");
    c.prop<&T::Parent>("Parent");
    c.prop<&T::Layers>("Layers");
    // The script name differs from the C++ one: GISMER reads GetObjectMER and has no setter.
    c.prop<&T::GetObjectMER>("GISMER");
    PropOf<T, &Centroid, &SetCentroid>("Centroid");
    c.prop<&T::GetCentroidX, &T::SetCentroidX>("CentroidX");
    c.prop<&T::GetCentroidY, &T::SetCentroidY>("CentroidY");
    c.prop<&T::Tag1, &T::Tag1>("Tag1");
    c.prop<&T::Tag2, &T::Tag2>("Tag2");
    c.prop<&T::Tag3, &T::Tag3>("Tag3");
    c.prop<&T::Tag1String, &T::Tag1String>("Tag1String");
    c.prop<&T::Tag2String, &T::Tag2String>("Tag2String");
    c.prop<&T::Tag3String, &T::Tag3String>("Tag3String");
  }
  {
    using T = TEarthObjectStore;
    auto c = u.cls<T>();
    Virtual({
        QB_METHOD(c, GetMER),
        QB_METHOD(c, GetPresenterID),
        QB_METHOD(c, GetState),
        QB_METHOD(c, GetObject),
        QB_METHOD(c, GetObjectData),
        QB_METHOD(c, GetUserObject),
        QB_METHOD(c, GetValue),
        QB_METHOD(c, GetLayer),
        QB_METHOD(c, GetObjectsMER),
        QB_METHOD(c, SetMER),
        QB_METHOD(c, SetPresenterID),
        QB_METHOD(c, SetCount),
        QB_METHOD(c, SetCapacity),
        QB_METHOD(c, SetState),
        QB_METHOD(c, SetValue),
        QB_METHOD(c, SetUserObject),
        QB_METHOD(c, SetObjectData),
        QB_METHOD(c, LoadObject),
        QB_METHOD(c, InternalOpen),
        QB_METHOD(c, InternalClose),
        QB_METHOD(c, SetActive),
        QB_METHOD(c, Notify),
        OwnedCtor<T, &MakeStore>("Create"),
        QB_METHOD(c, WriteProperties),
        QB_METHOD(c, ReadProperties),
        QB_METHOD(c, Subscribe),
        QB_METHOD(c, UnSubscribe),
        QB_METHOD(c, SaveMetaData),
        QB_METHOD(c, LoadMetaData),
        QB_METHOD(c, ReadMetaData),
        QB_METHOD(c, WriteMetaData),
        QB_METHOD(c, MetaDataFilename),
        QB_METHOD(c, Open),
        QB_METHOD(c, Close),
        QB_METHOD(c, Add),
        QB_METHOD(c, Delete),
        QB_METHOD(c, Move),
        QB_METHOD(c, UnloadObjects),
    });
    QB_METHOD(c, ObjectInstanceSize);
    QB_METHOD(c, ListActiveObjects);
    QB_METHOD(c, clear);
    QB_METHOD(c, SetPresenterToAllObjects);
    c.prop<&T::Capacity, &T::SetCapacity>("Capacity");
    PropOf<T, &ObjectStoreEarth>("Earth");
    IndexedOf<T, &ObjectAt>("EarthObject").isDefault();
    // Indexed properties reuse the getter and setter pairs registered as methods above, so
    // obj.Value[i] and GetValue(i) run the same code. Layers has a getter only.
    c.indexed<&T::GetObjectData, &T::SetObjectData>("EarthObjectData");
    c.indexed<&T::GetLayer>("Layers");
    c.indexed<&T::GetMER, &T::SetMER>("MER");
    c.prop<&T::Modified, &T::SetModified>("Modified");
    c.prop<&T::GetObjectsMER>("ObjectsMER");
    c.indexed<&T::GetPresenterID, &T::SetPresenterID>("PresenterID");
    c.prop<&T::Presenters>("Presenters");
    c.indexed<&T::GetState, &T::SetState>("State");
    c.indexed<&T::GetUserObject, &T::SetUserObject>("UserObject");
    c.indexed<&T::GetValue, &T::SetValue>("Value");
    // Scripts see the store's Layer as Parent, in line with the Parent property of layers and
    // objects.
    c.prop<&T::Layer>("Parent");
  }
  Attribute<TEarthPen>(u);
  Attribute<TEarthPen32>(u);
  {
    using T = TEarthPresenter;
    auto c = u.cls<T>();
    // RenderTitle passes its handled flag by reference, so a change made by the presenter reaches
    // the script's variable.
    Virtual({
        OwnedCtor<T, &MakePresenter>("Create"),
        QB_METHOD(c, WriteProperties),
        QB_METHOD(c, ReadProperties),
        c.methodOf<&RenderObject>("RenderObject"),
        c.methodOf<&RenderPresenterTitle>("RenderTitle"),
        QB_METHOD(c, AdjustObjectMER),
        QB_METHOD(c, Clone),
        c.methodOf<&PresenterLLInObject>("LLInObject"),
    });
    PropOf<T, &PresenterEarth>("Earth");
    c.prop<&T::Parent>("Parent");
  }
  {
    using T = TEarthPresenterStore;
    auto c = u.cls<T>();
    // GetPresenter is bound to the range-checked PresenterAt, not to a store method, so it raises
    // the same error as Presenters[i].
    Virtual({c.methodOf<&PresenterAt>("GetPresenter"), QB_METHOD(c, GetCount), QB_METHOD(c, Add),
             c.ctor<TPersistent*>("Create"), QB_METHOD(c, WriteProperties), QB_METHOD(c, ReadProperties)});
    QB_METHOD(c, Move);
    Virtual({QB_METHOD(c, ByID), QB_METHOD(c, ByName), QB_METHOD(c, Delete), QB_METHOD(c, clear)});
    c.prop<&T::Count>("Count");
    PropOf<T, &StoreEarth>("Earth");
    c.prop<&T::Modified, &T::Modified>("Modified");
    IndexedOf<T, &PresenterAt>("Presenters").isDefault();
    c.prop<&T::Parent>("Parent");
  }
  {
    using T = TEarthProjection;
    auto c = u.cls<T>();
    Virtual({
        QB_METHOD(c, SetIntegerProp),
        QB_METHOD(c, SetFloatProp),
        c.methodOf<&SetProjectionModel>("SetProjectionModel"),
        QB_METHOD(c, SetUseMinMaxLimits),
        QB_METHOD(c, SetXAxisChanges),
        QB_METHOD(c, SetYAxisChanges),
        QB_METHOD(c, SetScaleFactor),
        QB_METHOD(c, SetAltitude),
        QB_METHOD(c, SetSpheroid),
        c.ctor<TCustomEarth*>("Create"),
        QB_METHOD(c, Clone),
    });
    QB_METHOD(c, DeviceXYToLL);
    QB_METHOD(c, LLToDeviceXY);
    QB_METHOD(c, PointLLToXY);
    QB_METHOD(c, ExtentsLL);
    QB_METHOD(c, SetCenterLatlon);
    c.prop<&T::GraticuleLongSteps, &T::GraticuleLongSteps>("GraticuleLongSteps");
    c.prop<&T::GraticuleLatSteps, &T::GraticuleLatSteps>("GraticuleLatSteps");
    c.prop<&T::Flags, &T::Flags>("Flags");
    c.prop<&T::RenderBackFace, &T::RenderBackFace>("RenderBackFace");
    PropOf<T, &ProjectionModel, &SetProjectionModel>("ProjectionModel");
    PropOf<T, &ProjectionEarth>("Earth");
    c.prop<&T::UnitsPerInch, &T::SetUnitsPerInch>("UnitsPerInch");
    PropOf<T, &CenterXY, &SetCenterXY>("CenterXY");
  }

  // The braces name the two parameters of each event for the script. The third event is registered
  // as TPresenterStoreNotifyEvent, although its C++ type is TEarthPresenterStoreEvent.
  u.event<TEarthObjectNotifyEvent>("TEarthObjectNotifyEvent", {"p0", "p1"});
  u.event<TObjectStoreNotifyEvent>("TObjectStoreNotifyEvent", {"p0", "p1"});
  u.event<TEarthPresenterStoreEvent>("TPresenterStoreNotifyEvent", {"p0", "p1"});

  // The values are taken from the C++ constants themselves, so a change there reaches scripts
  // without an edit here.
  u.consts({{"GLOBAL_POINT_PRESENTER", Variant(GLOBAL_POINT_PRESENTER)},
            {"GLOBAL_POLY_PRESENTER", Variant(GLOBAL_POLY_PRESENTER)}});
  // Only names are passed, with neither a type nor numbers beside them, so a new enumerator also
  // needs its name added to the matching list here.
  EnumNames({"gcShortest", "gcLongest", "gcCircle"});
  EnumNames({"gnLayerCreate", "gnLayerFree", "gnLayersChanged", "gnLayerPropertyChanged", "gnObjectSourceCreate",
             "gnObjectSourceActiveChange", "gnObjectSourceFree", "gnObjectFree", "gnObjectSelectChange",
             "gnPresenterPropertyChange", "gnPresenterStoreChange"});
  EnumNames({"goCache3DPoints", "goDoubleBuffered", "goInterruptable", "goMultiSelect", "goTransparentEarth",
             "goTransparentBackground", "goConstantScaleOnResize", "goFixedCenterXYOnResize"});
  EnumNames({"taNone", "taCenter", "taLeft", "taRight", "taTopLeft", "taTop", "taTopRight", "taBottomLeft", "taBottom",
             "taBottomRight"});
  EnumNames({"osnOpen", "osnClose", "osnAdd", "osnDelete", "osnRedraw", "osnSelectedChanged", "osnCreate", "osnFree"});
  EnumNames({"lsValidMER", "lsValidSI"});
  EnumNames({"pfContinuous", "pfTextureMap"});
  EnumNames({"xaYOrigin", "xaCentralParallel", "xaNoAction"});
  EnumNames({"yaXOrigin", "yaCentralMeridian", "yaNoAction"});
  EnumNames({"ppXRotation", "ppYRotation", "ppZRotation", "ppScaleFactor", "ppXOrigin", "ppYOrigin",
             "ppCentralMeridian", "ppCentralParallel", "ppFirstParallel", "ppSecondParallel", "ppSpheroid",
             "ppXAxisChanges", "ppYAxisChanges", "ppMaxLatitude", "ppMinLatitude", "ppMaxLongitude", "ppMinLongitude",
             "ppMaxZoom", "ppMinZoom"});
  EnumNames({"trtAfterAllLayers", "trtAfterLayer", "trtAfterObject"});
}
