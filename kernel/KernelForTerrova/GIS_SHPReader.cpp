#include "GIS_SHPReader.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <utility>

#include "ByteOrder.h"
#include "GIS_DbFieldSelector.h"
#include "GIS_EarthObjects.h"
#include "SysUtils.h"
#include "SysUtilsOS.h"

TR_CLASS_IMPL(EDBFException) {}
TR_CLASS_IMPL(TEarthDBFReader) {}
TR_CLASS_IMPL(TEarthSHPReader) {
  c.prop("LongXDivisor", &T::LongXDivisor);
  c.prop("LatYDivisor", &T::LatYDivisor);
  c.prop("LongXShift", &T::LongXShift);
  c.prop("LatYShift", &T::LatYShift);
  c.prop("TitleColumn", &T::TitleColumn, &T::SetTitleColumn);
}

using terrova::LoadBE;
using terrova::LoadLE;

namespace {
const char* const SNewObject = "New Object";
constexpr Integer kShapeHeader = 100;
constexpr Integer kRecordHeader = 8;

// Degrees to earth units; values that are not finite count as 0.
inline Integer DegreesToEU(double v) {
  if (!std::isfinite(v)) return 0;
  return DecimalToEarthUnits(std::clamp(v, -1e6, 1e6));
}
}  // namespace

// ---- TEarthDBFReader -----------------------------------------------------------------------------
TEarthDBFReader::TEarthDBFReader(const AnsiString& fileName) : fFileName(fileName) {
  std::unique_ptr<TFileStream> f(new TFileStream(fileName, fmOpenRead | fmShareDenyNone));
  Byte head[32] = {};
  if (f->Read(head, 32) != 32 || (head[0] != 3 && head[0] != 0x83))
    throw EDBFException("Unsupported DBase III version in Stream");
  fRecordCount = std::max(LoadLE<Integer>(head + 4), 0);
  fHeaderLength = LoadLE<Word>(head + 8);
  fRecordLength = LoadLE<Word>(head + 10);
  Int64 size = f->Size();
  if (fHeaderLength < 33 || fHeaderLength > size || fRecordLength == 0)
    throw EDBFException("Unsupported DBase III version in Stream");
  fRecord.assign(fRecordLength, ' ');
  Integer descriptors = (fHeaderLength - 32) / 32;
  std::vector<char> raw(size_t(descriptors) * 32);
  if (!raw.empty()) f->ReadBuffer(raw.data(), LongInt(raw.size()));
  Integer position = 1;  // after the deletion flag
  for (Integer i = 0; i < descriptors; ++i) {
    const char* d = raw.data() + size_t(i) * 32;
    if (d[0] == 0 || d[0] == 0x0D) break;
    Field fd{};
    std::memcpy(fd.Descriptor, d, 32);
    Integer length = Byte(d[16]);
    // Fields are clamped to the record.
    fd.Position = std::min<Integer>(position, fRecordLength);
    fd.Length = std::clamp<Integer>(fRecordLength - fd.Position, 0, length);
    terrova::StoreLE(fd.Descriptor + 12, fd.Position);
    fFields.push_back(fd);
    position += length;
  }
  fFieldCount = Integer(fFields.size());
  fStream = f.release();
  First();
}

TEarthDBFReader::~TEarthDBFReader() { delete fStream; }

AnsiString TEarthDBFReader::GetFieldName(Integer index) {
  if (index < 0 || index >= fFieldCount) return AnsiString();
  const char* n = fFields[size_t(index)].Descriptor;
  return AnsiString(n, strnlen(n, 11));
}

AnsiChar TEarthDBFReader::GetFieldType(Integer index) {
  if (index < 0 || index >= fFieldCount) return 0;
  return fFields[size_t(index)].Descriptor[11];
}

AnsiString TEarthDBFReader::GetFieldValue(Integer index) {
  if (index < 0 || index >= fFieldCount) return AnsiString();
  const Field& f = fFields[size_t(index)];
  return Trim(AnsiString(fRecord.data() + f.Position, size_t(f.Length)));
}

void TEarthDBFReader::GotoRecord(Integer number) {
  if (number <= 0) return;
  Int64 at = Int64(fHeaderLength) + Int64(number - 1) * fRecordLength;
  std::fill(fRecord.begin(), fRecord.end(), ' ');
  if (at < fStream->Size()) {
    fStream->SetPosition(at);
    fStream->Read(fRecord.data(), LongInt(fRecord.size()));
  }
  fCurrentRecord = number - 1;
}

void TEarthDBFReader::First() {
  fCurrentRecord = 1;
  fStream->SetPosition(fHeaderLength);
}

// ---- TEarthSHPReader -----------------------------------------------------------------------------
TEarthSHPReader::~TEarthSHPReader() {
  fDestroying = true;
  Close();
  FreeFiles();
}

void TEarthSHPReader::FreeFiles() {
  fIndex.Free();
  delete std::exchange(fDBF, nullptr);
  delete std::exchange(fShape, nullptr);
}

void TEarthSHPReader::SetTitleColumn(Integer value) {
  if (value == fTitleColumn) return;
  fTitleColumn = value;
  UnloadObjects();
}

bool TEarthSHPReader::MapDataHeader(TStream* stream) {
  stream->SetPosition(0);
  Byte h[kShapeHeader];
  if (stream->Read(h, kShapeHeader) != kShapeHeader || LoadBE<Integer>(h) != 9994)
    throw EEarthException("Invalid SHP file ");
  fIndex.Start();
  if (LoadLE<Integer>(h + 28) != 1000) throw EEarthException("Invalid SHP file version ");
  return true;
}

bool TEarthSHPReader::MapDataObject(TStream* stream, Integer index) {
  Int64 at = stream->Position(), size = stream->Size();
  if (at >= size) return false;
  auto* base = static_cast<const Byte*>(fShape->Memory());
  if (at + kRecordHeader > size || LoadBE<Integer>(base + at + 4) < 0 ||
      at + kRecordHeader + 2 * Int64(LoadBE<Integer>(base + at + 4)) > size)
    throw EEarthException(Format("Truncated SHP file %s: record %d at offset %d goes past the end of the file",
                                 fFileName, index + 1, Integer(at)));
  if (index >= fIndex.Length()) fIndex.SetLength(index + 128);
  Integer* e = fIndex.Entry(index);
  e[0] = Integer(at);
  e[1] = fDBF ? index + 1 : 0;
  return true;
}

TEarthObject* TEarthSHPReader::LoadObject(Integer i, bool) {
  Integer* entry = fIndex.Find(i);
  if (!entry || !fShape) throw EEarthException(Format("SHP record %d is not mapped", i + 1));
  const auto* base = static_cast<const Byte*>(fShape->Memory());
  Int64 size = fShape->Size();
  Int64 at = entry[0];
  if (at < kShapeHeader || at + kRecordHeader + 4 > size)
    throw EEarthException(Format("SHP record %d lies outside %s", i + 1, fFileName));
  Int64 length = 2 * Int64(uint32_t(LoadBE<Integer>(base + at + 4)));
  Int64 end = std::min(at + kRecordHeader + length, size);
  const Byte* p = base + at + kRecordHeader;
  Int64 content = end - (at + kRecordHeader);  // bytes of the record, clamped to the file
  if (fDBF) fDBF->GotoRecord(entry[1]);
  Integer type = content >= 4 ? LoadLE<Integer>(p) : 0;

  terrova::TReadingObject<TGeoDataObject> o(new TGeoDataObject(this));
  auto lon = [&](const Byte* q) { return DegreesToEU(LoadLE<double>(q) / LongXDivisor + LongXShift); };
  auto lat = [&](const Byte* q) { return DegreesToEU(LoadLE<double>(q) / LatYDivisor + LatYShift); };
  TGroupsStore* groups = o->PointsGroups();
  switch (type) {
    case 1:  // point
      if (content >= 20) o->SetCentroid(PointLL(lon(p + 4), lat(p + 12)));
      break;
    case 3:    // polyline
    case 5: {  // polygon
      if (content < 44) break;
      Integer parts = LoadLE<Integer>(p + 36), points = LoadLE<Integer>(p + 40);
      if (parts <= 0 || points < 0 || 44 + Int64(parts) * 4 + Int64(points) * 16 > content) break;
      const Byte* starts = p + 44;
      const Byte* xy = starts + Int64(parts) * 4;
      groups->SetCount(parts);
      Integer from = std::clamp(LoadLE<Integer>(starts), 0, points);
      for (Integer k = 0; k < parts; ++k) {
        Integer to = k + 1 < parts ? std::clamp(LoadLE<Integer>(starts + 4 * (k + 1)), from, points) : points;
        TPointStore* g = groups->Group(k);
        Integer* raw = g->SetCountForOverwrite(to - from);
        for (Integer j = from; j < to; ++j, raw += 2) {
          const Byte* q = xy + Int64(j) * 16;
          TPointLL pt = PointLL(lon(q), lat(q + 8));
          raw[0] = pt.iLongX;
          raw[1] = pt.iLatY;
        }
        g->Refresh();
        from = to;
      }
      o->SetClosed(type == 5);
      break;
    }
    case 8: {  // multipoint
      if (content < 40) break;
      Integer points = LoadLE<Integer>(p + 36);
      if (points <= 0 || 40 + Int64(points) * 16 > content) break;
      TPointStore* g = groups->Group(0);
      Integer* raw = g->SetCountForOverwrite(points);
      for (Integer j = 0; j < points; ++j, raw += 2) {
        TPointLL pt = PointLL(lon(p + 40 + Int64(j) * 16), lat(p + 48 + Int64(j) * 16));
        raw[0] = pt.iLongX;
        raw[1] = pt.iLatY;
      }
      g->Refresh();
      break;
    }
    default:  // null and other shapes: an empty object keeps record i on table row i + 1
      break;
  }
  if (fDBF) {
    o->SetTitle(fTitleColumn == -1 ? AnsiString(SNewObject) : fDBF->GetFieldValue(fTitleColumn));
    o->SetID(entry[1]);
  }
  fShape->SetPosition(at + kRecordHeader + length);
  return o.release();
}

bool TEarthSHPReader::InternalOpen() {
  if (!FileExists(fFileName)) return false;
  Name = ExtractFileName(fFileName);
  return OpenThrough(
      [this] {
        LoadMetaData();
        fShape = MapShapeFile(fFileName);
        if (fShape->Size() > 0x7FFFFFFF) throw EEarthException("SHP file too large: " + fFileName);
        AnsiString table = terrova::CompanionFile(fFileName, ".dbf");
        if (FileExists(table)) {
          fDBF = new TEarthDBFReader(table);
          std::unique_ptr<TGISDbFieldSelector> form(new TGISDbFieldSelector(nullptr));
          form->SetStatusText("SHP Layer file: " + Name + "   DataBase file: " + ExtractFileName(table));
          if (form->Execute(fDBF)) SetTitleColumn(form->SelectedField());
        }
        if (!fIndex.Exists()) MapAndKeep(fShape);
      },
      [this] { FreeFiles(); });
}

bool TEarthSHPReader::InternalClose() {
  SetCount(0);
  FreeFiles();
  return TEarthFileReader::InternalClose();
}

void TEarthSHPReader::SaveMetaData() {
  WriteCache([&](TEarthStreamWriter& w) {
    w.WriteDouble(LongXDivisor);
    w.WriteDouble(LatYDivisor);
    w.WriteDouble(LongXShift);
    w.WriteDouble(LatYShift);
    w.WriteInteger(fTitleColumn);
    Integer n = fIndex.Length();
    w.WriteInteger(n);
    if (n == 0) return;
    std::vector<Byte> raw(size_t(n) * 8);
    for (Integer i = 0; i < n; ++i) {
      terrova::StoreLE(raw.data() + size_t(i) * 8, fIndex.Entry(i)[0]);
      terrova::StoreLE(raw.data() + size_t(i) * 8 + 4, fIndex.Entry(i)[1]);
    }
    w.WriteBuffer(raw.data(), LongInt(raw.size()));
  });
}

void TEarthSHPReader::LoadMetaData() {
  ReadCache(
      [&](TEarthStreamReader& r) {
        Double d[4];
        for (Double& v : d) v = r.ReadDouble();
        Integer column = r.ReadInteger();
        Integer n = r.ReadInteger();
        r.CheckCount(n, 8);
        if (n < fCount) throw EReadError("Metadata cache holds fewer entries than objects");
        fIndex.Start();
        fIndex.SetLength(n);
        if (n > 0) r.ReadBuffer(fIndex.Entry(0), n * 8);
        for (Integer i = 0; i < n; ++i) {
          Integer* e = fIndex.Entry(i);
          e[0] = LoadLE<Integer>(e);
          e[1] = LoadLE<Integer>(e + 1);
        }
        LongXDivisor = d[0], LatYDivisor = d[1], LongXShift = d[2], LatYShift = d[3];
        if (fTitleColumn == -1) fTitleColumn = column;
      },
      [&] { fIndex.Free(); });
}

void TEarthSHPReader::LoadEnvironment(TGXML_Element* e) {
  if (!e) return;
  LongXDivisor = Double(XMLReadFloat(e, "LongXDivisor", LongXDivisor));
  LatYDivisor = Double(XMLReadFloat(e, "LatYDivisor", LatYDivisor));
  LongXShift = Double(XMLReadFloat(e, "LongXShift", LongXShift));
  LatYShift = Double(XMLReadFloat(e, "LatYShift", LatYShift));
  SetTitleColumn(XMLReadInteger(e, "TitleColumn", fTitleColumn));
  TEarthFileReader::LoadEnvironment(e);
}

TGXML_Element* TEarthSHPReader::SaveEnvironment() {
  TGXML_Element* e = TEarthFileReader::SaveEnvironment();
  e->AddFloatAttribute("LongXDivisor", LongXDivisor);
  e->AddFloatAttribute("LatYDivisor", LatYDivisor);
  e->AddFloatAttribute("LongXShift", LongXShift);
  e->AddFloatAttribute("LatYShift", LatYShift);
  e->AddIntegerAttribute("TitleColumn", fTitleColumn);
  return e;
}

void GIS_SHPReader_Initialize() { terrova::GisRegisterClass(TEarthSHPReader::StaticClass()); }
