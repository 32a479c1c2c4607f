/*
 * Serves the records of a shape file as objects loaded on demand, titled from a dBase table when
 * one lies beside it. Opening first restores cached settings and index, then maps the file into
 * memory, checks that its coordinates look like degrees, opens the table, and maps the records
 * only if the cache gave no index. Loading and mapping both decode through ReadShape, which works
 * from a record's offset and returns that of the next. A damaged file structure raises an
 * exception, while a record whose content cannot be read becomes an empty object and is reported
 * once per opening.
 */
#include "GIS_SHPReader.h"

#include <algorithm>
#include <bit>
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
  // Written through its setter, so that a change unloads objects titled from the old column; the
  // four properties above write their fields directly.
  c.prop("TitleColumn", &T::TitleColumn, &T::SetTitleColumn);
}

using terrova::LoadBE;
using terrova::LoadLE;

namespace {
// The title given when a table is present but no title column is chosen.
const char* const SNewObject = "New Object";
constexpr Integer kShapeHeader = 100;
constexpr Integer kRecordHeader = 8;
constexpr Integer kMaxPrj = 64 * 1024;
// Beyond these (after the linear correction) coordinates are not degrees.
constexpr double kMaxLongitude = 360, kMaxLatitude = 90.5;

// Degrees to earth units; values that are not finite count as 0. The
// conversion keeps whole degrees modulo 360 and the fraction, which fmod
// leaves exact, so that values of any size convert as smaller ones do.
inline Integer DegreesToEU(double v) {
  if (!std::isfinite(v)) return 0;
  // Whole turns are dropped first, so 725.5 converts as 5.5. This also keeps the product below
  // within its stated bound.
  if (!(std::fabs(v) < 360)) return DecimalToEarthUnits(std::fmod(v, 360.0));
  // |v| x 5,400,000 rounded, halves to even, as DecimalToEarthUnits rounds the
  // exact product. The product in doubles is off by at most 2^-23 (it is
  // below 2^31): away from a half its nearest integer is that of the exact
  // product, and near a half the exact form decides.
  double p = std::fabs(v) * double(GU_DEGREE);
  // Doubles at 2^52 are spaced 1 apart, so the addition rounds the fraction away and the
  // subtraction restores the size: 2.5 gives 2 and 3.5 gives 4. It needs a value that is not
  // negative, the default rounding mode, and a compiler that does not simplify the expression.
  double r = (p + 0x1p52) - 0x1p52;  // nearest, halves to even
  // The margin of 2^-20 is eight times the possible error of the product, so each value that might
  // have landed on the wrong side of a half takes the exact path.
  if (std::fabs(std::fabs(p - r) - 0.5) < 0x1p-20) return DecimalToEarthUnits(v);
  // The cast fits: 360 x 5,400,000 is 1,944,000,000, below the 2,147,483,647 an Integer can hold.
  Integer units = Integer(r);
  return v < 0 ? -units : units;
}

// A longitude as the point stores keep it: beyond 180 degrees it wraps.
inline Integer LongitudeToEU(double v) {
  Integer u = DegreesToEU(v);
  // The test is on the degrees, so exactly 180 and -180 keep their sign, while 190 wraps to -170.
  return std::fabs(v) <= 180 ? u : Mod180(u);
}

// A little-endian double of the file, in one load where the host is little-endian.
inline double LoadDouble(const Byte* q) {
  if constexpr (std::endian::native == std::endian::little) {
    double v;
    // Copied bytewise because doubles in a record need not be aligned; the points of a polyline
    // start 44 bytes plus the part table into its content.
    std::memcpy(&v, q, sizeof v);
    return v;
  } else {
    return LoadLE<double>(q);
  }
}

// Metres to earth units, bounded so that the result fits.
inline Integer MetresToEU(double v) {
  // Tested before the clamp, because std::clamp would let a NaN through. Infinities become 0 too,
  // not the bound.
  if (!std::isfinite(v)) return 0;
  return HeightUnitsFrom(std::clamp(v, -1e7, 1e7), huMeter);
}

// The geometry a shape type stores.
enum class TShapeKind { Null, Point, Poly, MultiPoint, Patch, Unknown };
// Closed marks polygons, and z tells ReadShape that heights follow the points.
struct TShapeType {
  TShapeKind kind;
  bool closed;
  bool z;
};

// The measured types 21, 23, 25 and 28 share a case with their plain forms, so their measures are
// ignored. Types that are not listed come back as Unknown, which loads as an empty object.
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
  // The search covers the whole text in upper case, so a projected system nested inside a compound
  // one is found as well.
  AnsiString u = UpperCase(wkt);
  for (const char* key : {"PROJCS[", "PROJCRS[", "PROJECTEDCRS["})
    if (u.find(key) != AnsiString::npos) return true;
  return false;
}
}  // namespace

// ---- TEarthDBFReader -----------------------------------------------------------------------------
TEarthDBFReader::TEarthDBFReader(const AnsiString& fileName) : fFileName(fileName) {
  // Held by a unique_ptr until the end, because the destructor does not run when a constructor
  // throws and the stream would otherwise leak on each refusal below.
  std::unique_ptr<TFileStream> f(new TFileStream(fileName, fmOpenRead | fmShareDenyNone));
  Byte head[32] = {};
  const char* const unsupported = "Unsupported DBase III version in Stream";
  if (f->Read(head, 32) != 32)
    throw EDBFException(Format("%s: %s is shorter than its 32-byte header", unsupported, fileName));
  if (head[0] != 3 && head[0] != 0x83)
    throw EDBFException(
        Format("%s: %s starts with the version byte %d, not 3 or 131", unsupported, fileName, Integer(head[0])));
  // A count with the top bit set would read as negative and is taken as 0.
  fRecordCount = std::max(LoadLE<Integer>(head + 4), 0);
  fHeaderLength = LoadLE<Word>(head + 8);
  fRecordLength = LoadLE<Word>(head + 10);
  Int64 size = f->Size();
  // The smallest header is the 32 fixed bytes plus one terminator. A record length of 0 would put
  // all records at the same offset.
  if (fHeaderLength < 33 || fHeaderLength > size || fRecordLength == 0)
    throw EDBFException(Format("%s: %s claims a header of %d bytes and records of %d bytes in %d bytes", unsupported,
                               fileName, Integer(fHeaderLength), Integer(fRecordLength), Integer(size)));
  fRecord.assign(fRecordLength, ' ');
  // The division drops the terminator byte: a header of 97 bytes gives 65 / 32 = 2 descriptors.
  // The stream already stands at byte 32, where they begin.
  Integer descriptors = (fHeaderLength - 32) / 32;
  std::vector<char> raw(size_t(descriptors) * 32);
  if (!raw.empty()) f->ReadBuffer(raw.data(), LongInt(raw.size()));
  Integer position = 1;  // after the deletion flag
  for (Integer i = 0; i < descriptors; ++i) {
    const char* d = raw.data() + size_t(i) * 32;
    // A terminator or a zero byte ends the list early, so padding in a long header makes no
    // fields.
    if (d[0] == 0 || d[0] == 0x0D) break;
    Field fd{};
    std::memcpy(fd.Descriptor, d, 32);
    Integer length = Byte(d[16]);
    // Fields are clamped to the record.
    fd.Position = std::min<Integer>(position, fRecordLength);
    // With records of 20 bytes, a field of 10 at position 15 keeps 5 bytes, and the field after it
    // lands at 20 with length 0. GetFieldValue can therefore index the buffer without a check of
    // its own.
    fd.Length = std::clamp<Integer>(fRecordLength - fd.Position, 0, length);
    // The kept copy of the descriptor gets the computed position in bytes 12 to 15, replacing what
    // the file had there.
    terrova::StoreLE(fd.Descriptor + 12, fd.Position);
    fFields.push_back(fd);
    position += length;
  }
  fFieldCount = Integer(fFields.size());
  // From here the destructor owns the stream; nothing after this may rely on the unique_ptr.
  fStream = f.release();
  First();
}

TEarthDBFReader::~TEarthDBFReader() { delete fStream; }

AnsiString TEarthDBFReader::GetFieldName(Integer index) {
  if (index < 0 || index >= fFieldCount) return AnsiString();
  const char* n = fFields[size_t(index)].Descriptor;
  // A name that fills all 11 bytes has no terminating zero, so the length is bounded.
  return AnsiString(n, strnlen(n, 11));
}

AnsiChar TEarthDBFReader::GetFieldType(Integer index) {
  if (index < 0 || index >= fFieldCount) return 0;
  return fFields[size_t(index)].Descriptor[11];
}

AnsiString TEarthDBFReader::GetFieldValue(Integer index) {
  if (index < 0 || index >= fFieldCount) return AnsiString();
  const Field& f = fFields[size_t(index)];
  // Reads the buffer that GotoRecord filled. Before the first such call the buffer is all blanks,
  // so each field is empty.
  return Trim(AnsiString(fRecord.data() + f.Position, size_t(f.Length)));
}

void TEarthDBFReader::GotoRecord(Integer number) {
  // Zero and negative numbers are ignored, which leaves the previous record in the buffer.
  if (number <= 0) return;
  // Computed in 64 bits, since count times length can pass 2 GB. With a header of 97 and records
  // of 20 bytes, record 3 starts at 97 + 40 = 137.
  Int64 at = Int64(fHeaderLength) + Int64(number - 1) * fRecordLength;
  std::fill(fRecord.begin(), fRecord.end(), ' ');
  // A record past the end of the file reads nothing and stays blank.
  fStream->SetPosition(at);
  fStream->Read(fRecord.data(), LongInt(fRecord.size()));
  fCurrentRecord = number - 1;
}

void TEarthDBFReader::First() {
  fCurrentRecord = 1;
  fStream->SetPosition(fHeaderLength);
}

// ---- TEarthSHPReader -----------------------------------------------------------------------------
TEarthSHPReader::~TEarthSHPReader() {
  fDestroying = true;
  // Closing happens here because virtual calls made from this destructor still reach this class's
  // overrides; from the base destructor they would not.
  Close();
  FreeFiles();
}

void TEarthSHPReader::FreeFiles() {
  fIndex.Free();
  // The pointers are cleared as they are deleted, so this can run again after a close or a failed
  // open without deleting twice.
  delete std::exchange(fDBF, nullptr);
  delete std::exchange(fShape, nullptr);
}

void TEarthSHPReader::SetTitleColumn(Integer value) {
  if (value == fTitleColumn) return;
  fTitleColumn = value;
  // Loaded objects carry titles from the old column, so they are dropped and get new ones when
  // loaded again.
  UnloadObjects();
}

bool TEarthSHPReader::MapDataHeader(TStream* stream) {
  stream->SetPosition(0);
  Byte h[kShapeHeader];
  Integer got = stream->Read(h, kShapeHeader);
  if (got != kShapeHeader)
    throw EEarthException(Format("Invalid SHP file %s: the header needs 100 bytes, the file has %d", fFileName, got));
  // The format mixes byte orders: the file code and record lengths are big-endian, while the
  // version, shape types and coordinates are little-endian.
  if (LoadBE<Integer>(h) != 9994)
    throw EEarthException(Format("Invalid SHP file %s: the file code is %d, not 9994", fFileName, LoadBE<Integer>(h)));
  fIndex.Start();
  if (LoadLE<Integer>(h + 28) != 1000)
    throw EEarthException(
        Format("Invalid SHP file version in %s: the version is %d, not 1000", fFileName, LoadLE<Integer>(h + 28)));
  return true;
}

// Checks one record's header and notes where it starts, without decoding the shape. The stream
// position says which record is next; this method leaves it alone, and MapDataRecord moves it on.
bool TEarthSHPReader::MapDataObject(TStream* stream, Integer index) {
  Int64 at = stream->Position(), size = stream->Size();
  if (at >= size) return false;
  auto* base = static_cast<const Byte*>(fShape->Memory());
  if (at + kRecordHeader > size)
    throw EEarthException(Format("Truncated SHP file %s: record %d at offset %d has no whole record header", fFileName,
                                 index + 1, Integer(at)));
  // The length counts 16-bit words and leaves out the 8-byte record header. A plain point has 20
  // bytes of content, so it says 10 and the next record starts 28 bytes on.
  Integer words = LoadBE<Integer>(base + at + 4);
  if (words < 0)
    throw EEarthException(Format("Invalid SHP file %s: record %d at offset %d has the negative length %d", fFileName,
                                 index + 1, Integer(at), words));
  if (at + kRecordHeader + 2 * Int64(words) > size)
    throw EEarthException(Format("Truncated SHP file %s: record %d at offset %d goes past the end of the file",
                                 fFileName, index + 1, Integer(at)));
  // Grows in blocks rather than per record, so the index can be longer than the number of records
  // mapped.
  if (index >= fIndex.Length()) fIndex.SetLength(index + 128);
  Integer* e = fIndex.Entry(index);
  e[0] = Integer(at);
  // Table records are matched by order and numbered from 1; 0 means there was no table when the
  // record was mapped.
  e[1] = fDBF ? index + 1 : 0;
  return true;
}

void TEarthSHPReader::ReportOnce(Byte what, const AnsiString& text) {
  // Each kind of report is one bit, and InternalOpen clears them all.
  if (fReported & what) return;
  fReported |= what;
  MsgToIDE(this, text, MSG_KIND_ERROR);
}

void TEarthSHPReader::CheckGeographic(double x0, double y0, double x1, double y1) {
  if (fReported & kReportedNotGeographic) return;
  // Tested after the correction, so x = 500000 is reported with a divisor of 1 but accepted with
  // 3600, where it becomes about 138.9.
  double l0 = x0 / LongXDivisor + LongXShift, l1 = x1 / LongXDivisor + LongXShift;
  double b0 = y0 / LatYDivisor + LatYShift, b1 = y1 / LatYDivisor + LatYShift;
  // Values that are not finite pass, because they are later converted to 0 rather than to a far
  // position.
  auto inside = [](double v, double limit) { return !std::isfinite(v) || std::fabs(v) <= limit; };
  if (inside(l0, kMaxLongitude) && inside(l1, kMaxLongitude) && inside(b0, kMaxLatitude) && inside(b1, kMaxLatitude))
    return;
  ReportOnce(kReportedNotGeographic,
             Format("SHP file %s: the coordinates are not geographic (they reach x %g, y %g, beyond longitudes "
                    "and latitudes in degrees); they are read as degrees",
                    fFileName, std::fabs(l0) > std::fabs(l1) ? l0 : l1, std::fabs(b0) > std::fabs(b1) ? b0 : b1));
}

namespace {
// Reads the x, y (and heights) of `count` points into a point store; `lon`
// wraps longitudes beyond 180 degrees.
template <class Lon, class Lat>
void ReadPoints(TPointStore* g, const Byte* xy, const Byte* z, Integer count, Lon lon, Lat lat) {
  // The raw buffer has three Integers per point with heights and two without, so the caller must
  // set the store's height mode to match z before calling. Refresh follows once all values are
  // written.
  Integer* raw = g->SetCountForOverwrite(count);
  if (z) {
    for (Integer j = 0; j < count; ++j, raw += 3, xy += 16, z += 8) {
      raw[0] = lon(xy);
      raw[1] = lat(xy + 8);
      raw[2] = MetresToEU(LoadDouble(z));
    }
  } else {
    for (Integer j = 0; j < count; ++j, raw += 2, xy += 16) {
      raw[0] = lon(xy);
      raw[1] = lat(xy + 8);
    }
  }
  g->Refresh();
}
}  // namespace

TEarthSHPReader::TShapeRead TEarthSHPReader::ReadShape(Integer i, Int64 at, TGroupsStore* groups, TMER* mer) {
  const auto* base = static_cast<const Byte*>(fShape->Memory());
  Int64 size = fShape->Size();
  // Checked again although mapping did so, because the offset may have come from the metadata
  // cache. The extra 4 bytes are the shape type.
  if (at < kShapeHeader || at + kRecordHeader + 4 > size)
    throw EEarthException(Format("SHP record %d lies outside %s: offset %d of a file of %d bytes", i + 1, fFileName,
                                 Integer(at), Integer(size)));
  // Read as unsigned and doubled in 64 bits, so no length can turn negative; the end is then
  // clamped to the file.
  Int64 length = 2 * Int64(uint32_t(LoadBE<Integer>(base + at + 4)));
  Int64 end = std::min(at + kRecordHeader + length, size);
  const Byte* p = base + at + kRecordHeader;
  Int64 content = end - (at + kRecordHeader);  // bytes of the record, clamped to the file
  // A record too short to hold a type counts as a null shape.
  Integer type = content >= 4 ? LoadLE<Integer>(p) : 0;
  TShapeType shape = DescribeShape(type);

  TShapeRead r;
  r.next = at + kRecordHeader + length;
  // Divided and shifted as given; without a correction the values are used as they are.
  const bool plain = LongXDivisor == 1 && LatYDivisor == 1 && LongXShift == 0 && LatYShift == 0;
  auto lonDegrees = [&](const Byte* q) {
    double v = LoadDouble(q);
    return plain ? v : v / LongXDivisor + LongXShift;
  };
  auto lon = [&](const Byte* q) { return DegreesToEU(lonDegrees(q)); };
  auto wrappedLon = [&](const Byte* q) { return LongitudeToEU(lonDegrees(q)); };
  auto latDegrees = [&](const Byte* q) {
    double v = LoadDouble(q);
    return plain ? v : v / LatYDivisor + LatYShift;
  };
  auto lat = [&](const Byte* q) { return DegreesToEU(latDegrees(q)); };
  // The MER of `count` points as the store of them finds it, without storing
  // them: from the least and greatest degrees, which convert in their order
  // within ±180 degrees away from 0 (near 0 and near halves of a unit two
  // doubles may convert out of order). False where the stored points must
  // decide: values beyond those, and points on both sides of ±90 degrees
  // (the store counts crossings of the date line there).
  auto scan = [&](const Byte* q, Integer count, TMER& m) {
    double x0 = 180, x1 = -180, y0 = 360, y1 = -360, least = 1;
    bool west = false, east = false;
    for (Integer j = 0; j < count; ++j, q += 16) {
      double v = lonDegrees(q), w = latDegrees(q + 8);
      // Written as a negated range so that a NaN, which fails each comparison, also leaves the
      // decision to the stored points.
      if (!(v >= -180 && v <= 180 && w > -360 && w < 360)) return false;
      x0 = std::min(x0, v), x1 = std::max(x1, v), y0 = std::min(y0, w), y1 = std::max(y1, w);
      least = std::min(least, std::min(std::fabs(v), std::fabs(w)));
      // The limits lie just inside 90 degrees, so a value that rounds to 90 is still counted on
      // its side.
      west |= v < -89.999;
      east |= v > 89.999;
    }
    if (least < 0.01 || (west && east)) return false;
    Integer lo0 = DegreesToEU(x0), la0 = DegreesToEU(y0);
    // A MER is its low corner plus its extent: longitudes from 10 to 12 give a start of 54,000,000
    // and a width of 10,800,000 units.
    m = MER(lo0, la0, WrapSub(DegreesToEU(x1), lo0), WrapSub(DegreesToEU(y1), la0));
    return true;
  };
  auto box = [&] {
    CheckGeographic(LoadLE<double>(p + 4), LoadLE<double>(p + 12), LoadLE<double>(p + 20), LoadLE<double>(p + 28));
  };
  Integer used = 0;  // the groups filled
  bool fits = true;
  switch (shape.kind) {
    case TShapeKind::Null: break;
    case TShapeKind::Point: {
      // The type takes 4 bytes and x and y take 16, with 8 more for a height. A measure after them
      // is not required.
      fits = content >= (shape.z ? 28 : 20);
      if (!fits) break;
      // A lone point has no box, so it is paired with the corner 0, 0.
      CheckGeographic(LoadLE<double>(p + 4), LoadLE<double>(p + 12), 0, 0);
      r.point = true;
      r.centre = PointLLH(lon(p + 4), lat(p + 12), shape.z ? MetresToEU(LoadLE<double>(p + 20)) : 0);
      if (shape.z) {
        groups->SetStoreHeight(true);
        TPointStore* g = groups->Group(used++);
        Integer* raw = g->SetCountForOverwrite(1);
        raw[0] = r.centre.iLongX, raw[1] = r.centre.iLatY, raw[2] = r.centre.iHeightZ;
        g->Refresh();
      }
      break;
    }
    case TShapeKind::Poly:
    case TShapeKind::Patch: {
      fits = content >= 44;
      if (!fits) break;
      Integer parts = LoadLE<Integer>(p + 36), points = LoadLE<Integer>(p + 40);
      // The fixed part is the type (4), the box (32) and two counts (8). A patch has a second
      // Integer for each part, which is skipped here.
      Int64 starts = 44, xy = starts + Int64(std::max(parts, 0)) * (shape.kind == TShapeKind::Patch ? 8 : 4);
      // Heights come after the points and a 16-byte height range. One part and 5 points put xy at
      // 48, z at 48 + 80 + 16 = 144, and the end at 184, or at 128 without heights.
      Int64 z = xy + Int64(std::max(points, 0)) * 16 + 16, need = shape.z ? z + Int64(std::max(points, 0)) * 8 : z - 16;
      // Points without parts are refused, while a shape with neither is a valid empty one. Content
      // beyond the need, such as measures, is allowed.
      fits = parts >= 0 && points >= 0 && (parts > 0 || points == 0) && need <= content;
      if (!fits) break;
      box();
      // Part k runs from its start to the next; empty parts make no point store.
      auto start = [&](Integer k) { return LoadLE<Integer>(p + starts + 4 * Int64(k)); };
      // Clamping keeps the starts within the points and in ascending order. With 10 points and
      // starts 0, 6, 4 the parts are 0 to 6, an empty one, and 6 to 10. The callers below share
      // this walk, so they agree on which parts count.
      auto eachPart = [&](auto&& each) {
        if (parts == 0) return;
        Integer from = std::clamp(start(0), 0, points);
        for (Integer k = 0; k < parts; ++k) {
          Integer to = k + 1 < parts ? std::clamp(start(k + 1), from, points) : points;
          if (to > from) each(from, to);
          from = to;
        }
      };
      r.poly = true;
      r.closed = shape.closed;
      if (mer) {
        // As the groups' MER: the first group's, then the union with each further one.
        bool scanned = true, first = true;
        eachPart([&](Integer from, Integer to) {
          TMER m;
          // One part that cannot be scanned settles it: the rest are passed over and the groups
          // are read after all.
          if (!scanned || !(scanned = scan(p + xy + Int64(from) * 16, to - from, m))) return;
          *mer = first ? m : UnionMER(*mer, m);
          first = false;
        });
        // Leaving here keeps used at 0, so the store ends up empty. A shape with no filled part is
        // not scanned and falls through to the groups.
        if ((r.scanned = scanned && !first)) break;
      }
      Integer filled = 0;
      eachPart([&](Integer, Integer) { ++filled; });
      groups->SetStoreHeight(shape.z);
      // The parts are counted in a first pass so that the store is sized once, before any group is
      // filled.
      groups->SetCount(filled);
      eachPart([&](Integer from, Integer to) {
        ReadPoints(groups->Group(used++), p + xy + Int64(from) * 16, shape.z ? p + z + Int64(from) * 8 : nullptr,
                   to - from, wrappedLon, lat);
      });
      break;
    }
    case TShapeKind::MultiPoint: {
      // Like a polyline's fixed part but with one count and no part table, so the points start at
      // 40 and form a single group.
      fits = content >= 40;
      if (!fits) break;
      Integer points = LoadLE<Integer>(p + 36);
      Int64 z = 40 + Int64(std::max(points, 0)) * 16 + 16, need = shape.z ? z + Int64(points) * 8 : z - 16;
      fits = points >= 0 && need <= content;
      if (!fits || points == 0) break;
      box();
      if (mer && (r.scanned = scan(p + 40, points, *mer))) break;
      groups->SetStoreHeight(shape.z);
      ReadPoints(groups->Group(used++), p + 40, shape.z ? p + z : nullptr, points, wrappedLon, lat);
      break;
    }
    case TShapeKind::Unknown:
      ReportOnce(kReportedType, Format("SHP file %s: record %d has the shape type %d, which is not read; such "
                                       "records load as empty objects",
                                       fFileName, i + 1, type));
      break;
  }
  // The result still carries the next offset and no shape flags, so mapping goes on past a record
  // that does not fit.
  if (!fits)
    ReportOnce(kReportedLength, Format("SHP file %s: record %d (shape type %d) does not fit its length of %d "
                                       "bytes; such records load as empty objects",
                                       fFileName, i + 1, type, Integer(content)));
  // A reused store keeps no groups of the record before.
  if (groups->Count() != used) groups->SetCount(used);
  return r;
}

TEarthObject* TEarthSHPReader::LoadObject(Integer i, bool) {
  Integer* entry = fIndex.Find(i);
  if (!entry || !fShape) throw EEarthException(Format("SHP record %d of %s is not mapped", i + 1, fFileName));
  // The holder keeps the object until release, so an exception from ReadShape does not leave it
  // half read in the caller's hands.
  terrova::TReadingObject<TGeoDataObject> o(new TGeoDataObject(this));
  TShapeRead r = ReadShape(i, entry[0], o->PointsGroups());
  if (r.point) o->SetCentroid(r.centre);
  if (r.poly) o->SetClosed(r.closed);
  // Without a table the object gets neither title nor ID here.
  if (fDBF) {
    if (fTitleColumn == -1) {
      o->SetTitle(SNewObject);
    } else {
      fDBF->GotoRecord(entry[1]);
      o->SetTitle(fDBF->GetFieldValue(fTitleColumn));
    }
    o->SetID(entry[1]);
  }
  fShape->SetPosition(r.next);
  return o.release();
}

void TEarthSHPReader::MapDataRecord(TStream* stream, Integer index) {
  // The record as a metadata cache keeps it: its MER, whether it is closed.
  TMER mer;
  // Uses the offset that MapDataObject has just stored, and one shared group store for all
  // records, so its content lasts only until the next record.
  TShapeRead r = ReadShape(index, fIndex.Entry(index)[0], &fMapped, &mer);
  auto* d = new TEarthObjectData();
  d->SetIndex(index);
  d->SetState(TEarthObjectStateSet(OSS(osValidMER) | (r.closed ? OSS(osClosed) : 0)));
  // A loaded object's MER: a point's is the point, any other the union of its groups.
  if (!r.scanned) mer = r.point ? MER(r.centre.iLongX, r.centre.iLatY, 0, 0) : fMapped.GroupStoreMER();
  d->SetObjectMER(mer);
  SetObjectData(index, d);
  // The next MapDataObject call takes its record's offset from this position.
  stream->SetPosition(r.next);
}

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
    // This report and the box test below share one bit, so a file failing both is reported once,
    // with the .prj as the reason.
    if (NamesProjectedSystem(wkt))
      ReportOnce(kReportedNotGeographic,
                 Format("SHP file %s: the coordinates are not geographic (%s names a projected coordinate system); "
                        "they are read as degrees",
                        fFileName, ExtractFileName(prj)));
  }
  const auto* h = static_cast<const Byte*>(fShape->Memory());
  if (fShape->Size() >= kShapeHeader)
    CheckGeographic(LoadLE<double>(h + 36), LoadLE<double>(h + 44), LoadLE<double>(h + 52), LoadLE<double>(h + 60));
}

bool TEarthSHPReader::InternalOpen() {
  if (!FileExists(fFileName)) return false;
  Name = ExtractFileName(fFileName);
  fReported = 0;
  return OpenThrough(
      [this] {
        // Comes first because the coordinate test below needs the cached correction, and a cached
        // index saves mapping the records.
        LoadMetaData();
        // Systems refuse to map a file of no bytes, so this case gets its own message beforehand.
        if (terrova::FileGetSize(fFileName) == 0)
          throw EEarthException(Format("Invalid SHP file %s: the file is empty", fFileName));
        fShape = MapShapeFile(fFileName);
        // The index keeps offsets as Integer, which this limit guarantees to fit.
        if (fShape->Size() > 0x7FFFFFFF)
          throw EEarthException(
              Format("SHP file %s is too large: %d bytes, at most 2 GB are read", fFileName, fShape->Size()));
        CheckCoordinateSystem();
        AnsiString table = terrova::CompanionFile(fFileName, ".dbf");
        if (FileExists(table)) {
          // Opened before the records are mapped, because MapDataObject assigns table record
          // numbers only while a table is open.
          fDBF = new TEarthDBFReader(table);
          Integer field = -1;
          AnsiString status = "SHP Layer file: " + Name + "   DataBase file: " + ExtractFileName(table);
          if (terrova::QuestionsOf(fEarth).AskTitleField(fDBF, status, field)) SetTitleColumn(field);
        }
        if (!fIndex.Exists()) MapAndKeep(fShape);
      },
      [this] { FreeFiles(); });
}

bool TEarthSHPReader::InternalClose() {
  // Objects are dropped while the mapping and the table are still there, before FreeFiles removes
  // them.
  SetCount(0);
  FreeFiles();
  return TEarthFileReader::InternalClose();
}

void TEarthSHPReader::SaveMetaData() {
  // The order and sizes written here must match what LoadMetaData reads. Entries go out as two
  // little-endian Integers each, so the cache reads the same on any host.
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
        // Kept aside until the whole cache has been read, so a failure part way leaves the current
        // correction unchanged while the index is freed.
        Double d[4];
        for (Double& v : d) v = r.ReadDouble();
        Integer column = r.ReadInteger();
        Integer n = r.ReadInteger();
        r.CheckCount(n, 8);
        // More entries than objects are accepted, since the index grows in blocks.
        if (n < fCount) throw EReadError("Metadata cache holds fewer entries than objects");
        fIndex.Start();
        fIndex.SetLength(n);
        // One read fills all entries, which relies on them lying side by side as pairs of
        // Integers; the loop then converts them in place.
        if (n > 0) r.ReadBuffer(fIndex.Entry(0), n * 8);
        for (Integer i = 0; i < n; ++i) {
          Integer* e = fIndex.Entry(i);
          e[0] = LoadLE<Integer>(e);
          e[1] = LoadLE<Integer>(e + 1);
        }
        LongXDivisor = d[0], LatYDivisor = d[1], LongXShift = d[2], LatYShift = d[3];
        // A column that is already chosen wins over the cached one.
        if (fTitleColumn == -1) fTitleColumn = column;
      },
      [&] { fIndex.Free(); });
}

void TEarthSHPReader::LoadEnvironment(TGXML_Element* e) {
  if (!e) return;
  // Each current value is passed as the default, so a missing attribute changes nothing.
  LongXDivisor = Double(XMLReadFloat(e, "LongXDivisor", LongXDivisor));
  LatYDivisor = Double(XMLReadFloat(e, "LatYDivisor", LatYDivisor));
  LongXShift = Double(XMLReadFloat(e, "LongXShift", LongXShift));
  LatYShift = Double(XMLReadFloat(e, "LatYShift", LatYShift));
  // Goes through the setter so that objects with titles from another column are unloaded.
  SetTitleColumn(XMLReadInteger(e, "TitleColumn", fTitleColumn));
  TEarthFileReader::LoadEnvironment(e);
}

TGXML_Element* TEarthSHPReader::SaveEnvironment() {
  // The base class creates the element and this class adds to it; the attribute names must stay
  // the same as in LoadEnvironment.
  TGXML_Element* e = TEarthFileReader::SaveEnvironment();
  e->AddFloatAttribute("LongXDivisor", LongXDivisor);
  e->AddFloatAttribute("LatYDivisor", LatYDivisor);
  e->AddFloatAttribute("LongXShift", LongXShift);
  e->AddFloatAttribute("LatYShift", LatYShift);
  e->AddIntegerAttribute("TitleColumn", fTitleColumn);
  return e;
}

void GIS_SHPReader_Initialize() { terrova::GisRegisterClass(TEarthSHPReader::StaticClass()); }
