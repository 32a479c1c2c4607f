/*
 * Reads an E00 text file into the objects of a layer. Run goes through the file twice: first for
 * the projection section, which the coordinates depend on, then for arcs, polygons and labels.
 * Arcs are gathered in fArcs, because polygons refer to them by number; FinishArcs makes them
 * objects of their own when no polygon section was met. The precision digit of a section sets
 * fWidth, from which the readers take their columns and line counts. ImportE00 asks for the
 * options, drives the import and passes on a failure at the end.
 */
#include "GIS_E00Import.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <memory>
#include <string_view>

#include "GIS_ClassesLayers.h"
#include "GIS_ClassesProjection.h"
#include "GIS_EarthObjects.h"
#include "GIS_FileReader.h"
#include "GIS_KernelServices.h"
#include "GIS_LayerUtils.h"
#include "SysUtils.h"
#include "SysUtilsOS.h"

namespace {
// A full circle is 1944000000 Earth units, so one degree is 5400000; kFromRadians is the inverse
// factor.
constexpr long double kToRadians = 2 * LocalPI / 1944000000.0L;
constexpr long double kFromRadians = 309397209.3706445L;

enum TE00Units { uDegrees, uMeters, uFeet };
// A section's precision, the digit after its name: single-precision sections
// write coordinates in 14 characters, double-precision ones in 21.
enum TE00Precision { epNone, epSingle = 2, epDouble = 3 };
enum TE00Projection { prNone, prGeographic, prPolar, prLambert };

// One import: the file, the arcs and the projection.
class TE00Import {
 public:
  TE00Import(TEarthLayer* layer, TEarthHost* earth, const terrova::TE00ImportOptions& options)
      : fLayer(layer), fEarth(earth), fOptions(options) {
    fFormat.DecimalSeparator = '.';
    fFormat.ThousandSeparator = 0;
    fSpheroid = earth && earth->Projection() ? earth->Projection()->Spheroid() : WGS84;
  }

  void Run(const AnsiString& fileName);
  void FinishArcs();

 private:
  void Message(const char* pattern) {
    if (fEarth) fEarth->ProgressMessage(pmMessage, Format(pattern, fName));
  }
  bool ReadLine(AnsiString& line) {
    if (fReader->Eof()) return false;
    fReader->ReadLn(line);
    if (fReader->Eof() && line.empty()) return false;
    ++fLineNo;
    return true;
  }
  // For lines a record has promised: the end of the file is an error here, while the loops over
  // records use ReadLine and just stop.
  AnsiString Line() {
    AnsiString line;
    if (!ReadLine(line)) throw EConvertError("Unexpected end of the E00 file " + fFileName);
    return line;
  }
  // Columns count from 1. A field past the end of a short line comes back empty, which StrToInt in
  // IntField then rejects with an exception.
  static AnsiString Field(const AnsiString& line, size_t from, size_t length) {
    return from - 1 < line.size() ? line.substr(from - 1, length) : AnsiString();
  }
  static Integer IntField(const AnsiString& line, size_t from, size_t length) {
    return StrToInt(Trim(Field(line, from, length)));
  }
  // The precision of a section that starts with this line, epNone for
  // another line.
  static TE00Precision Section(const AnsiString& line, const char* name) {
    if (SameText(line, AnsiString(name) + "  2")) return epSingle;
    if (SameText(line, AnsiString(name) + "  3")) return epDouble;
    return epNone;
  }
  // Refuses a record whose count asks for more lines than the file has left.
  void NeedLines(Int64 lines, const char* record);
  Integer ToEarthUnits(const AnsiString& text);
  // The point whose x field starts at column `at`; y follows in a field of
  // the section's width.
  TPointLL Point(const AnsiString& line, size_t at);
  void Project(Integer& x, Integer& y);
  void ReadPRJ();
  void ReadARC();
  void ReadPAL();
  void ReadTX7();
  void Rewind() {
    fReader->Seek(0);
    fLineNo = 0;
  }
  void SetPolar(long double centralMeridian);
  void SetLambert();

  TEarthLayer* fLayer;
  TEarthHost* fEarth;
  terrova::TE00ImportOptions fOptions;
  TFormatSettings fFormat;
  std::unique_ptr<TEarthTextReader> fReader;
  // ReadPAL looks up arc number k as group k - 1.
  TGroupsStore fArcs;
  Integer fCurrentArc = -1;
  AnsiString fName, fFileName;
  Int64 fLineNo = 0;   // lines read since the start
  size_t fWidth = 14;  // of a coordinate field in the current section
  TE00Units fUnits = uDegrees;
  TE00Projection fKind = prNone;
  TSpheroid fSpheroid;
  bool fPolygons = false;
  // Projection constants.
  long double fA = 0, fE = 0, fLambda0 = 0, fPhiC = 0, fK0 = 1, fMc = 0, fChiC = 0;
  long double fN = 0, fF = 0, fRho0 = 0;
};

Integer TE00Import::ToEarthUnits(const AnsiString& text) {
  Extended v = StrToFloat(Trim(text), fFormat);
  if (!std::isfinite(double(v)) || fabsl(v) > 1e12L) throw EConvertError("'" + Trim(text) + "' is out of range");
  switch (fUnits) {
    case uMeters: return EarthUnitsFrom(v, euMeter);
    case uFeet: return EarthUnitsFrom(v, euFoot);
    default: return DecimalToEarthUnits(v);
  }
}

// Looks ahead from the reader's position without moving it, so a broken count fails before memory
// is filled for it. The search ends as soon as enough lines are found. CR, LF and CR LF each end
// one line, and a last line without a break counts too.
void TE00Import::NeedLines(Int64 lines, const char* record) {
  std::string_view data = fReader->Stream()->Bytes();
  size_t at = std::min<size_t>(size_t(std::max<Integer>(fReader->Position(), 0)), data.size());
  Int64 found = 0;
  while (found < lines && at < data.size()) {
    size_t end = data.find_first_of("\r\n", at);
    ++found;
    if (end == std::string_view::npos) break;
    at = end + (data[end] == '\r' && end + 1 < data.size() && data[end + 1] == '\n' ? 2 : 1);
  }
  if (found < lines)
    throw EReadError(Format("E00 file %s, line %d: the %s record needs %d more lines, the file has %d", fFileName,
                            fLineNo, record, lines, found));
}

// With a width of 21 and at = 1, x takes columns 1 to 21 and y columns 22 to 42. Both are
// converted before Project runs, as each of its results can depend on both.
TPointLL TE00Import::Point(const AnsiString& line, size_t at) {
  Integer x = ToEarthUnits(Field(line, at, fWidth)), y = ToEarthUnits(Field(line, at + fWidth, fWidth));
  Project(x, y);
  return PointLL(x, y);
}

void TE00Import::SetPolar(long double centralMeridian) {
  TSpheroidData sd = SpheroidData(fSpheroid);
  fA = sd.a * kToRadians;
  fE = sqrtl(2 * sd.f - sd.f * sd.f);
  fLambda0 = centralMeridian * LocalPI / 180;
  // The centre is fixed at the South Pole; only the central meridian comes from the file.
  fPhiC = -LocalPI / 2;
  fK0 = 1;
  long double s = sinl(fPhiC);
  fMc = cosl(fPhiC) / sqrtl(1 - fE * fE * s * s);
  fChiC = 2 * atanl(tanl(LocalPI / 4 + fPhiC / 2) * powl((1 - fE * s) / (1 + fE * s), fE / 2)) - LocalPI / 2;
}

void TE00Import::SetLambert() {
  TSpheroidData sd = SpheroidData(fSpheroid);
  fA = sd.a * kToRadians;
  fE = sqrtl(2 * sd.f - sd.f * sd.f);
  auto m = [&](long double phi) { return cosl(phi) / sqrtl(1 - fE * fE * sinl(phi) * sinl(phi)); };
  auto t = [&](long double phi) {
    return tanl(LocalPI / 4 - phi / 2) / powl((1 - fE * sinl(phi)) / (1 + fE * sinl(phi)), fE / 2);
  };
  // The standard parallels 70 and 50, the origin latitude 31.1 and the meridian -100 are
  // constants; the file's parameters are not used for this projection.
  long double phi1 = 70 * LocalPI / 180, phi2 = 50 * LocalPI / 180, phi0 = 31.1L * LocalPI / 180;
  fLambda0 = -100 * LocalPI / 180;
  // fN is the cone constant, by which Project divides the angle on the map to get a longitude
  // difference. fRho0 is the distance of the origin latitude from the cone's apex.
  fN = logl(m(phi1) / m(phi2)) / logl(t(phi1) / t(phi2));
  fF = m(phi1) / (fN * powl(t(phi1), fN));
  fRho0 = fA * fF * powl(t(phi0), fN);
}

void TE00Import::Project(Integer& x, Integer& y) {
  if (fKind != prPolar && fKind != prLambert) return;
  long double X = x * kToRadians, Y = y * kToRadians, lambda = 0, phi = 0;
  if (fKind == prPolar) {
    long double rho = sqrtl(X * X + Y * Y);
    if (rho == 0) {
      lambda = fLambda0, phi = fPhiC;
    } else {
      long double ce = 2 * ArcTan2(tanl(rho * cosl(fChiC)), 2 * fA * fK0 * fMc);
      long double chi = ArcSin(cosl(ce) * sinl(fChiC) + Y * sinl(ce) * cosl(fChiC) / rho);
      phi = chi;
      // The latitude on the spheroid has no closed formula, so it is refined from chi until a step
      // is below 5e-8 radians, about 15 Earth units. The limit of 100 rounds ends the loop even if
      // the value does not settle.
      for (int i = 0; i < 100; ++i) {
        long double s = fE * sinl(phi);
        long double next = 2 * atanl(tanl(LocalPI / 4 + chi / 2) * powl((1 + s) / (1 - s), fE / 2)) - LocalPI / 2;
        bool done = fabsl(next - phi) < 5e-8L;
        phi = next;
        if (done) break;
      }
      lambda = fLambda0 + ArcTan2(X * sinl(ce), rho * cosl(fChiC) * cosl(ce) - Y * sinl(fChiC) * sinl(ce));
    }
  } else {
    long double rho = sqrtl((fRho0 - Y) * (fRho0 - Y) + X * X);
    long double theta = ArcTan2(X, fRho0 - Y);
    long double t = powl((fN >= 0 ? 1 : -1) * rho / (fA * fF), 1 / fN);
    phi = LocalPI / 2 - 2 * atanl(t);
    for (int i = 0; i < 100; ++i) {
      long double s = fE * sinl(phi);
      long double next = LocalPI / 2 - 2 * atanl(t * powl((1 - s) / (1 + s), fE / 2));
      bool done = fabsl(next - phi) < 5e-8L;
      phi = next;
      if (done) break;
    }
    lambda = theta / fN + fLambda0;
  }
  terrova::RoundToInteger(Extended(lambda * kFromRadians), x);
  terrova::RoundToInteger(Extended(phi * kFromRadians), y);
}

void TE00Import::ReadPRJ() {
  Message("%s: Reading PRJ data...");
  // The spheroid is not reset: without a SPHEROID line the Earth's own, or WGS84, stays.
  fUnits = uDegrees;
  fKind = prNone;
  Integer index = -1;
  AnsiString params[9];
  AnsiString line;
  while (ReadLine(line)) {
    line = UpperCase(line);
    if (Trim(line) == "EOP") break;
    AnsiString key = Trim(Field(line, 1, 14)), rest = line.size() > 14 ? Trim(line.substr(14)) : AnsiString();
    if (key == "PROJECTION") {
      if (rest == "GEOGRAPHIC") fKind = prGeographic;
      else if (rest == "POLAR") fKind = prPolar;
      else if (rest == "LAMBERT") fKind = prLambert;
    } else if (key == "UNITS") {
      if (rest == "METERS") fUnits = uMeters;
      else if (rest == "FEET") fUnits = uFeet;
    } else if (key == "SPHEROID") {
      if (rest == "CLARKE1866") fSpheroid = Clarke1866;
      else if (rest == "WGS84") fSpheroid = WGS84;
    }
    // Stored before the key is tested, so the PARAMETERS line itself is not taken and params[0] is
    // the next line other than a lone ~. Lines after the ninth are dropped.
    if (index >= 0 && index <= 8 && Trim(line) != "~") params[index++] = line;
    if (key == "PARAMETERS") index = 0;
  }
  // Whole degrees from the first four characters: "-100 0 0.0" gives -100, and text that is no
  // number gives 0.
  if (fKind == prPolar) SetPolar(StrToIntDef(Trim(params[0].substr(0, 4)), 0));
  if (fKind == prLambert) SetLambert();
}

// Each record is a header, with the point count in columns 61 to 70, followed by its points; -1 in
// the first ten columns ends the section.
void TE00Import::ReadARC() {
  Message("%s: Reading ARC data...");
  fCurrentArc = -1;
  AnsiString line;
  while (ReadLine(line)) {
    if (IntField(line, 1, 10) == -1) break;
    Integer n = IntField(line, 61, 10);
    if (n <= 0) continue;
    // Single precision: two points a line; double precision: one.
    bool pairs = fWidth == 14;
    // Five points in single precision take (5 + 1) / 2 = 3 lines: two with a pair each and one
    // with the last point alone.
    NeedLines(pairs ? (Int64(n) + 1) / 2 : n, "ARC");
    ++fCurrentArc;
    TPointStore* arc = fArcs.Group(fCurrentArc);
    for (; pairs && n > 1; n -= 2) {
      AnsiString xy = Line();
      arc->Add(Point(xy, 1));
      arc->Add(Point(xy, 1 + 2 * fWidth));
    }
    for (; n > 0; --n) arc->Add(Point(Line(), 1));
  }
  fArcs.SetCount(fCurrentArc + 1);
}

void TE00Import::ReadPAL() {
  Message("%s: Reading PAL data...");
  fPolygons = true;
  // A polygon's header holds its arc count and its bounds: on one line in
  // single precision, on two in double precision.
  Int64 headerLines = fWidth == 14 ? 0 : 1;
  AnsiString line = Line();
  Int64 universe = IntField(line, 1, 10);
  // The first record makes no object and is passed over: 7 arcs take 4 lines, plus one header line
  // in double precision. The maximum keeps a negative count from lowering the sum.
  Int64 skipped = headerLines + std::max<Int64>((universe + 1) / 2, 0);
  NeedLines(skipped, "PAL");
  for (Int64 i = 0; i < skipped; ++i) Line();
  // Each arc bounds two polygons at most: polygons taking more points than
  // twice the arcs' come from a broken file and would only fill the memory.
  Int64 budget = 0;
  // Built from the arcs read so far: the ARC section has to come before PAL, or no arc number can
  // be found.
  for (Integer i = 0; i < fArcs.Count(); ++i)
    if (TPointStore* arc = fArcs.GroupOrNil(i)) budget += 2 * Int64(arc->Count());
  Integer number = 1;
  TEarthObjectStore* store = fLayer->Objects();
  while (ReadLine(line)) {
    Integer n = IntField(line, 1, 10);
    if (n == -1) break;
    NeedLines(headerLines + std::max<Int64>((Int64(n) + 1) / 2, 0), "PAL");
    for (Int64 i = 0; i < headerLines; ++i) Line();
    auto* polygon = new TGeoDataObject(store);
    polygon->SetTitle(IntToStr(number));
    polygon->SetClosed(true);
    TGroupsStore* rings = polygon->PointsGroups();
    rings->AddNew();
    // Appends one arc to the newest ring. The sign gives the direction: a negative number adds the
    // points last to first, so that the ring runs on from arc to arc. Zero begins a new ring, but
    // only after one with points, so zeros in a row leave no empty rings between.
    auto add = [&](Integer arc) {
      TPointStore* ring = rings->Group(rings->Count() - 1);
      if (arc == 0) {
        if (ring->Count() > 0) rings->AddNew();
        return;
      }
      Integer k = arc > 0 ? arc : -arc;
      TPointStore* points = k <= fArcs.Count() ? fArcs.GroupOrNil(k - 1) : nullptr;
      if (!points) return;  // an arc number outside the arc list
      // Charged before the points are added, so the limit stops the import before the memory
      // grows. Arcs with 100 points together allow 200.
      budget -= points->Count();
      if (budget < 0)
        throw EReadError(Format("E00 file %s, line %d: the polygons take more than twice the points of the arcs",
                                fFileName, fLineNo));
      if (arc > 0)
        for (Integer j = 0; j < points->Count(); ++j) ring->Add(points->AsLL(j));
      else
        for (Integer j = points->Count(); j-- > 0;) ring->Add(points->AsLL(j));
    };
    while (n > 0) {
      AnsiString entries = Line();
      add(IntField(entries, 1, 10));
      // Two arc numbers share a line, at columns 1 and 31. With n = 3 the second line is read for
      // its first entry only.
      if (n >= 2) {
        add(IntField(entries, 31, 10));
        n -= 2;
      } else {
        n -= 1;
      }
    }
    polygon->RedrawObject();
    ++number;
  }
}

void TE00Import::ReadTX7() {
  Message("%s: Reading TX7 data...");
  if (fWidth != 14) {
    AnsiString text = "E00 file %s, line %d: the text labels are of double precision, which is not read";
    MsgToIDE(fLayer, Format(text, fFileName, fLineNo), MSG_KIND_ERROR);
    return;  // its lines are passed over
  }
  AnsiString line;
  ReadLine(line);  // the section's name line
  while (ReadLine(line)) {
    if (IntField(line, 1, 10) == -1) break;
    Integer n = IntField(line, 21, 10);
    // Nine fixed lines, the last of which begins with the label's position, then n lines of text.
    NeedLines(9 + std::max<Int64>(n, 0), "TX7");
    TPointLL at;
    for (Integer i = 0; i < 9; ++i) {
      AnsiString l = Line();
      if (i == 8) at = Point(l, 1);
    }
    AnsiString text;
    for (Integer i = 0; i < n; ++i) text = Line();
    text = Trim(text);
    if (!text.empty()) {
      auto* label = new TGeoDataObject(fLayer->Objects());
      label->SetTitle(text);
      label->SetCentroid(at);
    }
  }
}

void TE00Import::Run(const AnsiString& fileName) {
  fFileName = fileName;
  fName = ChangeFileExt(fileName, "");
  if (fEarth) fEarth->ProgressMessage(pmStart, "ARC Import of " + fileName);
  fReader = std::make_unique<TEarthTextReader>(fileName);
  Message("%s: Searching for PRJ data...");
  AnsiString line;
  while (ReadLine(line))
    if (Section(line, "PRJ") != epNone) {
      ReadPRJ();
      break;
    }
  // Reading starts over because PRJ may stand after the coordinates; the line number restarts too,
  // so error messages keep naming the right line.
  Rewind();
  bool arcs = fOptions.Arcs, texts = fOptions.Texts;
  // Sets fWidth as a side effect, so it must run before the section's reader. An option that is
  // off skips the call, and the section's lines then pass by in the loop.
  auto start = [&](const char* name) {
    TE00Precision p = Section(line, name);
    if (p != epNone) fWidth = p == epDouble ? 21 : 14;
    return p != epNone;
  };
  while (ReadLine(line)) {
    if (arcs && start("ARC")) ReadARC();
    else if (start("CNT")) Message("%s: Reading CNT data...");
    else if (texts && start("TX7")) ReadTX7();
    else if (arcs && start("PAL")) ReadPAL();
  }
}

void TE00Import::FinishArcs() {
  if (fPolygons) return;
  // Without polygons each arc with points is an object of its own.
  TEarthObjectStore* store = fLayer->Objects();
  store->SetCapacity(store->Capacity() + fArcs.Count());
  for (Integer i = 0; i < fArcs.Count(); ++i) {
    TPointStore* arc = fArcs.GroupOrNil(i);
    if (!arc || arc->Count() == 0) continue;
    auto* o = new TGeoDataObject(store);
    o->SetTitle("");
    o->PointsGroups()->Add(arc->Clone());
  }
}
}  // namespace

namespace {
// The Earth's sign of work while the import runs; it ends on every way out.
class TBusy {
 public:
  explicit TBusy(terrova::TEarthQuestions& questions) : fQuestions(questions) { fQuestions.Busy(true); }
  ~TBusy() { fQuestions.Busy(false); }
  TBusy(const TBusy&) = delete;
  TBusy& operator=(const TBusy&) = delete;

 private:
  terrova::TEarthQuestions& fQuestions;
};
}  // namespace

void ImportE00(TEarthLayer* layer, const AnsiString& fileName) {
  if (!layer) return;
  TEarthHost* earth = layer->Earth();
  terrova::TEarthQuestions& questions = terrova::QuestionsOf(earth);
  terrova::TE00ImportOptions options;
  // When this returns false nothing is read, but the end message is still sent.
  bool go = questions.AskE00Options(options);
  TE00Import import(layer, earth, options);
  std::exception_ptr failure;
  if (go) {
    TBusy busy(questions);
    layer->SetName(ChangeFileExt(fileName, ""));
    try {
      import.Run(fileName);
    } catch (...) {
      // Held back so that FinishArcs can still store the arcs read before the error and the end
      // message goes out; the caller gets the exception afterwards.
      failure = std::current_exception();
    }
    import.FinishArcs();
  }
  if (earth) earth->ProgressMessage(pmEnd, "E00 Import Finished");
  if (failure) std::rethrow_exception(failure);
}
