// The IDE clipboard: objects, presenters and layers as the bytes of their
// files, point groups and points in the kernel's point-list form, and
// components, all on the system clipboard under our own types. Each kind is
// a slot of its own: a copy replaces that kind only.
#pragma once

#include <memory>

#include "ClassesComponents.h"
#include "GIS_SysUtils.h"

class TList;
class TEarthStreamReader;
class TEarthStreamWriter;
class TEarthObject;
class TEarthObjectStore;
class TEarthPresenter;
class TEarthPresenterStore;
class TEarthLayer;
class TEarthLayerStore;

class TTerrovaClipboard : public TPersistent {
  TR_CLASS(TTerrovaClipboard, TPersistent)
  TTerrovaClipboard();
  ~TTerrovaClipboard() override;  // cleared first

  // What the groups and points tools fill directly; the system clipboard's
  // groups or points of another program take their content when asked for.
  TGroupsStore* GroupsStore() const { return fGroups.get(); }
  TPointStore* PointStore() const { return fPoints.get(); }

  void CopyComponent(TComponent* component);
  TComponent* PasteComponent();  // a new, ownerless instance; nil without one
  bool HasComponent();
  void Clear();

  void CopyObject(TEarthObject* object);
  void CopyObjects(TList* list);
  bool HasObjects();
  void PasteObjects(TEarthObjectStore* store);
  void CopyPresenter(TEarthPresenter* presenter);
  void CopyPresenters(TList* list);
  bool HasPresenters();
  void PastePresenters(TEarthPresenterStore* store);
  void CopyLayer(TEarthLayer* layer);
  void CopyLayers(TList* list);
  bool HasLayers();
  void PasteLayers(TEarthLayerStore* store);

  // Copies of the groups or points into the slot and onto the system clipboard.
  void CopyGroups(TGroupsStore* groups);
  void CopyPoints(TPointStore* points);
  bool HasGroups();
  void PasteGroups(TGroupsStore* store);  // appends copies, in order
  bool HasPoints();
  void PastePoints(TPointStore* store);  // appends longitude/latitude points, in order

 private:
  template <class W> void Publish(const char* mime, W&& write);
  void TakeForeignStores();
  bool ForeignStoresRead();
  std::unique_ptr<TGroupsStore> fGroups;
  std::unique_ptr<TPointStore> fPoints;
};

namespace terrova {
// The system clipboard types of the slots.
inline constexpr const char* kObjectsMime = "application/x-terrova-objects";
inline constexpr const char* kPresentersMime = "application/x-terrova-presenters";
inline constexpr const char* kLayersMime = "application/x-terrova-layers";
inline constexpr const char* kGroupsMime = "application/x-terrova-groups";
inline constexpr const char* kPointsMime = "application/x-terrova-points";
// The groups' stream form: a magic number, the count, then each group's
// point-list flags and points. Reading raises EReadError for a bad or cut stream.
void WriteGroupsStream(TStream* stream, TGroupsStore* groups);
void WritePoints(TEarthStreamWriter& w, TPointStore* points);
void ReadPoints(TEarthStreamReader& r, TPointStore* points);
void ReadGroupsStream(TStream* stream, TGroupsStore* groups);
}  // namespace terrova
