// GIS_EarthObjectsTexture: georeferenced raster objects. The raster (the
// texture, a 32-bit bitmap) hangs from its top-left corner, the object's
// centroid, and covers EarthUnitsPerXPixel x EarthUnitsPerYPixel earth units a
// pixel, southward and eastward. File-backed objects keep a file name (relative
// to the layer file's folder) and load the raster on demand; the stored twins
// keep the raster itself in the layer stream. The map file (JMF) is written
// here and read by TTerrovaMapObject (GIS_EarthObjectsForMaps).
#pragma once

#include <string>

#include "GIS_Classes.h"

class TBitmap32;

using TMapFileName = AnsiString;

class TCustomTextureMapObject : public TEarthObject {
  TR_CLASS(TCustomTextureMapObject, TEarthObject)
  explicit TCustomTextureMapObject(TEarthObjectStore* parent);
  ~TCustomTextureMapObject() override;

  // ---- slots added by this class
  virtual void SetMAPFileName(const AnsiString& name);
  // Loads the raster of MAPFileName (a picture file here); whether one is loaded.
  virtual bool LoadMAPFile();
  // MAPFileName expanded against the folder of the layer's file.
  virtual AnsiString GetFullMAPFilename();
  // Writes the raster and its georeference as a map file; raises when the
  // file system fails (the old file, if any, is kept then).
  virtual bool SaveAsMapFile(const AnsiString& fileName);

  void Assign(TPersistent* source) override;
  AnsiString PrintableClassName() override;
  TMER GetObjectMER() override;
  void SetCentroid(const TPointLL& p) override;
  void WriteProperties(TEarthStreamWriter* writer) override;
  void ReadProperties(TEarthStreamReader* reader) override;
  void Render(TEarthHost* earth, TEarthObjectStateSet state) override;
  void UnRender() override;
  bool LLInObject(const TPointLL& p, Integer tolerance) override;

  // Index 0 sets both axes, 1 the X axis, 2 the Y axis; then the anchor is set again.
  void SetEarthUnitsPerPixel(Integer index, Integer value);
  void SetTransparentColor(TColor value);
  TBitmap32* GetTexture() const;
  bool IsTextureOK() const;

  const AnsiString& MAPFileName() const { return fMAPFileName; }
  Integer EarthUnitsPerXPixel() const { return fEarthUnitsPerXPixel; }
  Integer EarthUnitsPerYPixel() const { return fEarthUnitsPerYPixel; }
  TColor TransparentColor() const { return fTransparentColor; }
  TTextureData* TextureData() const { return fTextureData; }
  // The texture cleared to opaque black, as the format readers begin.
  void ClearTexture();

 protected:
  // Draws the texture (when asked and usable) and the frame of a selected
  // object; whether the texture is usable.
  bool RenderTexture(TEarthHost* earth, TEarthObjectStateSet state, bool texture);
  // The stored twins' forms of the file-name setter and of the texture body.
  void SetStoredMAPFileName(const AnsiString& name);
  void WriteStoredTexture(TEarthStreamWriter* writer);
  void ReadStoredTexture(TEarthStreamReader* reader);
  // The folder of the layer's file, or empty.
  AnsiString LayerFolder() const;

  TTextureData* fTextureData = nullptr;
  AnsiString fMAPFileName;
  Integer fEarthUnitsPerXPixel = GU_MINUTE;
  Integer fEarthUnitsPerYPixel = GU_MINUTE;
  TColor fTransparentColor;

 private:
  void TextureChanged(TObject* sender);
};

// A raster from an ordinary picture file.
class TBitmapObject : public TCustomTextureMapObject {
  TR_CLASS(TBitmapObject, TCustomTextureMapObject)
  explicit TBitmapObject(TEarthObjectStore* parent) : TCustomTextureMapObject(parent) {}
};

namespace terrova {
// The stored twin of a texture class: the raster itself travels in the layer
// stream after Base's record, and is always drawn.
template <class Base> class TStoredTextureTwin : public Base {
 public:
  using Base::Base;
  void WriteProperties(TEarthStreamWriter* writer) override {
    if (!writer) return;
    Base::WriteProperties(writer);
    this->WriteStoredTexture(writer);
  }
  void ReadProperties(TEarthStreamReader* reader) override {
    if (!reader) return;
    Base::ReadProperties(reader);
    this->ReadStoredTexture(reader);
  }
  void Render(TEarthHost* earth, TEarthObjectStateSet state) override {
    if (!this->Updating()) this->RenderTexture(earth, state, true);
  }
  void UnRender() override {}
  void SetMAPFileName(const AnsiString& name) override { this->SetStoredMAPFileName(name); }

 protected:
  // Base's Assign, then the raster of another Self; that source, or nil.
  template <class Self> Self* AssignTwin(TPersistent* source) {
    Base::Assign(source);
    auto* s = Cast<Self>(source);
    if (!s || s == this) return nullptr;
    this->fTextureData->Assign(s->fTextureData);
    return s;
  }
};
}  // namespace terrova

class TBitmapStoredObject : public terrova::TStoredTextureTwin<TBitmapObject> {
  TR_CLASS(TBitmapStoredObject, TBitmapObject)
  using TStoredTextureTwin::TStoredTextureTwin;
  void Assign(TPersistent* source) override;
  bool LoadMAPFile() override;
};

// The base of the map-product readers; reads nothing itself.
class TCustomMapObject : public TCustomTextureMapObject {
  TR_CLASS(TCustomMapObject, TCustomTextureMapObject)
  explicit TCustomMapObject(TEarthObjectStore* parent) : TCustomTextureMapObject(parent) {}
  bool LoadMAPFile() override { return false; }
};

class TCustomMapStoredObject : public terrova::TStoredTextureTwin<TCustomMapObject> {
  TR_CLASS(TCustomMapStoredObject, TCustomMapObject)
  using TStoredTextureTwin::TStoredTextureTwin;
  void Assign(TPersistent* source) override;
};

namespace terrova {
// The map file (JMF): a 156-byte header, a 96-byte georeference block, a
// 120-byte reserved block, then the raster as a BMP file.
inline constexpr Integer MapFileMagic = 22334491;
inline constexpr Integer MapFileVersion = 1000;
inline constexpr size_t MapFileHeaderSize = 156, MapFileGeoSize = 96, MapFileReservedSize = 120;
inline constexpr size_t MapFileBodyOffset = MapFileHeaderSize + MapFileGeoSize + MapFileReservedSize;

struct TMapFileGeoreference {
  Double Longitude = 0, Latitude = 0;  // seconds of arc, top-left corner
  Double XResolution = 0;              // seconds of arc a pixel
  Double YResolution = 0;              // negative: rows run southward
};

// The bytes of a map file holding bmpBytes, with the date text of the header.
std::string MapFileBytes(const TMapFileGeoreference& geo, const std::string& bmpBytes, const AnsiString& dateText);
// The georeference of map-file bytes, and where the BMP starts; false when the
// bytes are too short for the three blocks or the magic is wrong.
bool ParseMapFile(const Byte* data, size_t size, TMapFileGeoreference& geo, size_t& bmpOffset);
// Earth units a pixel from seconds a pixel (× 90000 / 60, rounded); false when
// the result is not finite or does not fit.
bool EarthUnitsPerPixelFromSeconds(Double secondsPerPixel, Integer& out);
}  // namespace terrova

// Registers the streamable classes of this unit (an entry of InitKernelForTerrova).
void GIS_EarthObjectsTexture_Initialize();
