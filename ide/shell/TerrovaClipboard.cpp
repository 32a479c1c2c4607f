#include "TerrovaClipboard.h"

#include <atomic>
#include <cstdlib>

#include <QClipboard>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QMimeData>
#include <utility>
#include <vector>

#include "ClassesStreams.h"
#include "CommonWinFunctions.h"
#include "GIS_ClassesFiles.h"
#include "GIS_EarthObjects.h"
#include "GIS_EarthStreams.h"
#include "RtlConsts.h"
#include "TypInfo.h"

TR_CLASS_IMPL(TTerrovaClipboard) {}

namespace terrova {
namespace {
constexpr Integer kGroupsMagic = 0x47525054;  // "TPRG"
constexpr Word kPointListFlags = 0x0040;      // long count, full points
constexpr Word kHeightsFlag = 0x0004;
constexpr Integer kMaxGroups = 1 << 20;

// Set when the process ends: the application object lives on, but Qt's own
// parts of the clipboard may already be gone while the settings are freed.
std::atomic<bool> gExiting{false};

QClipboard* SystemClipboard() {
  if (gExiting) return nullptr;
  return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) ? QGuiApplication::clipboard() : nullptr;
}

// Every put of this process marks the data with a token of its own, which
// tells our data from another program's (or another process's).
constexpr const char* kMarkMime = "application/x-terrova-mark";

QByteArray& Published() {
  static QByteArray token;
  return token;
}

void Mark(QMimeData* data) {
  static qint64 count = 0;
  Published() = QByteArray::number(QCoreApplication::applicationPid()) + ":" + QByteArray::number(++count);
  data->setData(QString::fromLatin1(kMarkMime), Published());
}

bool IsOurs(const QString& format) {
  return format.startsWith(QLatin1String("application/x-terrova-")) && format != QLatin1String(kMarkMime);
}

// Replaces one of our types on the clipboard, keeping our other types there.
void PutBytes(const char* mime, const QByteArray& bytes) {
  QClipboard* cb = SystemClipboard();
  if (!cb) return;
  auto* data = new QMimeData();
  if (const QMimeData* old = cb->mimeData())
    for (const QString& f : old->formats())
      if (IsOurs(f) && f != QLatin1String(mime)) data->setData(f, old->data(f));
  data->setData(QString::fromLatin1(mime), bytes);
  Mark(data);
  cb->setMimeData(data);
}

bool HasBytes(const char* mime) {
  QClipboard* cb = SystemClipboard();
  const QMimeData* data = cb ? cb->mimeData() : nullptr;
  return data && data->hasFormat(QString::fromLatin1(mime)) && !data->data(QString::fromLatin1(mime)).isEmpty();
}

// The bytes of one of our types in a memory stream at position 0; false when none.
bool GetBytes(const char* mime, TMemoryStream& stream) {
  if (!HasBytes(mime)) return false;
  QByteArray bytes = SystemClipboard()->mimeData()->data(QString::fromLatin1(mime));
  stream.WriteBuffer(bytes.constData(), LongInt(bytes.size()));
  stream.SetPosition(0);
  return true;
}

bool ForeignData(const char* mime) {
  QClipboard* cb = SystemClipboard();
  const QMimeData* data = cb ? cb->mimeData() : nullptr;
  return data && HasBytes(mime) && (Published().isEmpty() || data->data(QString::fromLatin1(kMarkMime)) != Published());
}

template <class W> void PutStream(const char* mime, W&& write) {
  TMemoryStream m;
  write(&m);
  std::string_view bytes = m.Bytes();
  PutBytes(mime, QByteArray(bytes.data(), qsizetype(bytes.size())));
}

template <class Store, class L> void PasteInto(const char* mime, Store* store, L&& load) {
  TMemoryStream m;
  if (!store || !GetBytes(mime, m)) return;
  terrova::TUpdateScope update(store);
  load(store, &m);
}

}  // namespace

// One point list: its flags (the long count, heights when stored), then the points.
void WritePoints(TEarthStreamWriter& w, TPointStore* points) {
  Word f = kPointListFlags | (points->StoreHeight() ? kHeightsFlag : 0);
  w.WriteWord(f);
  WritePointList(&w, points, f);
}

void ReadPoints(TEarthStreamReader& r, TPointStore* points) {
  Word f = r.ReadWord();
  if (f & ~(kPointListFlags | kHeightsFlag)) throw EReadError(RtlConsts::SReadError);
  ReadPointList(&r, points, f);
}

void WriteGroupsStream(TStream* stream, TGroupsStore* groups) {
  TEarthStreamWriter w(stream);
  w.WriteInteger(kGroupsMagic);
  w.WriteInteger(groups->Count());
  for (Integer i = 0; i < groups->Count(); ++i) WritePoints(w, groups->Group(i));
}

void ReadGroupsStream(TStream* stream, TGroupsStore* groups) {
  TEarthStreamReader r(stream);
  if (r.ReadInteger() != kGroupsMagic) throw EReadError(RtlConsts::SReadError);
  Integer n = r.ReadInteger();
  if (n < 0 || n > kMaxGroups) throw EReadError(RtlConsts::SReadError);
  r.CheckCount(n, 6);  // a flags word and a count at least
  for (Integer i = 0; i < n; ++i) ReadPoints(r, groups->AddNew());
}
}  // namespace terrova

TTerrovaClipboard::TTerrovaClipboard()
    : fGroups(std::make_unique<TGroupsStore>()), fPoints(std::make_unique<TPointStore>()) {
  // Registered after its owner: runs before the owner is freed at the end.
  static const bool hooked = (std::atexit([] { terrova::gExiting = true; }), true);
  (void)hooked;
}

TTerrovaClipboard::~TTerrovaClipboard() { Clear(); }

// Another program's groups and points join the slots before our data takes
// the clipboard over (the put keeps their bytes but marks them ours).
template <class W> void TTerrovaClipboard::Publish(const char* mime, W&& write) {
  ForeignStoresRead();
  terrova::PutStream(mime, write);
}

void TTerrovaClipboard::CopyComponent(TComponent* component) {
  if (!component) return;
  ForeignStoresRead();
  // The component format as the common routines write it, beside our other types.
  QClipboard* cb = terrova::SystemClipboard();
  std::vector<std::pair<QString, QByteArray>> kept;
  if (const QMimeData* old = cb ? cb->mimeData() : nullptr)
    for (const QString& f : old->formats())
      if (terrova::IsOurs(f)) kept.emplace_back(f, old->data(f));
  ClipBoard_CopyComponent(component);
  if (!cb) return;
  auto* data = new QMimeData();
  const QMimeData* now = cb->mimeData();
  for (const QString& f : now->formats()) data->setData(f, now->data(f));
  for (auto& [f, bytes] : kept)
    if (!data->hasFormat(f)) data->setData(f, bytes);
  terrova::Mark(data);
  cb->setMimeData(data);
}

TComponent* TTerrovaClipboard::PasteComponent() { return ClipBoard_PasteComponent(); }
bool TTerrovaClipboard::HasComponent() { return ClipBoard_HasComponent(); }

void TTerrovaClipboard::Clear() {
  if (QClipboard* cb = terrova::SystemClipboard()) cb->clear();
  fGroups->Clear();
  fPoints->Clear();
}

void TTerrovaClipboard::CopyObject(TEarthObject* object) {
  if (object) Publish(terrova::kObjectsMime, [&](TStream* s) { ObjectSaveToStream(object, s); });
}
void TTerrovaClipboard::CopyObjects(TList* list) {
  if (list) Publish(terrova::kObjectsMime, [&](TStream* s) { ObjectsListSaveToStream(list, s); });
}
bool TTerrovaClipboard::HasObjects() { return terrova::HasBytes(terrova::kObjectsMime); }
void TTerrovaClipboard::PasteObjects(TEarthObjectStore* store) {
  terrova::PasteInto(terrova::kObjectsMime, store, ObjectsLoadFromStream);
}

void TTerrovaClipboard::CopyPresenter(TEarthPresenter* presenter) {
  if (presenter) Publish(terrova::kPresentersMime, [&](TStream* s) { PresenterSaveToStream(presenter, s); });
}
void TTerrovaClipboard::CopyPresenters(TList* list) {
  if (list) Publish(terrova::kPresentersMime, [&](TStream* s) { PresentersListSaveToStream(list, s); });
}
bool TTerrovaClipboard::HasPresenters() { return terrova::HasBytes(terrova::kPresentersMime); }
void TTerrovaClipboard::PastePresenters(TEarthPresenterStore* store) {
  terrova::PasteInto(terrova::kPresentersMime, store, PresentersLoadFromStream);
}

void TTerrovaClipboard::CopyLayer(TEarthLayer* layer) {
  if (layer) Publish(terrova::kLayersMime, [&](TStream* s) { LayerSaveToStream(layer, s); });
}
void TTerrovaClipboard::CopyLayers(TList* list) {
  if (list) Publish(terrova::kLayersMime, [&](TStream* s) { LayersListSaveToStream(list, s); });
}
bool TTerrovaClipboard::HasLayers() { return terrova::HasBytes(terrova::kLayersMime); }
void TTerrovaClipboard::PasteLayers(TEarthLayerStore* store) {
  terrova::PasteInto(terrova::kLayersMime, store, LayersLoadFromStream);
}

void TTerrovaClipboard::CopyGroups(TGroupsStore* groups) {
  if (!groups) return;
  ForeignStoresRead();
  fGroups->Clear();
  for (Integer i = 0; i < groups->Count(); ++i) fGroups->Add(groups->Group(i)->Clone());
  terrova::PutStream(terrova::kGroupsMime, [&](TStream* s) { terrova::WriteGroupsStream(s, fGroups.get()); });
}

void TTerrovaClipboard::CopyPoints(TPointStore* points) {
  if (!points) return;
  ForeignStoresRead();
  fPoints->Assign(points);
  terrova::PutStream(terrova::kPointsMime, [&](TStream* s) {
    TEarthStreamWriter w(s);
    terrova::WritePoints(w, fPoints.get());
  });
}

// Groups or points that another program put on the system clipboard replace
// the slots' content (read whole first: a bad stream leaves the slot as it was
// and raises EReadError).
void TTerrovaClipboard::TakeForeignStores() {
  TMemoryStream m;
  if (terrova::ForeignData(terrova::kGroupsMime) && terrova::GetBytes(terrova::kGroupsMime, m)) {
    TGroupsStore groups;
    terrova::ReadGroupsStream(&m, &groups);
    fGroups->Clear();
    for (Integer i = 0; i < groups.Count(); ++i) fGroups->Add(groups.Group(i)->Clone());
  }
  TMemoryStream p;
  if (terrova::ForeignData(terrova::kPointsMime) && terrova::GetBytes(terrova::kPointsMime, p)) {
    TPointStore points;
    TEarthStreamReader r(&p);
    terrova::ReadPoints(r, &points);
    fPoints->Assign(&points);
  }
}

// Another program's groups or points that do not read are no content.
bool TTerrovaClipboard::ForeignStoresRead() {
  try {
    TakeForeignStores();
    return true;
  } catch (const EReadError&) {
    return false;
  }
}

bool TTerrovaClipboard::HasGroups() { return ForeignStoresRead() && fGroups->Count() > 0; }

void TTerrovaClipboard::PasteGroups(TGroupsStore* store) {
  if (!store) return;
  TakeForeignStores();
  for (Integer i = 0; i < fGroups->Count(); ++i) store->Add(fGroups->Group(i)->Clone());
}

bool TTerrovaClipboard::HasPoints() { return ForeignStoresRead() && fPoints->Count() > 0; }

void TTerrovaClipboard::PastePoints(TPointStore* store) {
  if (!store) return;
  TakeForeignStores();
  for (Integer i = 0; i < fPoints->Count(); ++i) store->Add(fPoints->AsLL(i));
}
