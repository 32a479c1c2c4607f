/*
 * Reads data files through a record index: one pass maps a file record by record, and the result
 * can be kept in a metadata cache to be read in place of another pass. MapDataFile drives the
 * header, object and record hooks that descendants override, while WriteCache and ReadCache have
 * to agree on the order of their parts. Beneath them lies a read-only memory-mapped stream, with a
 * line reader that walks its bytes by offset.
 */
#include "GIS_FileReader.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <utility>

#include "GIS_ClassesPresenters.h"
#include "GIS_EarthStreams.h"
#include "ScopeGuard.h"
#include "SysUtils.h"
#include "SysUtilsOS.h"

TR_CLASS_IMPL(TGMemoryMapStream) {}
TR_CLASS_IMPL(TEarthTextReader) {}
TR_CLASS_IMPL(TEarthFileReader) { c.prop("FileName", &T::FileName, &T::SetFileName); }
TR_CLASS_IMPL(TEarthFileWriter) {}

namespace {
const char* const SMapping = "Mapping";
const char* const SFinished = "Finished";
}  // namespace

// ---- TGMemoryMapStream ---------------------------------------------------------------------------
TGMemoryMapStream::TGMemoryMapStream(const AnsiString& fileName) {
  int fd = ::open(terrova::NativePath(fileName).c_str(), O_RDONLY | O_CLOEXEC);
  struct stat st {};
  // A folder, a device or a failed stat gives up the descriptor and ends in the same error as a
  // failed open.
  if (fd >= 0 && (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))) {
    ::close(fd);
    fd = -1;
  }
  if (fd < 0) throw Exception(Format("Unable to open file %s", fileName));
  if (st.st_size <= 0) {
    ::close(fd);
    throw Exception(Format("Unable to create file mapping of %s: the file is empty", fileName));
  }
  // The mapping stays valid after its descriptor is closed, so no descriptor is held while the
  // stream lives.
  void* p = ::mmap(nullptr, size_t(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
  ::close(fd);
  if (p == MAP_FAILED) throw Exception("Unable to map view of file");
  fMapped = size_t(st.st_size);
  SetPointer(p, Int64(st.st_size));
}

TGMemoryMapStream::~TGMemoryMapStream() {
  if (fMapped) ::munmap(fMemory, fMapped);
}

LongInt TGMemoryMapStream::Write(const void*, LongInt) { throw Exception(ClassName() + ".Write: Not supported"); }
void TGMemoryMapStream::SetSize(Int64) { throw Exception(ClassName() + ".SetSize: Not supported"); }

// ---- TEarthTextReader ----------------------------------------------------------------------------
TEarthTextReader::TEarthTextReader(const AnsiString& fileName) : fStream(new TGMemoryMapStream(fileName)) {
  // Offsets are kept as Integer, so a file above 2147483647 bytes is refused. The destructor does
  // not run when a constructor raises, hence the delete here.
  if (fStream->Size() > 0x7FFFFFFF) {
    delete fStream;
    throw EEarthException("File too large: " + fileName);
  }
}

TEarthTextReader::~TEarthTextReader() { delete fStream; }

void TEarthTextReader::SetBufferSize(Integer size) {
  // Lines are read from the mapped view directly; the size is kept for callers.
  if (size == fBufferSize || size <= 0) return;
  // A new size also rewinds to the start of the data, so a caller in the middle of the file loses
  // its place.
  fBufferSize = size;
  Seek(0);
}

void TEarthTextReader::Seek(Integer offset) {
  Integer size = Integer(fStream->Size());
  fPosition = std::clamp(offset, 0, size);
  fEOF = false;
}

void TEarthTextReader::ReadLn(AnsiString& line) {
  line.clear();
  fLineStart = fPosition;
  std::string_view data = fStream->Bytes();
  size_t at = size_t(fPosition);
  if (at >= data.size()) {
    fEOF = true;
    return;
  }
  const char* b = data.data() + at;
  const char* e = data.data() + data.size();
  const char* stop = std::find_if(b, e, [](char c) { return c == '\n' || c == '\r'; });
  // Raised before fPosition moves, so another call without a Seek meets the same line again.
  if (stop - b > MaxLineLength)
    throw EReadError(Format("Line at offset %d is longer than %d bytes", fPosition, MaxLineLength));
  line.assign(b, size_t(stop - b));
  const char* next = stop;
  if (stop < e) {
    ++next;
    // CR LF counts as one end: for "ab", CR, LF, "cd" the first call gives "ab" and position 4,
    // the second gives "cd", position 6 and EOF. As EOF can come with a line that has text, use
    // the line before testing Eof.
    if (*stop == '\r' && next < e && *next == '\n') ++next;
  } else {
    fEOF = true;  // a last line without an end
  }
  fPosition = Integer(next - data.data());
}

// ---- TEarthFileReader ----------------------------------------------------------------------------
void TEarthFileReader::SetFileName(const AnsiString& name) {
  AnsiString resolved = name;
  if (fEarth) fEarth->ResolveFilename(name, resolved);
  fFileName = resolved;
}

// Returns what the header hook answered; the pass stops at the first index for which MapDataObject
// answers False. The end message is also sent when the header is refused.
bool TEarthFileReader::MapDataFile(TStream* stream) {
  fEarth->ProgressMessage(pmStart, SMapping);
  stream->SetPosition(0);
  SetCount(0);
  bool result = MapDataHeader(stream);
  if (result) {
    // At least 1, so the percentage below never divides by zero.
    Int64 size = std::max<Int64>(stream->Size(), 1);
    for (;;) {
      if (!MapDataObject(stream, fCount)) break;
      // The count grows before the record is read, because MapDataRecord fills a slot that must
      // already exist: the first record raises it to 1 and is read as index 0.
      SetCount(fCount + 1);
      MapDataRecord(stream, fCount - 1);
      if (fCount % 256 == 0) fEarth->ProgressMessage(pmPercent, IntToStr(Int64(stream->Position() * 100 / size)));
    }
  }
  fEarth->ProgressMessage(pmEnd, SFinished);
  return result;
}

void TEarthFileReader::MapAndKeep(TStream* stream) {
  MapDataFile(stream);
  if (fEarth->SaveMetaDataLocation() != smdDiscard) SaveMetaData();
}

// The guard covers only `open`: it is dismissed before the store itself opens, so `undo` does not
// run for a fault in that last step.
bool TEarthFileReader::OpenThrough(const std::function<void()>& open, const std::function<void()>& undo) {
  terrova::TScopeGuard undoOnFault([&] {
    SetCount(0);
    undo();
  });
  open();
  undoOnFault.Dismiss();
  return TEarthObjectStore::InternalOpen();
}

// For "ROADS.SHP" and ".dbf" the name tried first is "ROADS.DBF", then "ROADS.dbf". A mixed-case
// extension counts as upper case. The second name is returned without a test, so callers must
// check that it exists.
AnsiString terrova::CompanionFile(const AnsiString& fileName, const AnsiString& lowerExt) {
  bool lower = ExtractFileExt(fileName) == LowerCase(ExtractFileExt(fileName));
  AnsiString upperExt = UpperCase(lowerExt);
  AnsiString name = ChangeFileExt(fileName, lower ? lowerExt : upperExt);
  if (!FileExists(name)) name = ChangeFileExt(fileName, lower ? upperExt : lowerExt);
  return name;
}

AnsiString TEarthFileReader::CacheNotOlderThanData() {
  AnsiString cache = MetaDataFilename(fFileName);
  if (cache.empty() || !FileExists(cache)) return AnsiString();
  TDateTime cacheAge = 0, dataAge = 0;
  // Equal times pass; a cache is turned down only when it is strictly older or an age cannot be
  // read.
  if (!FileAge(cache, cacheAge) || !FileAge(fFileName, dataAge) || cacheAge < dataAge) return AnsiString();
  return cache;
}

AnsiString TEarthFileReader::FreshMetaDataCache() {
  AnsiString cache = CacheNotOlderThanData();
  return terrova::MetaDataCacheMatches(cache, fFileName) ? cache : AnsiString();
}

void TEarthFileReader::WriteCache(const std::function<void(TEarthStreamWriter&)>& own) {
  AnsiString cache = MetaDataFilename(fFileName);
  if (cache.empty()) return;
  // The whole body is built in memory first, so a fault in WriteMetaData or `own` comes before the
  // cache file is written.
  TMemoryStream m;
  TEarthStreamWriter w(&m);
  w.WriteWord(terrova::MetaDataCacheMagic);
  WriteMetaData(&w);
  own(w);
  terrova::WriteMetaDataCache(cache, AnsiString(m.Bytes()), fFileName, this);
}

bool TEarthFileReader::ReadCache(const std::function<void(TEarthStreamReader&)>& own,
                                 const std::function<void()>& drop) {
  AnsiString cache = CacheNotOlderThanData();
  AnsiString body;
  // Another file, or the cache of another data file, is left alone.
  if (!terrova::ReadMetaDataCache(cache, fFileName, body)) return false;
  try {
    TMemoryStream m;
    m.WriteBuffer(body.data(), LongInt(body.size()));
    m.SetPosition(0);
    TEarthStreamReader r(&m);
    terrova::TFileVersionScope version(TG_FILEVERSION1002);
    // Steps over the leading word that WriteCache puts before the store's part.
    r.ReadWord();
    ReadMetaData(&r);
    own(r);
    return true;
  } catch (const Exception&) {
    // A cache that does not read is rebuilt from the data file.
    SetCount(0);
    // The read may have failed halfway, so objects, presenters and the reader's own data are all
    // dropped before the caller falls back to mapping.
    Presenters()->clear();
    drop();
    return false;
  }
}

void TEarthFileReader::LoadEnvironment(TGXML_Element* element) {
  if (!element) return;
  SetFileName(XMLReadString(element, "Filename", fFileName));
  TEarthObjectStore::LoadEnvironment(element);
}

TGXML_Element* TEarthFileReader::SaveEnvironment() {
  TGXML_Element* e = TEarthObjectStore::SaveEnvironment();
  AnsiString dir = fEarth ? fEarth->DataDirectory() : AnsiString();
  AnsiString name = fFileName;
  if (!name.empty()) {
    name = ExpandFileName(name);
    // With data directory "/data", the file "/data/maps/a.shp" is saved as "maps/a.shp". The
    // trailing delimiter makes the last folder count as a folder and not as a file name.
    if (!dir.empty()) name = ExtractRelativePath(IncludeTrailingPathDelimiter(ExpandFileName(dir)), name);
  }
  e->AddAttribute("Filename", name);
  return e;
}

namespace terrova {
// Scopes may nest: each restores the value it found, also when an exception leaves the block.
TFileVersionScope::TFileVersionScope(Word v) : saved(giFileVersion) { giFileVersion = v; }
TFileVersionScope::~TFileVersionScope() { giFileVersion = saved; }

AnsiString ReadWholeFile(const AnsiString& fileName) {
  TFileStream f(fileName, fmOpenRead | fmShareDenyNone);
  AnsiString bytes(size_t(f.Size()), '\0');
  if (!bytes.empty()) f.ReadBuffer(bytes.data(), LongInt(bytes.size()));
  return bytes;
}
}  // namespace terrova

void GIS_FileReader_Initialize() { terrova::GisRegisterClass(TEarthFileReader::StaticClass()); }
