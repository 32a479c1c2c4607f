/*
 * Reads shapefile layers, with an optional dBASE table beside them, into earth objects. Opening
 * takes cached settings and offsets if there are any, maps the geometry file, checks that its
 * coordinates look like degrees, opens the table and, without a cached index, scans the records
 * into one. LoadObject later decodes a single record through its index entry and takes the title
 * from the matching table row. Broken headers and record framing raise exceptions, whereas
 * unreadable record contents give an empty object and one message per kind for each opening.
 */
#include "GIS_SHPReader.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <utility>

#include "ByteOrder.h"
#include "GIS_EarthObjects.h"
#include "GIS_KernelServices.h"
#include "SysUtils.h"
#include "SysUtilsOS.h"

TR_CLASS_IMPL(EDBFException) {}
TR_CLASS_IMPL(TEarthDBFReader) {}
TR_CLASS_IMPL(TEarthSHPReader) {
  c.prop("LongXDivisor", &T::LongXDivisor);
  c.prop("LatYDivisor", &T::LatYDivisor);
  c.prop("LongXShift", &T::LongXShift);
  c.prop("LatYShift", &T::LatYShift);
  // Goes through the setter because a new column makes the titles of loaded objects stale.
  c.prop("TitleColumn", &T::TitleColumn, &T::SetTitleColumn);
}

using terrova::LoadBE;
using terrova::LoadLE;

namespace {
// The title given to objects when a table is present but no title column is chosen.
const char* const SNewObject = "New Object";
// Size of the main file header; no record can start before this offset.
constexpr Integer kShapeHeader = 100;
// Each record starts with its number and its length, four bytes each.
constexpr Integer kRecordHeader = 8;
// Upper limit on how much of a .prj file is read, so an oversized one costs little memory.
constexpr Integer kMaxPrj = 64 * 1024;
// Beyond these (after the linear correction) coordinates are not degrees.
constexpr double kMaxLongitude = 360, kMaxLatitude = 90.5;

// Degrees to earth units; values that are not finite count as 0. The
// conversion keeps whole degrees modulo 360 and the fraction, which fmod
// leaves exact, so that values of any size convert as smaller ones do.
inline Integer DegreesToEU(double v) {
  if (!std::isfinite(v)) return 0;
  // For example, 725.5 becomes 5.5, while values below 360 skip the division.
  return DecimalToEarthUnits(std::fabs(v) < 360 ? v : std::fmod(v, 360.0));
}

// Metres to earth units, bounded so that the result fits.
inline Integer MetresToEU(double v) {
  if (!std::isfinite(v)) return 0;
  return HeightUnitsFrom(std::clamp(v, -1e7, 1e7), huMeter);
}

// The geometry a shape type stores.
enum class TShapeKind { Null, Point, Poly, MultiPoint, Patch, Unknown };
// How a record is to be read: closed marks polygons, and z tells that heights follow the
// coordinates.
struct TShapeType {
  TShapeKind kind;
  bool closed;
  bool z;
};

// Maps the numeric type to a layout. The measured variants 21, 23, 25 and 28 are read like the
// plain types, since their measures come after the coordinates and can be left out.
TShapeType DescribeShape(Integer type) {
  switch (type) {
    case 0: return {TShapeKind::Null, false, false};
    case 1:
    case 21: return {TShapeKind::Point, false, false};
    case 11: return {TShapeKind::Point, false, true};
    case 3:
    case 23: return {TShapeKind::Poly, false, false};
    case 13: return {TShapeKind::Poly, false, true};
    case 5:
    case 25: return {TShapeKind::Poly, true, false};
    case 15: return {TShapeKind::Poly, true, true};
    case 8:
    case 28: return {TShapeKind::MultiPoint, false, false};
    case 18: return {TShapeKind::MultiPoint, false, true};
    case 31: return {TShapeKind::Patch, true, true};
    default: return {TShapeKind::Unknown, false, false};
  }
}

// Whether a coordinate system text (WKT) describes projected coordinates.
bool NamesProjectedSystem(const AnsiString& wkt) {
  // Raised to upper case so that the match ignores case. The search covers the whole text, so a
  // projected system nested in a compound one is found too.
  AnsiString u = UpperCase(wkt);
  for (const char* key : {"PROJCS[", "PROJCRS[", "PROJECTEDCRS["})
    if (u.find(key) != AnsiString::npos) return true;
  return false;
}
}  // namespace

// ---- TEarthDBFReader -----------------------------------------------------------------------------
TEarthDBFReader::TEarthDBFReader(const AnsiString& fileName) : fFileName(fileName) {
  // The destructor does not run when a constructor throws, so the stream stays in a smart pointer
  // until every check has passed.
  std::unique_ptr<TFileStream> f(new TFileStream(fileName, fmOpenRead | fmShareDenyNone));
  Byte head[32] = {};
  const char* const unsupported = "Unsupported DBase III version in Stream";
  if (f->Read(head, 32) != 32)
    throw EDBFException(Format("%s: %s is shorter than its 32-byte header", unsupported, fileName));
  if (head[0] != 3 && head[0] != 0x83)
    throw EDBFException(
        Format("%s: %s starts with the version byte %d, not 3 or 131", unsupported, fileName, Integer(head[0])));
  // A negative count is taken as no records.
  fRecordCount = std::max(LoadLE<Integer>(head + 4), 0);
  fHeaderLength = LoadLE<Word>(head + 8);
  fRecordLength = LoadLE<Word>(head + 10);
  Int64 size = f->Size();
  // The smallest header is 32 bytes plus a terminator. This test also keeps the descriptor count
  // from going negative and the read of the descriptors within the file.
  if (fHeaderLength < 33 || fHeaderLength > size || fRecordLength == 0)
    throw EDBFException(Format("%s: %s claims a header of %d bytes and records of %d bytes in %d bytes", unsupported,
                               fileName, Integer(fHeaderLength), Integer(fRecordLength), Integer(size)));
  // Blank until the first GotoRecord, so fields read before then come out empty.
  fRecord.assign(fRecordLength, ' ');
  // The division drops the terminator byte: a header of 97 bytes gives 65 / 32 = 2 descriptors.
  Integer descriptors = (fHeaderLength - 32) / 32;
  std::vector<char> raw(size_t(descriptors) * 32);
  if (!raw.empty()) f->ReadBuffer(raw.data(), LongInt(raw.size()));
  Integer position = 1;  // after the deletion flag
  for (Integer i = 0; i < descriptors; ++i) {
    const char* d = raw.data() + size_t(i) * 32;
    // A zero or carriage return byte ends the list, even when the header has room for more.
    if (d[0] == 0 || d[0] == 0x0D) break;
    Field fd{};
    std::memcpy(fd.Descriptor, d, 32);
    Integer length = Byte(d[16]);
    // Fields are clamped to the record.
    fd.Position = std::min<Integer>(position, fRecordLength);
    // In a record of 20 bytes, a field at 15 with a declared length of 10 is cut to 5. The
    // position still advances by 10, so the next field starts at 20 with length 0 and reads as
    // empty.
    fd.Length = std::clamp<Integer>(fRecordLength - fd.Position, 0, length);
    // The kept descriptor copy gets the computed start, whatever the file held in those bytes.
    terrova::StoreLE(fd.Descriptor + 12, fd.Position);
    fFields.push_back(fd);
    position += length;
  }
  fFieldCount = Integer(fFields.size());
  // From here on the destructor owns the stream.
  fStream = f.release();
  First();
}

TEarthDBFReader::~TEarthDBFReader() { delete fStream; }

AnsiString TEarthDBFReader::GetFieldName(Integer index) {
  if (index < 0 || index >= fFieldCount) return AnsiString();
  const char* n = fFields[size_t(index)].Descriptor;
  // The name takes up to 11 bytes and need not end in a zero, so the scan is bounded.
  return AnsiString(n, strnlen(n, 11));
}

AnsiChar TEarthDBFReader::GetFieldType(Integer index) {
  if (index < 0 || index >= fFieldCount) return 0;
  return fFields[size_t(index)].Descriptor[11];
}

// Reads from the record that GotoRecord loaded last. An index out of range, including -1, gives an
// empty string.
AnsiString TEarthDBFReader::GetFieldValue(Integer index) {
  if (index < 0 || index >= fFieldCount) return AnsiString();
  const Field& f = fFields[size_t(index)];
  return Trim(AnsiString(fRecord.data() + f.Position, size_t(f.Length)));
}

// Numbers start at 1; zero and negative ones leave the loaded record unchanged.
void TEarthDBFReader::GotoRecord(Integer number) {
  if (number <= 0) return;
  // Widened before multiplying so that large tables do not overflow. With a header of 97 bytes and
  // records of 20, record 3 starts at 97 + 2 * 20 = 137.
  Int64 at = Int64(fHeaderLength) + Int64(number - 1) * fRecordLength;
  // Cleared first, so a row past the end or cut short shows blanks and not the previous row's
  // values.
  std::fill(fRecord.begin(), fRecord.end(), ' ');
  if (at < fStream->Size()) {
    fStream->SetPosition(at);
    fStream->Read(fRecord.data(), LongInt(fRecord.size()));
  }
  fCurrentRecord = number - 1;
}

// Only moves the stream; the record buffer keeps its contents until GotoRecord.
void TEarthDBFReader::First() {
  fCurrentRecord = 1;
  fStream->SetPosition(fHeaderLength);
}

// ---- TEarthSHPReader -----------------------------------------------------------------------------
TEarthSHPReader::~TEarthSHPReader() {
  // Set before Close so that code run while closing can tell that the object is going away.
  fDestroying = true;
  Close();
  FreeFiles();
}

// Each pointer is cleared as it is deleted, so the method can run again, as it does when the
// destructor follows a normal close.
void TEarthSHPReader::FreeFiles() {
  fIndex.Free();
  delete std::exchange(fDBF, nullptr);
  delete std::exchange(fShape, nullptr);
}

// Titles are fixed when an object loads, so a new column unloads the objects and later loads pick
// up the new titles. Setting the same value costs nothing.
void TEarthSHPReader::SetTitleColumn(Integer value) {
  if (value == fTitleColumn) return;
  fTitleColumn = value;
  UnloadObjects();
}

// Checks the file before its records are scanned and starts a fresh index. The format mixes byte
// orders: the file code is big-endian and the version little-endian.
bool TEarthSHPReader::MapDataHeader(TStream* stream) {
  stream->SetPosition(0);
  Byte h[kShapeHeader];
  Integer got = stream->Read(h, kShapeHeader);
  if (got != kShapeHeader)
    throw EEarthException(Format("Invalid SHP file %s: the header needs 100 bytes, the file has %d", fFileName, got));
  if (LoadBE<Integer>(h) != 9994)
    throw EEarthException(Format("Invalid SHP file %s: the file code is %d, not 9994", fFileName, LoadBE<Integer>(h)));
  fIndex.Start();
  if (LoadLE<Integer>(h + 28) != 1000)
    throw EEarthException(
        Format("Invalid SHP file version in %s: the version is %d, not 1000", fFileName, LoadLE<Integer>(h + 28)));
  return true;
}

// Adds one index entry for the record at the stream's position, and returns false at the end of
// the file. Offsets from the stream are applied to the memory of fShape, so the stream must be
// that one. The position is not moved on here.
bool TEarthSHPReader::MapDataObject(TStream* stream, Integer index) {
  Int64 at = stream->Position(), size = stream->Size();
  if (at >= size) return false;
  auto* base = static_cast<const Byte*>(fShape->Memory());
  if (at + kRecordHeader > size)
    throw EEarthException(Format("Truncated SHP file %s: record %d at offset %d has no whole record header", fFileName,
                                 index + 1, Integer(at)));
  // The length counts 16-bit words and leaves out the record header: a length of 10 means 20 bytes
  // of content and 28 bytes in all.
  Integer words = LoadBE<Integer>(base + at + 4);
  if (words < 0)
    throw EEarthException(Format("Invalid SHP file %s: record %d at offset %d has the negative length %d", fFileName,
                                 index + 1, Integer(at), words));
  // Computed in 64 bits, since twice a large length would overflow an Integer.
  if (at + kRecordHeader + 2 * Int64(words) > size)
    throw EEarthException(Format("Truncated SHP file %s: record %d at offset %d goes past the end of the file",
                                 fFileName, index + 1, Integer(at)));
  // Grown in steps of 128 entries to avoid a resize for each record.
  if (index >= fIndex.Length()) fIndex.SetLength(index + 128);
  Integer* e = fIndex.Entry(index);
  // The offset fits because InternalOpen refuses files above 2 GB.
  e[0] = Integer(at);
  // Table rows are numbered from 1 and follow the order of the shapes; 0 stands for no table.
  e[1] = fDBF ? index + 1 : 0;
  return true;
}

// Each kind of problem has one bit in fReported, so a file with thousands of bad records gives one
// message. InternalOpen clears the bits.
void TEarthSHPReader::ReportOnce(Byte what, const AnsiString& text) {
  if (fReported & what) return;
  fReported |= what;
  MsgToIDE(this, text, MSG_KIND_ERROR);
}

// Applies the same divisor and shift as loading does, then compares the result with the degree
// limits. With a divisor of 1 and no shift, an x of 500000 is reported. Nothing is refused here;
// reading goes on.
void TEarthSHPReader::CheckGeographic(double x0, double y0, double x1, double y1) {
  if (fReported & kReportedNotGeographic) return;
  double l0 = x0 / LongXDivisor + LongXShift, l1 = x1 / LongXDivisor + LongXShift;
  double b0 = y0 / LatYDivisor + LatYShift, b1 = y1 / LatYDivisor + LatYShift;
  // Values that are not finite pass, because DegreesToEU reads them as 0.
  auto inside = [](double v, double limit) { return !std::isfinite(v) || std::fabs(v) <= limit; };
  if (inside(l0, kMaxLongitude) && inside(l1, kMaxLongitude) && inside(b0, kMaxLatitude) && inside(b1, kMaxLatitude))
    return;
  ReportOnce(kReportedNotGeographic,
             Format("SHP file %s: the coordinates are not geographic (they reach x %g, y %g, beyond longitudes "
                    "and latitudes in degrees); they are read as degrees",
                    fFileName, std::fabs(l0) > std::fabs(l1) ? l0 : l1, std::fabs(b0) > std::fabs(b1) ? b0 : b1));
}

namespace {
// Reads the x, y (and heights) of `count` points into a point store.
template <class Lon, class Lat>
void ReadPoints(TPointStore* g, const Byte* xy, const Byte* z, Integer count, Lon lon, Lat lat) {
  // The store is written as raw integers, three per point with heights and two without. Its height
  // setting must therefore match z before this call.
  Integer* raw = g->SetCountForOverwrite(count);
  if (z) {
    for (Integer j = 0; j < count; ++j, raw += 3, xy += 16, z += 8) {
      raw[0] = Mod180(lon(xy));
      raw[1] = lat(xy + 8);
      raw[2] = MetresToEU(LoadLE<double>(z));
    }
  } else {
    for (Integer j = 0; j < count; ++j, raw += 2, xy += 16) {
      raw[0] = Mod180(lon(xy));
      raw[1] = lat(xy + 8);
    }
  }
  // The values were written past the store's own methods, so it has to be told that they changed.
  g->Refresh();
}
}  // namespace

// Decodes one record straight from the mapped file. A record whose contents do not fit still
// yields an object, without points, so object numbers keep matching the records.
TEarthObject* TEarthSHPReader::LoadObject(Integer i, bool) {
  Integer* entry = fIndex.Find(i);
  if (!entry || !fShape) throw EEarthException(Format("SHP record %d of %s is not mapped", i + 1, fFileName));
  const auto* base = static_cast<const Byte*>(fShape->Memory());
  Int64 size = fShape->Size();
  Int64 at = entry[0];
  // Offsets can come from the metadata cache, so they are checked against the file again. The
  // extra 4 bytes cover the shape type.
  if (at < kShapeHeader || at + kRecordHeader + 4 > size)
    throw EEarthException(Format("SHP record %d lies outside %s: offset %d of a file of %d bytes", i + 1, fFileName,
                                 Integer(at), Integer(size)));
  // Read as unsigned, so a negative length becomes a huge one, which the next line cuts to the
  // file size.
  Int64 length = 2 * Int64(uint32_t(LoadBE<Integer>(base + at + 4)));
  Int64 end = std::min(at + kRecordHeader + length, size);
  const Byte* p = base + at + kRecordHeader;
  Int64 content = end - (at + kRecordHeader);  // bytes of the record, clamped to the file
  // Loads the table row now, so that the title can be taken from it at the end.
  if (fDBF) fDBF->GotoRecord(entry[1]);
  Integer type = content >= 4 ? LoadLE<Integer>(p) : 0;
  TShapeType shape = DescribeShape(type);

  terrova::TReadingObject<TGeoDataObject> o(new TGeoDataObject(this));
  auto lon = [&](const Byte* q) { return DegreesToEU(LoadLE<double>(q) / LongXDivisor + LongXShift); };
  auto lat = [&](const Byte* q) { return DegreesToEU(LoadLE<double>(q) / LatYDivisor + LatYShift); };
  auto box = [&] {
    CheckGeographic(LoadLE<double>(p + 4), LoadLE<double>(p + 12), LoadLE<double>(p + 20), LoadLE<double>(p + 28));
  };
  TGroupsStore* groups = o->PointsGroups();
  bool fits = true;
  switch (shape.kind) {
    case TShapeKind::Null: break;
    case TShapeKind::Point: {
      // The type takes 4 bytes and each coordinate 8, which makes 20, or 28 with a height.
      fits = content >= (shape.z ? 28 : 20);
      if (!fits) break;
      CheckGeographic(LoadLE<double>(p + 4), LoadLE<double>(p + 12), 0, 0);
      TPointLL pt = PointLLH(lon(p + 4), lat(p + 12), shape.z ? MetresToEU(LoadLE<double>(p + 20)) : 0);
      if (shape.z) {
        // The store must keep heights before the point is added.
        groups->SetStoreHeight(true);
        groups->Group(0)->Add(pt);
      }
      o->SetCentroid(pt);
      break;
    }
    case TShapeKind::Poly:
    case TShapeKind::Patch: {
      // The type, the box of four doubles and the two counts take 4 + 32 + 8 bytes.
      fits = content >= 44;
      if (!fits) break;
      Integer parts = LoadLE<Integer>(p + 36), points = LoadLE<Integer>(p + 40);
      // Part starts take 4 bytes each; a patch has a second array of the same size with part
      // types. Negative counts are treated as 0 until the test below refuses them.
      Int64 starts = 44, xy = starts + Int64(std::max(parts, 0)) * (shape.kind == TShapeKind::Patch ? 8 : 4);
      // Heights come after the points and a range of two doubles. With one part and 4 points, xy
      // is 48 and z is 48 + 64 + 16 = 128, so 112 bytes are needed without heights and 160 with
      // them.
      Int64 z = xy + Int64(std::max(points, 0)) * 16 + 16, need = shape.z ? z + Int64(std::max(points, 0)) * 8 : z - 16;
      fits = parts >= 0 && points >= 0 && (parts > 0 || points == 0) && need <= content;
      if (!fits) break;
      box();
      // Part k runs from its start to the next; empty parts make no point store.
      auto start = [&](Integer k) { return LoadLE<Integer>(p + starts + 4 * Int64(k)); };
      auto eachPart = [&](auto&& each) {
        if (parts == 0) return;
        // Clamping keeps each part inside the points and in rising order even if the starts are
        // not. With 10 points and starts 0, 4, 4, the ranges are 0 to 4, an empty one and 4 to 10,
        // so two stores are filled.
        Integer from = std::clamp(start(0), 0, points);
        for (Integer k = 0; k < parts; ++k) {
          Integer to = k + 1 < parts ? std::clamp(start(k + 1), from, points) : points;
          if (to > from) each(from, to);
          from = to;
        }
      };
      Integer filled = 0;
      // A first pass counts the parts that hold points, since the groups must exist before the
      // second pass fills them.
      eachPart([&](Integer, Integer) { ++filled; });
      groups->SetStoreHeight(shape.z);
      groups->SetCount(filled);
      Integer g = 0;
      eachPart([&](Integer from, Integer to) {
        ReadPoints(groups->Group(g++), p + xy + Int64(from) * 16, shape.z ? p + z + Int64(from) * 8 : nullptr,
                   to - from, lon, lat);
      });
      o->SetClosed(shape.closed);
      break;
    }
    case TShapeKind::MultiPoint: {
      fits = content >= 40;
      if (!fits) break;
      Integer points = LoadLE<Integer>(p + 36);
      Int64 z = 40 + Int64(std::max(points, 0)) * 16 + 16, need = shape.z ? z + Int64(points) * 8 : z - 16;
      fits = points >= 0 && need <= content;
      // A record without points is valid and gives an empty object with no message.
      if (!fits || points == 0) break;
      box();
      groups->SetStoreHeight(shape.z);
      ReadPoints(groups->Group(0), p + 40, shape.z ? p + z : nullptr, points, lon, lat);
      break;
    }
    case TShapeKind::Unknown:
      ReportOnce(kReportedType, Format("SHP file %s: record %d has the shape type %d, which is not read; such "
                                       "records load as empty objects",
                                       fFileName, i + 1, type));
      break;
  }
  if (!fits)
    ReportOnce(kReportedLength, Format("SHP file %s: record %d (shape type %d) does not fit its length of %d "
                                       "bytes; such records load as empty objects",
                                       fFileName, i + 1, type, Integer(content)));
  if (fDBF) {
    // The value -1 means that no column was chosen.
    o->SetTitle(fTitleColumn == -1 ? AnsiString(SNewObject) : fDBF->GetFieldValue(fTitleColumn));
    o->SetID(entry[1]);
  }
  // Leaves the stream at the next record header, where MapDataObject takes its position from.
  fShape->SetPosition(at + kRecordHeader + length);
  return o.release();
}

// Looks for signs of projected coordinates, first in the .prj text and then in the bounding box of
// the header. Both report under the same bit, so a file that fails both tests gives one message.
void TEarthSHPReader::CheckCoordinateSystem() {
  AnsiString prj = terrova::CompanionFile(fFileName, ".prj");
  if (FileExists(prj)) {
    AnsiString wkt;
    try {
      TFileStream f(prj, fmOpenRead | fmShareDenyNone);
      wkt.resize(size_t(std::min<Int64>(f.Size(), kMaxPrj)));
      if (!wkt.empty()) f.ReadBuffer(wkt.data(), LongInt(wkt.size()));
    } catch (const Exception&) {
      wkt.clear();  // an unreadable .prj says nothing
    }
    if (NamesProjectedSystem(wkt))
      ReportOnce(kReportedNotGeographic,
                 Format("SHP file %s: the coordinates are not geographic (%s names a projected coordinate system); "
                        "they are read as degrees",
                        fFileName, ExtractFileName(prj)));
  }
  const auto* h = static_cast<const Byte*>(fShape->Memory());
  // This runs before MapDataHeader has checked the length, so the header's size is tested here.
  if (fShape->Size() >= kShapeHeader)
    CheckGeographic(LoadLE<double>(h + 36), LoadLE<double>(h + 44), LoadLE<double>(h + 52), LoadLE<double>(h + 60));
}

bool TEarthSHPReader::InternalOpen() {
  if (!FileExists(fFileName)) return false;
  Name = ExtractFileName(fFileName);
  // A new opening may report each kind of problem again.
  fReported = 0;
  return OpenThrough(
      [this] {
        // Comes first because the cached divisors and shifts are needed by the coordinate check,
        // and a cached index makes the scan at the end unnecessary.
        LoadMetaData();
        if (terrova::FileGetSize(fFileName) == 0)
          throw EEarthException(Format("Invalid SHP file %s: the file is empty", fFileName));
        fShape = MapShapeFile(fFileName);
        // Index entries hold offsets as 32-bit integers, which sets this limit.
        if (fShape->Size() > 0x7FFFFFFF)
          throw EEarthException(
              Format("SHP file %s is too large: %d bytes, at most 2 GB are read", fFileName, fShape->Size()));
        CheckCoordinateSystem();
        AnsiString table = terrova::CompanionFile(fFileName, ".dbf");
        if (FileExists(table)) {
          // The table must be open before the records are scanned, because MapDataObject stores
          // row numbers only when there is one.
          fDBF = new TEarthDBFReader(table);
          Integer field = -1;
          AnsiString status = "SHP Layer file: " + Name + "   DataBase file: " + ExtractFileName(table);
          if (terrova::QuestionsOf(fEarth).AskTitleField(fDBF, status, field)) SetTitleColumn(field);
        }
        // Scans the file only if the cache gave no index.
        if (!fIndex.Exists()) MapAndKeep(fShape);
      },
      [this] { FreeFiles(); });
}

// The objects are dropped before the table and the mapped file that loading depends on.
bool TEarthSHPReader::InternalClose() {
  SetCount(0);
  FreeFiles();
  return TEarthFileReader::InternalClose();
}

// The order of the values must match LoadMetaData. Index entries are stored as little-endian pairs
// of offset and table row, 8 bytes each.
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
        // The count is checked against 8 bytes per entry before memory is taken for it.
        r.CheckCount(n, 8);
        if (n < fCount) throw EReadError("Metadata cache holds fewer entries than objects");
        fIndex.Start();
        fIndex.SetLength(n);
        if (n > 0) r.ReadBuffer(fIndex.Entry(0), n * 8);
        // Converts the raw bytes to the machine's byte order in place.
        for (Integer i = 0; i < n; ++i) {
          Integer* e = fIndex.Entry(i);
          e[0] = LoadLE<Integer>(e);
          e[1] = LoadLE<Integer>(e + 1);
        }
        // Assigned only after all reads have succeeded, so a damaged cache leaves the current
        // settings alone.
        LongXDivisor = d[0], LatYDivisor = d[1], LongXShift = d[2], LatYShift = d[3];
        // A column that is already chosen wins over the cached one.
        if (fTitleColumn == -1) fTitleColumn = column;
      },
      [&] { fIndex.Free(); });
}

// Current values serve as defaults, so a missing attribute changes nothing. The title column goes
// through its setter and may unload objects.
void TEarthSHPReader::LoadEnvironment(TGXML_Element* e) {
  if (!e) return;
  LongXDivisor = Double(XMLReadFloat(e, "LongXDivisor", LongXDivisor));
  LatYDivisor = Double(XMLReadFloat(e, "LatYDivisor", LatYDivisor));
  LongXShift = Double(XMLReadFloat(e, "LongXShift", LongXShift));
  LatYShift = Double(XMLReadFloat(e, "LatYShift", LatYShift));
  SetTitleColumn(XMLReadInteger(e, "TitleColumn", fTitleColumn));
  TEarthFileReader::LoadEnvironment(e);
}

// Writes the same attribute names that LoadEnvironment reads, so the two must change together.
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
