// gis-dump FILE prints the header and the records of a GIS file: the layer
// (JLF), object (JOF) and presenter (JPF) files, by extension, or by the
// magic of their header under any other name; and the objects and points of
// the foreign files the layer loader reads (SHP, MIF, E00, LYR, DAT). Exit code 0 when every record
// was read, 1 when the file is not one of them or a record fails, 2 for usage.
#include <cstdio>
#include <string>

#include "ClassesStreams.h"
#include "GIS_ClassesFiles.h"
#include "GIS_EarthObjects.h"
#include "GIS_ForeignDump.h"
#include "GIS_WindowlessEarth.h"
#include "KernelForTerrovaInit.h"
#include "RtlInit.h"
#include "SysUtilsOS.h"

namespace {

std::string Quoted(const AnsiString& s) { return "\"" + s + "\""; }

void PrintHeader(const terrova::TGisFileHeader& h, Integer got) {
  std::printf("header (%d of 300 bytes)\n", got);
  std::printf("  title    %s\n", Quoted(h.Title).c_str());
  std::printf("  magic    %d\n", h.Magic);
  std::printf("  one      %d\n", h.One);
  std::printf("  version  %d\n", h.Version);
  std::printf("  count    %d\n", h.Count);
  std::printf("  text1    %s\n  text2    %s\n", Quoted(h.Text1).c_str(), Quoted(h.Text2).c_str());
  std::printf("  bytes    %u %u\n  values   %d %d\n", h.Byte1, h.Byte2, h.Value1, h.Value2);
}

std::string LayerSummary(TEarthLayer* l) {
  TEarthObjectStore* s = l->ObjectsOrNil();
  return Format("%s: %d presenters, %d objects, %d nested layers", Quoted(l->Name()), l->Presenters()->Count(),
                s ? s->Count() : 0, l->Layers()->Count());
}

std::string ObjectSummary(TEarthObject* o) {
  std::string r = Format("id %d %s: presenter %d", o->ID(), Quoted(o->Title()), o->PresenterID());
  if (auto* g = Cast<TGeoDataObject>(o)) {
    Integer points = 0;
    for (Integer i = 0; i < g->PointsGroups()->Count(); ++i)
      if (TPointStore* p = g->PointsGroups()->GroupOrNil(i)) points += p->Count();
    r += Format(", %d groups, %d points", g->PointsGroups()->Count(), points);
  }
  if (o->Layers()->Count() > 0) r += Format(", %d nested layers", o->Layers()->Count());
  return r;
}

std::string PresenterSummary(TEarthPresenter* p, TStream* s, const terrova::TGisFileRecord& rec) {
  // The id the body holds (the loader renumbers it): after the class name and the record version.
  Integer stored = 0;
  Int64 at = rec.Start + 1 + Int64(rec.ClassName.size()) + (giFileVersion > TG_FILEVERSION1001 ? 4 : 0);
  Int64 back = s->Position();
  s->SetPosition(at);
  s->Read(&stored, 4);
  s->SetPosition(back);
  return Format("%s, id %d in the file", Quoted(p->Name()), stored);
}

// The records of one of our files; kind chosen by extension or magic.
int DumpOwnFile(const AnsiString& fileName, terrova::TGisFileKind kind) {
  TStringStream s(terrova::ReadFileBytes(fileName));
  std::printf("file %s (%lld bytes)\n", fileName.c_str(), static_cast<long long>(s.Size()));
  terrova::TGisFileHeader h = terrova::GisFileHeaderOf(kind);
  h.Magic = 0;
  Integer got = terrova::ReadGisFileHeader(&s, h);
  PrintHeader(h, got);
  if (h.Magic != terrova::GisFileMagic(kind)) {
    std::printf("error: the magic %d is not %d\n", h.Magic, terrova::GisFileMagic(kind));
    return 1;
  }
  s.SetPosition(0);
  TWindowlessEarth earth;
  bool refused = false;
  auto hook = [&](const terrova::TGisFileRecord& r) {
    std::printf("record %d at %lld..%lld (%lld bytes): %s", r.Index, static_cast<long long>(r.Start),
                static_cast<long long>(r.End), static_cast<long long>(r.End - r.Start), r.ClassName.c_str());
    if (!r.Instance) {
      refused = true;
      std::printf(" is not a registered class of this file; the records after it cannot be framed\n");
    } else if (auto* l = Cast<TEarthLayer>(r.Instance)) {
      std::printf(" %s\n", LayerSummary(l).c_str());
    } else if (auto* o = Cast<TEarthObject>(r.Instance)) {
      std::printf(" %s\n", ObjectSummary(o).c_str());
    } else if (auto* p = Cast<TEarthPresenter>(r.Instance)) {
      std::printf(" %s\n", PresenterSummary(p, &s, r).c_str());
    } else {
      std::printf("\n");
    }
  };
  Integer n = 0;
  try {
    switch (kind) {
      case terrova::TGisFileKind::Layer: n = terrova::LoadLayerRecords(earth.Layers(), &s, hook); break;
      case terrova::TGisFileKind::Object: {
        TEarthLayer* l = earth.Layers()->AddNew();
        n = terrova::LoadObjectRecords(l->Objects(), &s, hook);
        break;
      }
      case terrova::TGisFileKind::Presenter:
        n = terrova::LoadPresenterRecords(earth.Layers()->AddNew()->Presenters(), &s, hook);
        break;
    }
  } catch (const Exception& e) {
    std::printf("\nerror at %lld after %d records: %s\n", static_cast<long long>(s.Position()), n, e.Message.c_str());
    return 1;
  }
  std::printf("%d records read, end at %lld of %lld bytes\n", n, static_cast<long long>(s.Position()),
              static_cast<long long>(s.Size()));
  if (!refused && s.Position() != s.Size()) std::printf("warning: %lld bytes after the records\n",
                                                          static_cast<long long>(s.Size() - s.Position()));
  return refused ? 1 : 0;
}

int DumpLayerFile(const AnsiString& f) { return DumpOwnFile(f, terrova::TGisFileKind::Layer); }
int DumpObjectFile(const AnsiString& f) { return DumpOwnFile(f, terrova::TGisFileKind::Object); }
int DumpPresenterFile(const AnsiString& f) { return DumpOwnFile(f, terrova::TGisFileKind::Presenter); }

// Foreign files: their objects and points, as the layer loader reads them.
int DumpForeign(const AnsiString& f) {
  AnsiString text = terrova::DumpForeignFile(f);
  std::fwrite(text.data(), 1, text.size(), stdout);
  return 0;
}

// The dumpers by file extension; a reader of another format adds its row.
struct TDumper {
  const char* Extension;
  int (*Dump)(const AnsiString& fileName);
};
const TDumper kDumpers[] = {
    {".JLF", &DumpLayerFile},
    {".JOF", &DumpObjectFile},
    {".JPF", &DumpPresenterFile},
    {".SHP", &DumpForeign},
    {".MIF", &DumpForeign},
    {".E00", &DumpForeign},
    {".LYR", &DumpForeign},
};

// Our files under another name: by the magic at offset 72.
int DumpByMagic(const AnsiString& fileName) {
  TStringStream s(terrova::ReadFileBytes(fileName));
  terrova::TGisFileHeader h;
  h.Magic = 0;
  terrova::ReadGisFileHeader(&s, h);
  for (auto kind : {terrova::TGisFileKind::Layer, terrova::TGisFileKind::Object, terrova::TGisFileKind::Presenter})
    if (h.Magic == terrova::GisFileMagic(kind)) return DumpOwnFile(fileName, kind);
  // A .dat of ours carries the magic; without it, it is the older layer format's data file.
  if (SameText(ExtractFileExt(fileName), ".DAT")) return DumpForeign(fileName);
  std::fprintf(stderr, "gis-dump: %s: not a file this tool knows (extension %s, magic %d)\n", fileName.c_str(),
               ExtractFileExt(fileName).c_str(), h.Magic);
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: gis-dump FILE\n");
    return 2;
  }
  InitRtl();
  InitKernelForTerrova();
  AnsiString file = argv[1];
  try {
    if (!FileExists(file)) {
      std::fprintf(stderr, "gis-dump: %s: no such file\n", file.c_str());
      return 1;
    }
    AnsiString ext = ExtractFileExt(file);
    for (const TDumper& d : kDumpers)
      if (SameText(ext, d.Extension)) return d.Dump(file);
    return DumpByMagic(file);
  } catch (const Exception& e) {
    std::fprintf(stderr, "gis-dump: %s: %s\n", file.c_str(), e.Message.c_str());
    return 1;
  }
}
