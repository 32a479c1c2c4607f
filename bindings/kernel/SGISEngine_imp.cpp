/*
 * Binds the GIS engine for scripts: input handlers, texts and measurements for points, the
 * managers, and saving and loading of layers, objects and presenters. Most members are bound
 * directly. Two need code of their own: MsgToIDE, whose second argument is optional, and Earth,
 * whose value is converted between the script's object and the engine's control in both
 * directions.
 */
#include "ClassesLists.h"
#include "ClassesStreams.h"
#include "EarthViewLink.h"
#include "GIS_ClassesLayers.h"
#include "GIS_ClassesPresenters.h"
#include "ImportUnit.h"
#include "KernelImports.h"
#include "KernelRecords.h"
#include "SGISEngine.h"
#include "SGISFilesLibrary.h"
#include "STVclsLibraryStore.h"

namespace {
// MsgToIDE(Text [, Kind]): the engine sends; kind 0 (information) by default.
void MsgToIDEThunk(TGISEngine* self, Integer argc, Variant* args, Variant&) {
  // Arguments arrive last first: with two, args[1] is the text and args[0] the kind. Another count
  // sends nothing.
  if (argc == 1) TGISEngine::MsgToIDE(self, terrova::marshal::Value<AnsiString>::From(args[0]), 0);
  else if (argc == 2)
    TGISEngine::MsgToIDE(self, terrova::marshal::Value<AnsiString>::From(args[1]),
                         terrova::marshal::Value<Integer>::From(args[0]));
}

// Earth (scripts see a TEarth): the control is known here as an object of the
// Earth control's class only.
TPropertyInfo* EarthProperty() {
  // Built by hand and handed to RegisterIndexedProperty in the unit body; nothing here frees it,
  // as the registration goes on using it.
  auto* p = new TPropertyInfo();
  p->TypeName = "TEarth";
  // Without an Earth set, the result is whatever ObjectToVariant makes of the component the engine
  // reports.
  p->Getter = [](const TPropertyInfo& pi, TObject* self, Integer, Variant*, Variant& result) {
    bind::detail::Naming(pi, [&] { result = ObjectToVariant(bind::detail::Self<TGISEngine>(self)->EarthComponent()); });
  };
  // The script's value is turned into an object first, then into the engine's control, and only
  // then stored, so a value that fails either step leaves the engine's Earth as it was.
  p->Setter = [](const TPropertyInfo& pi, TObject* self, Integer, Variant* args) {
    bind::detail::Naming(pi, [&] {
      TGISEngine* engine = bind::detail::Self<TGISEngine>(self);
      TObject* o = terrova::marshal::ObjectOf(args[0], terrova::TypeInfoOf<TCustomEarth*>()->Data.ClassType());
      TCustomEarth* earth = terrova::EarthViewLink().EarthOf(o);
      // A nil object passes and goes on to SetEarth as a nil Earth; an object that the link knows
      // no control for is a type mismatch.
      if (o && !earth) RaiseParamTypeMismatch();
      engine->SetEarth(earth);
    });
  };
  return p;
}
}  // namespace

TR_IMPORT_UNIT(SGISEngine_imp) {
  using T = TGISEngine;
  auto c = u.cls<T>();
  QB_METHOD(c, Clear);
  QB_METHOD(c, OnEarthFormKeyPress).names({"p0"});
  QB_METHOD(c, OnEarthFormKeyDown).names({"p0", "p1"});
  QB_METHOD(c, OnEarthFormMouseWheel).names({"p0", "p1", "p2", "p3"});
  QB_METHOD(c, GetGeoAsTextAtPoint).names({"p0", "p1"});
  QB_METHOD(c, GetAltitudeAsText);
  QB_METHOD(c, GetProjectionAsText);
  QB_METHOD(c, GetSpheroidAsText);
  // Record thunks: a nil point calls nothing and leaves the result zero.
  QB_METHOD(c, GetAngle).signature({{"p0", "TPointLL", pmConst}, {"p1", "TPointLL", pmConst}}, "Extended");
  // The unit type comes last and is passed by value; both points are const records.
  QB_METHOD(c, GetDistance)
      .signature({{"p0", "TPointLL", pmConst}, {"p1", "TPointLL", pmConst}, {"p2", "TEarthUnitTypes"}}, "Extended");
  QB_METHOD(c, GetAngleAsText).signature({{"p0", "TPointLL", pmConst}, {"p1", "TPointLL", pmConst}}, "string");
  QB_METHOD(c, GetDistanceAsText)
      .signature({{"p0", "TPointLL", pmConst}, {"p1", "TPointLL", pmConst}, {"p2", "TEarthUnitTypes"}}, "string");
  // The signature lists both parameters; MinArgs then lets a script leave out the second, which
  // the thunk replaces by 0.
  TMethodInfo* msg = c.thunk("MsgToIDE", &MsgToIDEThunk).signature({{"p0", "string"}, {"p1", "Integer"}}).info();
  msg->MinArgs = 1;
  msg->ParamCount = 2;
  c.methodOf<&T::UpdateIDE>("UpdateIDE");
  QB_METHOD(c, ManagerAdd).names({"p0"});
  QB_METHOD(c, ManagerDelete).names({"p0"});
  QB_METHOD(c, ManagerFind).names({"p0"});
  // The loop names the single parameter of each registration just made, which spares a names call
  // on every line.
  for (auto reg : {QB_METHOD(c, IsLayerFile), QB_METHOD(c, IsObjectFile), QB_METHOD(c, IsPresenterFile)})
    reg.names({"p0"});
  // Same pattern for the members with two parameters. A member with another number of parameters
  // must not join this list.
  for (auto reg : {QB_METHOD(c, LayerSaveToFile),
                   QB_METHOD(c, LayerSaveToStream),
                   QB_METHOD(c, LayersSaveToFile),
                   QB_METHOD(c, LayersSaveToStream),
                   QB_METHOD(c, LayersLoadFromFile),
                   QB_METHOD(c, LayersLoadFromStream),
                   QB_METHOD(c, LayersListLoadFromFile),
                   QB_METHOD(c, LayersListLoadFromStream),
                   QB_METHOD(c, ObjectSaveToStream),
                   QB_METHOD(c, ObjectSaveToFile),
                   QB_METHOD(c, ObjectsSaveToStream),
                   QB_METHOD(c, ObjectsSaveToFile),
                   QB_METHOD(c, ObjectsLoadFromStream),
                   QB_METHOD(c, ObjectsLoadFromFile),
                   QB_METHOD(c, ObjectsListSaveToStream),
                   QB_METHOD(c, ObjectsListSaveToFile),
                   QB_METHOD(c, PresenterSaveToStream),
                   QB_METHOD(c, PresenterSaveToFile),
                   QB_METHOD(c, PresentersSaveToStream),
                   QB_METHOD(c, PresentersSaveToFile),
                   QB_METHOD(c, PresentersLoadFromStream),
                   QB_METHOD(c, PresentersLoadFromFile),
                   QB_METHOD(c, PresentersListSaveToStream),
                   QB_METHOD(c, PresentersListSaveToFile)})
    reg.names({"p0", "p1"});

  // Registered by hand because the type name shown to scripts, TEarth, differs from the C++ class
  // and the setter has to convert.
  RegisterIndexedProperty(T::StaticClass(), "Earth", EarthProperty());
  c.prop<&T::ViewsLibrary>("ViewsLibrary");
  c.prop<&T::LayersLibrary>("LayersLibrary");
  c.prop<&T::FilesLibrary>("FilesLibrary");
  c.prop<&T::VclsLibraryStore>("VclsLibraryStore");
  // The same member is named for reading and for writing, which makes the four User properties
  // read-write, unlike the libraries above.
  c.prop<&T::UserInteger, &T::UserInteger>("UserInteger");
  c.prop<&T::UserBoolean, &T::UserBoolean>("UserBoolean");
  c.prop<&T::UserString, &T::UserString>("UserString");
  c.prop<&T::UserData, &T::UserData>("UserData");
}
