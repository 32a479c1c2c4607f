/*
 * Implements the objects that place a raster picture on the earth, and the byte layout of the map
 * file. A file name passes through SetMAPFileName, which resolves it to a full path and lets the
 * virtual LoadMAPFile fill the texture bitmap. The bitmap's change event then drops the cached
 * bounding rectangle, and GetObjectMER rebuilds it on demand from the centroid, the pixel size and
 * the units per pixel. Render draws a loaded texture or tries the load again when there is none.
 * Stored objects keep the bitmap itself in the layer stream, while MapFileBytes and ParseMapFile
 * write and read the georeference in front of a BMP body.
 */
#include "GIS_EarthObjectsTexture.h"

#include <cmath>
#include <cstring>

#include "Bitmap32.h"
#include "ByteOrder.h"
#include "GIS_ClassesAttributes.h"
#include "GIS_ClassesCanvas.h"
#include "GIS_ClassesLayers.h"
#include "GIS_KernelServices.h"
#include "Graphics.h"
#include "TypInfo.h"

namespace {
// The file name (published under the given name) and the raster's placement.
template <class T> void PublishRaster(terrova::TClassBuilder<T>& c, const char* fileNameProp) {
  c.prop(fileNameProp, &T::MAPFileName, &T::SetMAPFileName);
  // Index 0 writes both axes but reads back only X, so this property alone cannot describe pixels
  // whose X and Y sizes differ.
  c.prop("EarthUnitsPerPixel", &T::EarthUnitsPerXPixel, &T::SetEarthUnitsPerPixel).Index(0);
  c.prop("EarthUnitsPerXPixel", &T::EarthUnitsPerXPixel, &T::SetEarthUnitsPerPixel).Index(1);
  c.prop("EarthUnitsPerYPixel", &T::EarthUnitsPerYPixel, &T::SetEarthUnitsPerPixel).Index(2);
  c.prop("TransparentColor", &T::TransparentColor, &T::SetTransparentColor);
}
}  // namespace

TR_CLASS_IMPL(TCustomTextureMapObject) {}
TR_CLASS_IMPL(TBitmapObject) { PublishRaster(c, "MAPFileName"); }
TR_CLASS_IMPL(TBitmapStoredObject) { c.prop("Texture", &T::GetTexture); }
TR_CLASS_IMPL(TCustomMapObject) { PublishRaster(c, "MapFileName"); }
TR_CLASS_IMPL(TCustomMapStoredObject) { c.prop("Texture", &T::GetTexture); }

namespace {
constexpr TColor32 kOpaqueBlack = 0xFF000000;
// Shared by WriteProperties and WriteStoredTexture, so raising it changes the number written in
// both records.
constexpr Integer kRecordVersion = 1;

void PutDouble(std::string& out, size_t at, Double v) { terrova::StoreLE<Double>(reinterpret_cast<Byte*>(&out[at]), v); }
void PutInt32(std::string& out, size_t at, Integer v) { terrova::StoreLE<Integer>(reinterpret_cast<Byte*>(&out[at]), v); }
// Writes a length byte and then at most maxLen characters, cutting longer text. The field takes
// maxLen + 1 bytes, and those past the text keep what the buffer already held.
void PutShortString(std::string& out, size_t at, const AnsiString& s, size_t maxLen) {
  size_t n = std::min(s.size(), maxLen);
  out[at] = char(n);
  std::memcpy(&out[at + 1], s.data(), n);
}
}  // namespace

// ---- TCustomTextureMapObject ----------------------------------------------------------------
TCustomTextureMapObject::TCustomTextureMapObject(TEarthObjectStore* parent)
    : TEarthObject(parent), fTextureData(new TTextureData()), fTransparentColor(clNone) {
  // The handler holds a bare pointer to this object, so the destructor has to unhook it before the
  // texture data goes.
  fTextureData->TextureStream()->OnChange = TNotifyEvent::Bind<&TCustomTextureMapObject::TextureChanged>(this);
}

TCustomTextureMapObject::~TCustomTextureMapObject() {
  fTextureData->TextureStream()->OnChange = {};
  delete fTextureData;
  fTextureData = nullptr;
}

// A new raster may have another size: the MER follows it.
void TCustomTextureMapObject::TextureChanged(TObject*) {
  Exclude(osValidMER);
  RedrawObject();
}

TBitmap32* TCustomTextureMapObject::GetTexture() const { return fTextureData ? fTextureData->TextureStream() : nullptr; }
bool TCustomTextureMapObject::IsTextureOK() const { return fTextureData && fTextureData->IsTextureOK(); }

void TCustomTextureMapObject::ClearTexture() { fTextureData->TextureStream()->Clear(kOpaqueBlack); }

AnsiString TCustomTextureMapObject::PrintableClassName() { return "TCustomTextureMapObject"; }

AnsiString TCustomTextureMapObject::LayerFolder() const {
  TEarthLayer* l = fParent ? fParent->Layer() : nullptr;
  return l ? l->FilePath() : AnsiString();
}

AnsiString TCustomTextureMapObject::GetFullMAPFilename() { return UnFixFilePath(fMAPFileName, LayerFolder()); }

void TCustomTextureMapObject::SetEarthUnitsPerPixel(Integer index, Integer value) {
  switch (index) {
    case 0: fEarthUnitsPerXPixel = fEarthUnitsPerYPixel = value; break;
    case 1: fEarthUnitsPerXPixel = value; break;
    case 2: fEarthUnitsPerYPixel = value; break;
    default: break;
  }
  // Setting the same point again is done for its side effects: SetCentroid drops the cached MER,
  // which depends on the units just changed, and asks for a redraw.
  SetCentroid(GetCentroid());
}

void TCustomTextureMapObject::SetTransparentColor(TColor value) {
  if (value == fTransparentColor) return;
  fTransparentColor = value;
  fTextureData->TransparentColor = value;
  RedrawObject();
}

void TCustomTextureMapObject::SetCentroid(const TPointLL& p) {
  fCentroid = p;
  Exclude(osValidMER);
  RedrawObject();
}

// Computes the rectangle once and keeps it until osValidMER is cleared. Without a usable texture
// the previous rectangle stays and still counts as valid, so code that changes the raster, scale
// or position must clear the flag.
TMER TCustomTextureMapObject::GetObjectMER() {
  if (HasState(osValidMER)) return fMER;
  Include(osValidMER);
  if (IsTextureOK()) {
    Integer w = fTextureData->Width(), h = fTextureData->Height();
    Integer lon = fCentroid.iLongX, lat = fCentroid.iLatY;
    Integer width = WrapMul(w, fEarthUnitsPerXPixel), height = WrapMul(h, fEarthUnitsPerYPixel);
    // The centroid is the raster's top left corner, not its middle. With 100 x 50 pixels at 10 and
    // 20 units and a centroid of (5000, 8000), width and height are both 1000, the MER starts at
    // (5000, 7000), and pixel (100, 50) maps to (6000, 7000).
    fMER = MER(lon, WrapSub(lat, height), width, height);
    fTextureData->MapPoint(lon, lat, 0, 0);
    fTextureData->MapPoint(WrapAdd(lon, width), WrapSub(lat, height), w, h);
  }
  return fMER;
}

bool TCustomTextureMapObject::LLInObject(const TPointLL& p, Integer tolerance) { return LLInObjectMER(p, tolerance); }

void TCustomTextureMapObject::SetMAPFileName(const AnsiString& name) {
  fMAPFileName = name;
  AnsiString full = GetFullMAPFilename();
  if (fEarth) fEarth->ResolveFilename(full, full);
  // LoadMAPFile takes its path from this field, so the full path must be in place before the call.
  // The form relative to the layer folder is put back only at the end.
  fMAPFileName = full;
  if (full.empty()) return;
  // A discardable or tiny object postpones its load unless osRedraw is set. Render comes back
  // through this setter as long as the texture is not usable.
  if ((!HasState(osDiscardable) && !HasState(osTiny)) || HasState(osRedraw)) LoadMAPFile();
  if (fTitle.empty()) fTitle = ExtractFileName(full);
  AnsiString folder = LayerFolder();
  if (!folder.empty()) fMAPFileName = FixFilePath(full, folder);
}

void TCustomTextureMapObject::SetStoredMAPFileName(const AnsiString& name) {
  if (name.empty()) return;
  AnsiString full = name;
  if (fEarth) fEarth->ResolveFilename(full, full);
  fMAPFileName = full;
  if (!full.empty()) {
    LoadMAPFile();
    if (fTitle.empty()) fTitle = ExtractFileName(full);
  }
  // The name was needed only for the load, since a stored object carries its raster in the stream.
  // An empty name returned earlier and leaves the present name and texture alone.
  fMAPFileName.clear();
}

bool TCustomTextureMapObject::LoadMAPFile() {
  fTextureData->LoadFromFile(terrova::NativePath(fMAPFileName));
  return IsTextureOK();
}

bool TCustomTextureMapObject::RenderTexture(TEarthHost* earth, TEarthObjectStateSet state, bool texture) {
  TEarthCanvas* c = earth ? earth->EarthCanvas() : nullptr;
  bool ok = IsTextureOK();
  if (!c) return ok;
  if (ok && texture) {
    GetObjectMER();  // places the texture's corners
    c->RenderTextureMap(fTextureData);
  }
  // The outline does not depend on the texture, so a selected object whose raster failed to load
  // still shows its rectangle.
  if (Selected() || ::HasState(state, osSelected)) {
    c->DefPen()->RenderAttribute(c, true);
    c->RenderProjectedMER(GetObjectMER());
  }
  return ok;
}

namespace {
// Keeps a bitmap's change event off for a scope.
struct TMutedChanges {
  TBitmap32* bitmap;
  TNotifyEvent hook;
  // The handler is copied before the event is emptied; the destructor puts it back even when a
  // load leaves the scope by an exception.
  explicit TMutedChanges(TBitmap32* b) : bitmap(b), hook(b->OnChange) { b->OnChange = {}; }
  ~TMutedChanges() { bitmap->OnChange = hook; }
};
}  // namespace

void TCustomTextureMapObject::Render(TEarthHost* earth, TEarthObjectStateSet state) {
  if (Updating()) return;
  if (IsTextureOK()) {
    RenderTexture(earth, state, true);
    return;
  }
  // Load again; a raster that came shows in the next frame. A failed load does
  // not ask for that frame, or a bad file would redraw forever.
  {
    TMutedChanges muted(fTextureData->TextureStream());
    SetMAPFileName(fMAPFileName);
  }
  // With the event muted, TextureChanged did not run during the load, so its clearing of the MER
  // flag has to be done here.
  Exclude(osValidMER);
  if (IsTextureOK()) RedrawObject();
  RenderTexture(earth, state, false);
}

void TCustomTextureMapObject::UnRender() { fTextureData->Delete(); }

void TCustomTextureMapObject::Assign(TPersistent* source) {
  TEarthObject::Assign(source);
  auto* s = Cast<TCustomTextureMapObject>(source);
  // A source of another class, or the object itself, gets no further than the inherited part.
  if (!s || s == this) return;
  SetEarthUnitsPerPixel(1, s->fEarthUnitsPerXPixel);
  SetEarthUnitsPerPixel(2, s->fEarthUnitsPerYPixel);
  SetTransparentColor(s->fTransparentColor);
  // The pixels are not copied; the raster is loaded from the named file, under the same conditions
  // as for any new name.
  SetMAPFileName(s->fMAPFileName);
}

void TCustomTextureMapObject::WriteProperties(TEarthStreamWriter* w) {
  if (!w) return;
  TEarthObject::WriteProperties(w);
  // ReadProperties takes the fields back in exactly this order, so a field added or moved here
  // must change there too.
  w->WriteInteger(kRecordVersion);
  w->WriteInteger(fCentroid.iLongX);
  w->WriteInteger(fCentroid.iLatY);
  w->WriteInteger(fEarthUnitsPerXPixel);
  w->WriteInteger(fEarthUnitsPerYPixel);
  w->WriteColor(fTransparentColor);
  w->WriteShortString(fMAPFileName);
}

void TCustomTextureMapObject::ReadProperties(TEarthStreamReader* r) {
  if (!r) return;
  TEarthObject::ReadProperties(r);
  r->ReadInteger();  // the record version
  // Separate declarators are evaluated left to right, which fixes longitude before latitude. Two
  // reads as arguments of one call would have no guaranteed order.
  Integer lon = r->ReadInteger(), lat = r->ReadInteger();
  fEarthUnitsPerXPixel = r->ReadInteger();
  fEarthUnitsPerYPixel = r->ReadInteger();
  fTransparentColor = r->ReadColor();
  SetMAPFileName(r->ReadShortString());
  // The scale fields were set directly, without their setter. This last call drops any MER
  // computed meanwhile, so the next one uses the values just read.
  SetCentroid(PointLL(lon, lat));
}

void TCustomTextureMapObject::WriteStoredTexture(TEarthStreamWriter* w) {
  w->WriteInteger(kRecordVersion);
  w->WriteBirmap32(fTextureData->TextureStream());
}

void TCustomTextureMapObject::ReadStoredTexture(TEarthStreamReader* r) {
  // Older files have no version number before the bitmap; reading one there would swallow the
  // bitmap's first four bytes.
  if (giFileVersion > TG_FILEVERSION1001) r->ReadInteger();
  r->ReadBirmap32(fTextureData->TextureStream());
}

bool TCustomTextureMapObject::SaveAsMapFile(const AnsiString& fileName) {
  terrova::TMapFileGeoreference geo;
  geo.Longitude = Double(EarthUnitsTo(fCentroid.iLongX, euSecond));
  geo.Latitude = Double(EarthUnitsTo(fCentroid.iLatY, euSecond));
  geo.XResolution = Double(fEarthUnitsPerXPixel) * 60 / GU_MINUTE;
  // The Y step is negative because latitude falls as the rows go down. A scale of GU_MINUTE units
  // per pixel gives 60 seconds in X and -60 in Y.
  geo.YResolution = Double(fEarthUnitsPerYPixel) * 60 / -GU_MINUTE;
  TBitmap bmp;
  bmp.Assign(fTextureData->TextureStream());
  std::vector<Byte> body = bmp.SaveToBytes();
  AnsiString date = DateToStr(Date());
  terrova::WriteFileAtomic(fileName, terrova::MapFileBytes(geo, std::string(body.begin(), body.end()), date));
  return true;
}

// ---- stored twins ---------------------------------------------------------------------------
void TBitmapStoredObject::Assign(TPersistent* source) {
  if (auto* s = AssignTwin<TBitmapStoredObject>(source)) SetMAPFileName(s->fMAPFileName);
}

bool TBitmapStoredObject::LoadMAPFile() {
  fTextureData->LoadFromFile(terrova::NativePath(fMAPFileName));
  return IsTextureOK();
}

void TCustomMapStoredObject::Assign(TPersistent* source) {
  // Copies the bare name without resolving or loading, whereas TBitmapStoredObject goes through
  // SetMAPFileName.
  if (auto* s = AssignTwin<TCustomMapStoredObject>(source)) fMAPFileName = s->fMAPFileName;
}

// ---- the map file -----------------------------------------------------------------------------
namespace terrova {

std::string MapFileBytes(const TMapFileGeoreference& geo, const std::string& bmpBytes, const AnsiString& dateText) {
  std::string out(MapFileBodyOffset, '\0');
  // The length byte and 51 characters fill bytes 0 to 51, right up to the magic at 52. In the same
  // way the date at 111 ends at 131, before the integers that start at 132.
  PutShortString(out, 0, "Terrova Map File", 51);
  PutInt32(out, 52, MapFileMagic);
  PutInt32(out, 56, MapFileVersion);
  PutShortString(out, 60, "Brightfold", 10);
  PutShortString(out, 111, dateText, 20);
  for (size_t i = 0; i < 6; ++i) PutInt32(out, 132 + 4 * i, -999);
  const size_t g = MapFileHeaderSize, r = g + MapFileGeoSize;
  // The fill is the character '0', not zero bytes, and it must come before the four doubles or it
  // would overwrite them.
  std::memset(&out[g], '0', MapFileGeoSize + MapFileReservedSize);
  PutDouble(out, g + 16, geo.Longitude);
  PutDouble(out, g + 24, geo.Latitude);
  PutDouble(out, g + 32, geo.XResolution);
  PutDouble(out, g + 40, geo.YResolution);
  // Followed by the '0' fill, each of these bytes forms what PutShortString would write for the
  // text "0", once every 20 bytes.
  for (size_t i = 0; i < 6; ++i) out[r + 20 * i] = 1;
  return out + bmpBytes;
}

bool ParseMapFile(const Byte* data, size_t size, TMapFileGeoreference& geo, size_t& bmpOffset) {
  // The size is tested first, so the magic is never read from a shorter buffer. On false, geo and
  // bmpOffset are left untouched.
  if (size < MapFileBodyOffset || LoadLE<Integer>(data + 52) != MapFileMagic) return false;
  const Byte* g = data + MapFileHeaderSize;
  geo.Longitude = LoadLE<Double>(g + 16);
  geo.Latitude = LoadLE<Double>(g + 24);
  geo.XResolution = LoadLE<Double>(g + 32);
  geo.YResolution = LoadLE<Double>(g + 40);
  bmpOffset = MapFileBodyOffset;
  return true;
}

bool EarthUnitsPerPixelFromSeconds(Double secondsPerPixel, Integer& out) {
  // Reverses the conversion in SaveAsMapFile: 60 seconds per pixel gives GU_MINUTE units and 30
  // gives half of that, with the sign kept.
  return RoundToInteger(double(GU_MINUTE) * secondsPerPixel / 60, out);
}

}  // namespace terrova

void GIS_EarthObjectsTexture_Initialize() {
  for (TClass c : {TCustomTextureMapObject::StaticClass(), TBitmapObject::StaticClass(),
                   TBitmapStoredObject::StaticClass(), TCustomMapObject::StaticClass(),
                   TCustomMapStoredObject::StaticClass()})
    terrova::GisRegisterClass(c);
}
