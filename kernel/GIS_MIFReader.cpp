/*
 * Opens a MIF text file with its MID attribute rows, records where each object starts, and builds
 * geographic objects from those offsets on demand. InternalOpen takes the index from the metadata
 * cache or has the file mapped: MapDataHeader reads up to the Data line, then MapDataObject stores
 * one pair of offsets per object. LoadObject seeks to such a pair and parses geometry, title and,
 * for new objects, style clauses. Parsing shares one current line, fLine with fTokens, which each
 * step must leave where the next expects it. The pen, brush and fonts are shared too and keep
 * their values until redefined.
 */
#include "GIS_MIFReader.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>

#include "ByteOrder.h"
#include "GIS_ClassesAttributes.h"
#include "GIS_EarthObjects.h"
#include "GIS_Presenters.h"
#include "SysUtils.h"
#include "SysUtilsOS.h"

TR_CLASS_IMPL(TEarthMIFReader) {
  c.prop("TitleColumn", &T::TitleColumn);
  c.prop("MIFCoordSys", &T::MIFCoordSys);
  c.prop("MIDDelimiter", &T::MIDDelimiter);
}

namespace {
const char* const SNewPolygon = "New Polygon";
const char* const SNewPolyline = "New Polyline";
const char* const SLatLongOnly = "MIF Import only supports Lat/Long tables.";

// MIF brush patterns 0 to 68 as brush style ordinals.
constexpr Byte kBrushStyles[69] = {
    0,  1,  0,  2,  3,  5,  4,  6,  7,  8,  39, 33, 36, 40, 8,  42, 2,  10, 11, 12, 13, 3,  15,
    16, 17, 18, 4,  20, 21, 22, 23, 5,  25, 26, 27, 28, 6,  30, 31, 32, 33, 34, 35, 36, 37, 38,
    39, 40, 41, 42, 43, 44, 45, 46, 47, 48, 49, 50, 51, 52, 53, 54, 55, 56, 57, 53, 52, 51, 57};

// Groups the MIF line patterns into the few pen styles there are. Numbers outside the ranges, such
// as 2, 17 or 30, come out solid, and the default pattern 2 in ReadPen relies on that.
TPenStyle PenStyleOf(Integer pattern) {
  if (pattern == 1) return psClear;
  if (pattern >= 3 && pattern <= 9) return psDash;
  if (pattern >= 10 && pattern <= 13) return psDot;
  if (pattern >= 14 && pattern <= 16) return psDashDot;
  if (pattern >= 20 && pattern <= 25) return psDashDotDot;
  if (pattern >= 71 && pattern <= 77) return psInsideFrame;
  return psSolid;
}

Extended Number(const AnsiString& text) { return StrToFloat(Trim(text)); }

bool SameWord(const AnsiString& token, const char* word) { return SameText(token, word); }

// Object keywords: those read into objects and those passed over; every
// object, read or not, owns one MID row.
enum class TMIFKind { Other, Read, Skipped };

// Style and coordinate lines give Other. An object keyword missing from both lists would also give
// Other, and its MID row would then not be consumed, shifting the titles of the objects after it
// by one row.
TMIFKind KindOf(const AnsiString& token) {
  static const char* const read[] = {"point", "region", "line", "pline", "text"};
  static const char* const skipped[] = {"none", "multipoint", "rect", "arc", "ellipse", "roundrect", "collection"};
  for (const char* k : read)
    if (SameWord(token, k)) return TMIFKind::Read;
  for (const char* k : skipped)
    if (SameWord(token, k)) return TMIFKind::Skipped;
  return TMIFKind::Other;
}

// An empty file, or one that cannot be opened, counts as absent: InternalOpen then leaves fMID
// null and titles come from the fallbacks.
bool NonEmptyFile(const AnsiString& name) {
  if (!FileExists(name)) return false;
  try {
    TFileStream f(name, fmOpenRead | fmShareDenyNone);
    return f.Size() > 0;
  } catch (const Exception&) {
    return false;
  }
}
}  // namespace

TEarthMIFReader::~TEarthMIFReader() {
  fDestroying = true;
  // Closing has to happen here, since a virtual call from the base destructor would no longer
  // reach the overrides of this class. FreeReaders can run a second time because it nulls each
  // pointer it deletes.
  Close();
  FreeReaders();
}

// ---- inner operations ----------------------------------------------------------------------------
AnsiString TEarthMIFReader::GetToken(Integer index) const {
  return index >= 0 && size_t(index) < fTokens.size() ? fTokens[size_t(index)] : AnsiString();
}

// Only blanks and tabs separate tokens; brackets and commas stay inside them, so "Pen (1,2,0)"
// gives "Pen" and "(1,2,0)". An empty line leaves no tokens, which MapDataObject takes as a
// request to read on.
void TEarthMIFReader::SetLine(const AnsiString& line) {
  fLine = line;
  fTokens.clear();
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    size_t j = i;
    while (j < line.size() && line[j] != ' ' && line[j] != '\t') ++j;
    if (j > i) fTokens.push_back(line.substr(i, j - i));
    i = j;
  }
}

// Creates the list when the caller passes a null pointer; the caller then owns it. The result
// holds at least one piece: "a,b," gives a and b, ",a" gives an empty piece and a, and an empty
// text gives one empty piece.
Integer TEarthMIFReader::SplitString(const AnsiString& text, const AnsiString& delimiter, TStringList*& list) {
  if (!list) list = new TStringList();
  list->Clear();
  if (delimiter.empty()) {
    list->Add(text);
    return list->Count();
  }
  size_t from = 0;
  for (;;) {
    size_t at = text.find(delimiter, from);
    if (at == AnsiString::npos) {
      if (from < text.size()) list->Add(text.substr(from));  // a last empty piece is dropped
      break;
    }
    list->Add(text.substr(from, at - from));
    from = at + delimiter.size();
  }
  if (list->Count() == 0) list->Add(text);
  return list->Count();
}

AnsiString TEarthMIFReader::ReplaceAll(const AnsiString& text, const AnsiString& pattern, const AnsiString& replacement) {
  if (pattern.empty()) return text;
  AnsiString out;
  size_t from = 0;
  // The search runs over the original text and continues behind each match, so a replacement that
  // contains the pattern is not replaced again.
  for (size_t at; (at = text.find(pattern, from)) != AnsiString::npos; from = at + pattern.size())
    out += text.substr(from, at - from) + replacement;
  return out + text.substr(from);
}

// MIF colours hold red in the high byte, TColor holds it in the low one, so the outer bytes change
// places. Red, 16711680 or 0xFF0000, becomes 0x0000FF; bits above the lower 24 are dropped.
TColor TEarthMIFReader::MIFColor(Integer value) {
  uint32_t v = uint32_t(value) & 0xFFFFFF;
  return TColor(((v & 0xFF) << 16) | (v & 0xFF00) | (v >> 16));
}

// Blank lines are passed over. At the end of the file the current line becomes empty, so
// GetToken(0) matches no keyword and loops over clauses stop without their own end test.
bool TEarthMIFReader::NextLine() {
  AnsiString line;
  while (!fMIF->Eof()) {
    fMIF->ReadLn(line);
    if (!Trim(line).empty()) {
      SetLine(line);
      return true;
    }
  }
  SetLine(AnsiString());
  return false;
}

void TEarthMIFReader::RequireLine() {
  if (!NextLine()) throw EEarthException("Unexpected end of the MIF file " + fFileName);
}

// Unlike NextLine this keeps blank rows, since rows belong to objects by position and skipping one
// would shift the titles. Only an empty read at the very end of the file counts as no row.
bool TEarthMIFReader::NextMIDLine() {
  if (!fMID || fMID->Eof()) return false;
  fMID->ReadLn(fMIDLine);
  if (fMID->Eof() && fMIDLine.empty()) return false;
  return true;
}

namespace terrova {
// With a comma as delimiter, "a ""b""",5 gives the pieces a "b" and 5. A delimiter inside quotes
// is plain text, and an empty line still gives one empty piece.
std::vector<AnsiString> SplitMIDLine(const AnsiString& line, char delimiter) {
  std::vector<AnsiString> pieces(1);
  bool quoted = false;
  for (size_t i = 0; i < line.size(); ++i) {
    char c = line[i];
    if (c == '"') {
      if (quoted && i + 1 < line.size() && line[i + 1] == '"') {
        pieces.back() += '"';
        ++i;
      } else {
        quoted = !quoted;
      }
    } else if (c == delimiter && !quoted) {
      pieces.emplace_back();
    } else {
      pieces.back() += c;
    }
  }
  return pieces;
}
}  // namespace terrova

AnsiString TEarthMIFReader::MIDColumn(const AnsiString& line) const {
  // Column TitleColumn of the line, without its quotes; the whole line when
  // the line has fewer columns.
  std::vector<AnsiString> columns = terrova::SplitMIDLine(line, MIDDelimiter.empty() ? '\t' : MIDDelimiter[0]);
  // TitleColumn counts from 0. In the fallback the line is returned as read, with its quotes and
  // delimiters.
  if (TitleColumn < 0 || size_t(TitleColumn) >= columns.size()) return line;
  return columns[size_t(TitleColumn)];
}

// Reads the next line itself, so the current line must be the one before the point: a count line
// or the previous point. A file that ends too early raises an error instead of giving a shortened
// shape.
void TEarthMIFReader::ReadPoint(TPointStore* group) {
  RequireLine();
  group->Add(DecimalToPointLL(Number(GetToken(0)), Number(GetToken(1))));
}

// Works on fLine rather than on the tokens, because a font name with blanks is spread over several
// of them. The last closing bracket ends the text, so brackets inside a quoted name do no harm.
AnsiString TEarthMIFReader::ClauseText() const {
  size_t open = fLine.find('('), close = fLine.rfind(')');
  if (open == AnsiString::npos || close == AnsiString::npos || close < open) return AnsiString();
  return fLine.substr(open + 1, close - open - 1);
}

// Turns "Pen (width,pattern,color)" into fPen, a missing or unreadable part becoming width 1,
// pattern 2 or colour 0. It ends by reading the next line, which lets the loop in ReadStyleClauses
// move on.
void TEarthMIFReader::ReadPen() {
  TStringList* parts = nullptr;
  SplitString(ClauseText(), ",", parts);
  std::unique_ptr<TStringList> own(parts);
  Integer width = StrToIntDef(Trim(parts->Count() > 0 ? parts->Strings(0) : ""), 1);
  Integer pattern = StrToIntDef(Trim(parts->Count() > 1 ? parts->Strings(1) : ""), 2);
  Integer color = StrToIntDef(Trim(parts->Count() > 2 ? parts->Strings(2) : ""), 0);
  fPen->Define(MIFColor(color), PenStyleOf(pattern), width, euPixel);
  NextLine();
}

void TEarthMIFReader::ReadBrush() {
  TStringList* parts = nullptr;
  SplitString(ClauseText(), ",", parts);
  std::unique_ptr<TStringList> own(parts);
  Integer pattern = StrToIntDef(Trim(parts->Count() > 0 ? parts->Strings(0) : ""), 2);
  // The range test guards the table index: patterns below 0 or above 68 get style 0. A clause with
  // only two parts leaves the background colour unchanged.
  fBrush->SetBrushStyle(TEarthBrushStyle(pattern >= 0 && pattern <= 68 ? kBrushStyles[pattern] : 0));
  fBrush->SetBrushColor(MIFColor(StrToIntDef(Trim(parts->Count() > 1 ? parts->Strings(1) : ""), 0)));
  if (parts->Count() > 2) fBrush->SetBrushBkColor(MIFColor(StrToIntDef(Trim(parts->Strings(2)), 0)));
  NextLine();
}

// Takes name, size and colour from parts 0, 2 and 3, then consumes the Angle, Spacing, Justify and
// Label lines that follow. The first other line ends the loop and stays current. LoadObject
// replaces the size afterwards with one derived from the text's height on the map.
void TEarthMIFReader::ReadFont() {
  TStringList* parts = nullptr;
  SplitString(ClauseText(), ",", parts);
  std::unique_ptr<TStringList> own(parts);
  auto piece = [&](Integer i) { return i < parts->Count() ? Trim(parts->Strings(i)) : AnsiString(); };
  fTitleFont->SetFontName(ReplaceAll(piece(0), "\"", ""));
  fTitleFont->SetFontStyle(0);
  fTitleFont->SetFontSize(StrToIntDef(piece(2), 0));
  fTitleFont->SetFontColor(MIFColor(StrToIntDef(piece(3), 0)));
  // Reset first, as the font is shared and a text without an Angle line would otherwise inherit
  // the angle of the text before.
  fTitleFont->SetFontAngle(0);
  while (NextLine()) {
    AnsiString t = GetToken(0);
    if (SameWord(t, "Angle")) {
      // The font angle is in tenths of a degree, rounded to whole degrees first: "Angle 45.3"
      // gives 450.
      fTitleFont->SetFontAngle(Integer(Round(Number(GetToken(1)))) * 10);
    } else if (!SameWord(t, "Spacing") && !SameWord(t, "Justify") && !SameWord(t, "Label")) {
      break;
    }
  }
}

// Reuses a presenter that matches the current styles, so that equal points share one. The type,
// unit and size set below must stay the same as those passed to FindMatch, or each point would get
// a new presenter.
Integer TEarthMIFReader::PointPresenter() {
  Integer id = TPointPresenter::FindMatch(Presenters(), fPen, fBrush, fPointFont, fTitleFont, ppCircle, euPixel, 6, "");
  if (id != 0) return id;
  auto* p = new TPointPresenter(Presenters());
  p->SetPointPen(fPen);
  p->SetPointBrush(fBrush);
  p->SetPointFont(fPointFont);
  p->SetTitleFont(fTitleFont);
  p->SetPointType(ppCircle);
  p->SetShapeUnit(euPixel);
  p->SetShapeSize(6);
  return p->PresenterID();
}

// Same reuse for lines and areas. The newClass argument matters only when nothing matches, and it
// must derive from TBasePolyPresenter for the cast to hold.
Integer TEarthMIFReader::PolyPresenter(TClass newClass) {
  Integer id = TBasePolyPresenter::FindMatch(Presenters(), fPen, fBrush, nullptr);
  if (id != 0) return id;
  auto* p = static_cast<TBasePolyPresenter*>(terrova::CreatePresenter(newClass, Presenters(), 0));
  p->SetPolyPen(fPen);
  p->SetPolyBrush(fBrush);
  return p->PresenterID();
}

// ---- the store -----------------------------------------------------------------------------------
bool TEarthMIFReader::MapDataHeader(TStream*) {
  MIDDelimiter = "\t";
  fMIF->SetBufferSize(16384);
  fMIF->Seek(0);
  fColumns->Clear();
  bool columns = false;
  while (NextLine()) {
    AnsiString t = GetToken(0);
    if (SameWord(t, "Data")) break;
    if (columns) {
      fColumns->Add(t + "=" + GetToken(1));
    } else if (SameWord(t, "Version")) {
      fVersion = StrToIntDef(GetToken(1), 0);
    } else if (SameWord(t, "Delimiter")) {
      AnsiString d = GetToken(1);
      // The delimiter is the character after the opening quote: "," gives a comma. A quoted tab is
      // itself split by SetLine, leaving a token of one character, so the tab set at the start
      // stays.
      if (d.size() >= 2) MIDDelimiter = d.substr(1, 1);
    } else if (SameWord(t, "CoordSys")) {
      MIFCoordSys = fLine;
    } else if (SameWord(t, "Columns")) {
      columns = true;
    }
  }
  // Without a CoordSys line the table is in longitude and latitude.
  std::vector<AnsiString> saved = fTokens;
  // The check borrows the current tokens and puts them back afterwards. They normally hold Data,
  // which MapDataObject passes over as no object keyword.
  SetLine(MIFCoordSys);
  bool latLong = fTokens.empty();
  if (!latLong && SameWord(GetToken(1), "Earth") && SameWord(GetToken(2), "Projection")) {
    // The projection type: the text after "Projection" up to its first comma.
    AnsiString type;
    // Tokens are joined until a comma turns up, since the number may stand apart from it: both "1,
    // 0" and "1 , 0" give type 1, while "8, 79" gives 8 and is refused.
    for (size_t i = 3; i < fTokens.size() && type.find(',') == AnsiString::npos; ++i) type += fTokens[i];
    latLong = type.substr(0, type.find(',')) == "1";
  }
  fTokens = saved;
  if (!latLong) throw EEarthException(SLatLongOnly);
  // Started only after the check, so a refused table gets no index.
  fIndex.Start();
  return true;
}

// Keeps the MID file in step with the MIF file; it has to run exactly once for each object,
// indexed or not.
void TEarthMIFReader::SkipMIDRow() {
  AnsiString skip;
  if (fMID && !fMID->Eof()) fMID->ReadLn(skip);
}

// A missing token is an empty string and raises the error as well. Going on with a wrong count
// would lose the place in the file.
Integer TEarthMIFReader::CountToken(Integer index) const {
  Integer n = 0;
  if (!TryStrToInt(GetToken(index), n) || n < 0)
    throw EEarthException(
        Format("MIF file %s: \"%s\" is not a count in \"%s\"", fFileName, GetToken(index), Trim(fLine)));
  return n;
}

void TEarthMIFReader::SkipLines(Int64 n) {
  for (Int64 i = 0; i < n; ++i) RequireLine();
}

void TEarthMIFReader::SkipPolyData() {
  // Region n, Pline [Multiple n] [count] and Multipoint count: counts and
  // points as the reading of objects takes them.
  AnsiString kind = GetToken(0);
  if (SameWord(kind, "multipoint")) {
    SkipLines(CountToken(1));
    return;
  }
  // Points of -1 means that each section has its count on a line of its own. "Region 2" gives 2
  // sections, "Pline Multiple 3" gives 3, "Pline 5" gives one section of 5 points, and a bare
  // "Pline" gives one with the count on the next line.
  Integer sections = 1, points = -1;
  if (SameWord(kind, "region")) sections = CountToken(1);
  else if (SameWord(GetToken(1), "Multiple")) sections = CountToken(2);
  else if (!GetToken(1).empty()) points = CountToken(1);
  for (Integer k = 0; k < sections; ++k) {
    Integer n = points;
    if (n < 0) {
      RequireLine();
      n = CountToken(0);
    }
    SkipLines(n);
  }
}

void TEarthMIFReader::SkipObject() {
  // The last line of the object's own data is read; its style lines are
  // passed over as lines without a keyword.
  if (SameWord(GetToken(0), "collection")) {
    // The parts of a collection use object keywords but own no MID rows. They must be consumed
    // here, or MapDataObject would index them as objects and take rows that belong to later ones.
    Integer parts = CountToken(1);
    NextLine();
    for (Integer k = 0; k < parts; ++k) {
      // Style lines of the part before stand between the parts.
      while (!SameWord(GetToken(0), "region") && !SameWord(GetToken(0), "pline") &&
             !SameWord(GetToken(0), "multipoint")) {
        if (KindOf(GetToken(0)) != TMIFKind::Other) return;  // a short collection: the next object
        RequireLine();
      }
      SkipPolyData();
      // A plain NextLine, because the last part may also be the end of the file.
      NextLine();
    }
    return;
  }
  if (SameWord(GetToken(0), "multipoint")) SkipPolyData();
  NextLine();
}

// Finds the next object to be read and stores where it starts. On return its keyword line is still
// current, so the object has to be read with LoadObject, isNew set, before the next call;
// otherwise the same line would be indexed again.
bool TEarthMIFReader::MapDataObject(TStream*, Integer index) {
  for (;;) {
    if (fTokens.empty() && !NextLine()) return false;
    TMIFKind kind = KindOf(GetToken(0));
    if (kind == TMIFKind::Read) break;
    if (kind == TMIFKind::Skipped) {
      SkipMIDRow();
      SkipObject();
    } else if (!NextLine()) {
      return false;
    }
  }
  // Grows in blocks of 64 entries: index 0 makes 64, index 64 makes 128. The length is therefore
  // usually larger than the number of objects.
  if (index >= fIndex.Length()) fIndex.SetLength(index + 64);
  Integer* e = fIndex.Entry(index);
  e[1] = fMIF->LineStart();
  // Taken before SkipMIDRow, while the MID file still stands at the start of this object's row.
  e[0] = fMID ? fMID->Position() : 0;
  SkipMIDRow();
  return true;
}

// A count below 0 makes each section read its own count line; otherwise all sections share the
// given one. The last point line stays current.
void TEarthMIFReader::ReadSections(TGroupsStore* groups, Integer sections, Integer count) {
  for (Integer k = 0; k < sections; ++k) {
    Integer n = count;
    if (n < 0) {
      RequireLine();
      n = StrToInt(GetToken(0));
    }
    TPointStore* g = groups->AddNew();
    for (Integer j = 0; j < n; ++j) ReadPoint(g);
  }
}

void TEarthMIFReader::ReadStyleClauses(bool withBrush, const char* skipped) {
  NextLine();
  for (;;) {
    AnsiString t = GetToken(0);
    if (SameWord(t, "Pen")) ReadPen();
    else if (withBrush && SameWord(t, "Brush")) ReadBrush();
    else if (SameWord(t, skipped)) NextLine();
    else break;
  }
}

// Builds object i, counted from 0, from its two offsets, so objects can be loaded in any order.
// Style clauses are parsed and a presenter is set only when isNew; the current line then ends up
// behind the object, where mapping continues.
TEarthObject* TEarthMIFReader::LoadObject(Integer i, bool isNew) {
  Integer* e = fIndex.Find(i);
  if (!e || !fMIF) throw EEarthException(Format("MIF object %d is not mapped", i + 1));
  fMIF->Seek(e[1]);
  if (fMID) fMID->Seek(e[0]);
  NextLine();
  AnsiString kind = LowerCase(GetToken(0));
  terrova::TReadingObject<TGeoDataObject> o(new TGeoDataObject(this));
  TGroupsStore* groups = o->PointsGroups();
  auto titleOr = [&](const char* fallback) {
    // An existing MID row wins even if its title is empty. A null fallback leaves the title
    // untouched.
    if (NextMIDLine()) o->SetTitle(MIDColumn(fMIDLine));
    else if (fallback) o->SetTitle(fallback);
  };
  if (kind == "point") {
    o->SetCentroid(DecimalToPointLL(Number(GetToken(1)), Number(GetToken(2))));
    titleOr(nullptr);
    if (isNew) {
      // The symbol clause is not parsed; a point without one keeps the next line.
      if (NextLine() && SameWord(GetToken(0), "Symbol")) NextLine();
      o->SetPresenterID(PointPresenter());
    }
  } else if (kind == "region") {
    o->SetClosed(true);
    ReadSections(groups, StrToInt(GetToken(1)), -1);
    titleOr(SNewPolygon);
    if (isNew) {
      ReadStyleClauses(true, "Center");
      o->SetPresenterID(PolyPresenter(TPolygonPresenter::StaticClass()));
    }
  } else if (kind == "pline") {
    // PLINE [MULTIPLE sections] points, or the count on the next line.
    Integer sections = 1, points = -1;
    if (SameWord(GetToken(1), "Multiple")) sections = StrToInt(GetToken(2));
    else if (!GetToken(1).empty()) points = StrToInt(GetToken(1));
    ReadSections(groups, sections, points);
    titleOr(SNewPolyline);
    if (isNew) {
      ReadStyleClauses(false, "Smooth");
      // The brush is part of the match, so a fixed one keeps the brush of an earlier region from
      // giving lines with equal pens different presenters.
      fBrush->Define(0, gbsSolid);
      o->SetPresenterID(PolyPresenter(TPolylinePresenter::StaticClass()));
    }
  } else if (kind == "line") {
    TPointStore* g = groups->AddNew();
    g->Add(DecimalToPointLL(Number(GetToken(1)), Number(GetToken(2))));
    g->Add(DecimalToPointLL(Number(GetToken(3)), Number(GetToken(4))));
    titleOr(SNewPolyline);
    if (isNew) {
      if (NextLine() && SameWord(GetToken(0), "Pen")) ReadPen();
      o->SetPresenterID(PolyPresenter(TPolylinePresenter::StaticClass()));
    }
  } else if (kind == "text") {
    RequireLine();
    // Uses the whole line, as tokens would lose the spacing. Quotes are removed and the two
    // characters \n become a blank: "Main\nStreet" gives Main Street. The title comes from here,
    // not from the MID row.
    o->SetTitle(ReplaceAll(ReplaceAll(Trim(fLine), "\"", ""), "\\n", " "));
    RequireLine();
    TPointLL p1 = DecimalToPointLL(Number(GetToken(0)), Number(GetToken(1)));
    TPointLL p2 = DecimalToPointLL(Number(GetToken(2)), Number(GetToken(3)));
    o->SetCentroid(p1);
    // The text height is the latitude distance between the two corners. It is taken in Int64,
    // since the difference of two Integers may not fit in one, and then capped at the largest
    // Integer.
    Integer height = Integer(std::min<Int64>(std::llabs(Int64(p2.iLatY) - p1.iLatY), 0x7FFFFFFF));
    if (isNew) {
      if (NextLine() && SameWord(GetToken(0), "Font")) ReadFont();
      fTitleFont->SetFontUnit(euMeter);
      // Comes after ReadFont on purpose: the height on the map replaces the size given in the Font
      // clause.
      fTitleFont->SetFontSize(Integer(Round(EarthUnitsTo(height, euMeter))));
      fPen->Define(clBlack, psSolid, 1, euPixel);
      fBrush->Define(clBlack, gbsSolid);
      fPointFont->Define("Arial", clBlack, 9, euPixel, 0, 0);
      o->SetPresenterID(PointPresenter());
    }
  }
  // Another keyword (a stale index) gives an empty object.
  return o.release();
}

void TEarthMIFReader::FreeReaders() {
  fIndex.Free();
  delete std::exchange(fColumns, nullptr);
  delete std::exchange(fMIF, nullptr);
  delete std::exchange(fMID, nullptr);
  delete std::exchange(fPen, nullptr);
  delete std::exchange(fBrush, nullptr);
  delete std::exchange(fPointFont, nullptr);
  delete std::exchange(fTitleFont, nullptr);
}

bool TEarthMIFReader::InternalOpen() {
  if (!FileExists(fFileName)) return false;
  // The style objects and fColumns come first because LoadMetaData fills fColumns, and mapping
  // reads objects through all of them. Without an index from the cache the MIF file is mapped. The
  // second callback releases what a failed opening has built so far.
  return OpenThrough(
      [this] {
        fPen = new TEarthPen(this);
        fBrush = new TEarthBrush(this);
        fPointFont = new TEarthFont(this);
        fTitleFont = new TEarthFont(this);
        fColumns = new TStringList();
        Name = ExtractFileName(fFileName);
        LoadMetaData();
        fMIF = new TEarthTextReader(fFileName);
        AnsiString mid = terrova::CompanionFile(fFileName, ".mid");
        if (NonEmptyFile(mid)) fMID = new TEarthTextReader(mid);
        if (!fIndex.Exists()) MapAndKeep(fMIF->Stream());
      },
      [this] { FreeReaders(); });
}

bool TEarthMIFReader::InternalClose() {
  // Has to come before FreeReaders, which drops the index and the columns that are written here.
  if (fIndex.Exists()) SaveMetaData();
  SetCount(0);
  FreeReaders();
  return TEarthFileReader::InternalClose();
}

void TEarthMIFReader::SaveMetaData() {
  if (!FreshMetaDataCache().empty()) return;  // a fresh cache stays
  WriteCache([&](TEarthStreamWriter& w) {
    w.WriteInteger(fVersion);
    w.WriteInteger(TitleColumn);
    w.WriteShortString(MIDDelimiter);
    w.WriteShortString(MIFCoordSys);
    w.WriteInteger(fColumns ? fColumns->Count() : 0);
    for (Integer i = 0; fColumns && i < fColumns->Count(); ++i) w.WriteShortString(fColumns->Strings(i));
    // Writes the full length, spare entries included. The MIF offset goes before the MID offset,
    // and LoadMetaData must read them in that same order.
    Integer n = fIndex.Length();
    w.WriteInteger(n);
    for (Integer i = 0; i < n; ++i) {
      w.WriteInteger(fIndex.Entry(i)[1]);
      w.WriteInteger(fIndex.Entry(i)[0]);
    }
  });
}

void TEarthMIFReader::LoadMetaData() {
  ReadCache(
      [&](TEarthStreamReader& r) {
        Integer v = r.ReadInteger();
        Integer title = r.ReadInteger();
        AnsiString delimiter = r.ReadShortString();
        AnsiString coordSys = r.ReadShortString();
        Integer columns = r.ReadInteger();
        r.CheckCount(columns, 1);
        fColumns->Clear();
        for (Integer i = 0; i < columns; ++i) fColumns->Add(r.ReadShortString());
        Integer n = r.ReadInteger();
        // An entry takes 8 bytes in the cache, two Integers of 4.
        r.CheckCount(n, 8);
        // More entries than objects are normal, because the index grows in blocks; only fewer make
        // the cache unusable.
        if (n < fCount) throw EReadError("Metadata cache holds fewer entries than objects");
        fIndex.Start();
        fIndex.SetLength(n);
        for (Integer i = 0; i < n; ++i) {
          fIndex.Entry(i)[1] = r.ReadInteger();
          fIndex.Entry(i)[0] = r.ReadInteger();
        }
        // Set only once everything has been read, so a cache that breaks off leaves these four
        // values as they were.
        fVersion = v;
        TitleColumn = title;
        MIDDelimiter = delimiter;
        MIFCoordSys = coordSys;
      },
      [&] { fIndex.Free(); });
}

void TEarthMIFReader::LoadEnvironment(TGXML_Element* e) {
  if (!e) return;
  TEarthFileReader::LoadEnvironment(e);
  MIFCoordSys = XMLReadString(e, "MIFCoordSys", MIFCoordSys);
  MIDDelimiter = XMLReadString(e, "MIDDelimiter", MIDDelimiter);
  TitleColumn = XMLReadInteger(e, "TitleColumn", 0);
  // Opened last, with the settings in place. The cache or the file's header may then replace the
  // values read above.
  Open();
}

TGXML_Element* TEarthMIFReader::SaveEnvironment() {
  TGXML_Element* e = TEarthFileReader::SaveEnvironment();
  // The attribute names must match those read in LoadEnvironment.
  e->AddAttribute("MIFCoordSys", MIFCoordSys);
  e->AddAttribute("MIDDelimiter", MIDDelimiter);
  e->AddIntegerAttribute("TitleColumn", TitleColumn);
  return e;
}

void GIS_MIFReader_Initialize() { terrova::GisRegisterClass(TEarthMIFReader::StaticClass()); }
