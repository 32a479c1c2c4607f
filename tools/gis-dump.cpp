// gis-dump [--title FIELD] FILE prints the header and the records of a GIS
// file: the layer (JLF), object (JOF) and presenter (JPF) files, by extension,
// or by the magic of their header under any other name; and the objects of the
// foreign files the layer loader reads (SHP, MIF, E00, LYR, DAT) with their
// attribute rows and points. FIELD names the attribute that titles the objects
// of a shape or MIF file. Exit code 0 when every record was read, 1 when the
// file is not one of them or a record fails, 2 for usage.
#include <cstdio>
#include <cstring>
#include <string>

#include "ClassesStreams.h"
#include "GIS_ClassesFiles.h"
#include "GIS_EarthObjects.h"
#include "GIS_ForeignDump.h"
#include "GIS_WindowlessEarth.h"
#include "KernelForTerrovaInit.h"
#include "RtlInit.h"
#include "SysUtilsOS.h"
#include "ToolUsage.h"

namespace {

const terrova::tool::TUsage kUsage(
    "usage: gis-dump [--title FIELD] FILE\n"
    "Prints the header and records of a layer, object or presenter file (.jlf, .jof, .jpf),\n"
    "or the objects of a foreign file (.shp, .mif, .e00, .lyr, .dat) with their attribute\n"
    "rows and points; --title FIELD titles a shape or MIF file's objects with that field.\n");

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

// Our files have no attribute rows to title objects with.
int DumpOwnFileTitled(const AnsiString& fileName, terrova::TGisFileKind kind, const AnsiString& title) {
  if (!title.empty())
    return terrova::tool::FileError("gis-dump", fileName, "--title names a field of a shape or MIF file");
  return DumpOwnFile(fileName, kind);
}
int DumpLayerFile(const AnsiString& f, const AnsiString& t) {
  return DumpOwnFileTitled(f, terrova::TGisFileKind::Layer, t);
}
int DumpObjectFile(const AnsiString& f, const AnsiString& t) {
  return DumpOwnFileTitled(f, terrova::TGisFileKind::Object, t);
}
int DumpPresenterFile(const AnsiString& f, const AnsiString& t) {
  return DumpOwnFileTitled(f, terrova::TGisFileKind::Presenter, t);
}

// Foreign files: their objects, attribute rows and points, as the layer loader reads them.
int DumpForeign(const AnsiString& f, const AnsiString& title) {
  AnsiString text = terrova::DumpForeignFile(f, title);
  std::fwrite(text.data(), 1, text.size(), stdout);
  return 0;
}

// The dumpers by file extension; a reader of another format adds its row.
struct TDumper {
  const char* Extension;
  int (*Dump)(const AnsiString& fileName, const AnsiString& titleField);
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
int DumpByMagic(const AnsiString& fileName, const AnsiString& title) {
  TStringStream s(terrova::ReadFileBytes(fileName));
  terrova::TGisFileHeader h;
  h.Magic = 0;
  terrova::ReadGisFileHeader(&s, h);
  for (auto kind : {terrova::TGisFileKind::Layer, terrova::TGisFileKind::Object, terrova::TGisFileKind::Presenter})
    if (h.Magic == terrova::GisFileMagic(kind)) return DumpOwnFileTitled(fileName, kind, title);
  // A .dat of ours carries the magic; without it, it is the older layer format's data file.
  if (SameText(ExtractFileExt(fileName), ".DAT")) return DumpForeign(fileName, title);
  return terrova::tool::FileError(
      "gis-dump", fileName,
      Format("not a file this tool knows (extension %s, magic %d)", ExtractFileExt(fileName).c_str(), h.Magic));
}

}  // namespace

int main(int argc, char** argv) {
  if (terrova::tool::AskedForHelp(argc, argv)) return kUsage.Help();
  AnsiString file, title;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--title") == 0 && i + 1 < argc && argv[i + 1][0]) title = argv[++i];
    else if (file.empty() && argv[i][0] && argv[i][0] != '-') file = argv[i];
    else return kUsage.Wrong();
  }
  if (file.empty()) return kUsage.Wrong();
  InitRtl();
  InitKernelForTerrova();
  try {
    if (!FileExists(file)) return terrova::tool::FileError("gis-dump", file, "no such file");
    AnsiString ext = ExtractFileExt(file);
    for (const TDumper& d : kDumpers)
      if (SameText(ext, d.Extension)) return d.Dump(file, title);
    return DumpByMagic(file, title);
  } catch (const Exception& e) {
    return terrova::tool::FileError("gis-dump", file, e.Message);
  }
}
