// GIS_Classes, files: the layer (JLF), object (JOF) and presenter (JPF) files.
// A 300-byte header, then records: a class name (short string) and that
// instance's binary body. Records carry no length.
#pragma once

#include <functional>

#include "GIS_ClassesLayers.h"

class TList;

inline constexpr Integer TG_LAYERFILE_MAGIC = 56968;
inline constexpr Integer TG_OBJECTFILE_MAGIC = 55963;
inline constexpr Integer TG_PRESENTERFILE_MAGIC = 56964;
inline constexpr Integer TG_FILEHEADER_SIZE = 300;

bool IsLayerFile(const AnsiString& fileName);
bool IsObjectFile(const AnsiString& fileName);
bool IsPresenterFile(const AnsiString& fileName);

// Saves return the number of records written (the single-record forms True);
// nil arguments or an empty name write nothing. Files are built in memory and
// replace the old file through a temporary name only when the whole image is
// written (a failure raises EFCreateError and leaves the old file). The layer
// forms give the file the extension ".JLF".
bool LayerSaveToStream(TEarthLayer* layer, TStream* stream);
bool LayerSaveToFile(TEarthLayer* layer, const AnsiString& fileName);
Integer LayersListSaveToStream(TList* list, TStream* stream);
Integer LayersListSaveToFile(TList* list, const AnsiString& fileName);
Integer LayersSaveToStream(TEarthLayerStore* store, TStream* stream);
Integer LayersSaveToFile(TEarthLayerStore* store, const AnsiString& fileName);

bool ObjectSaveToStream(TEarthObject* object, TStream* stream);
bool ObjectSaveToFile(TEarthObject* object, const AnsiString& fileName);
Integer ObjectsListSaveToStream(TList* list, TStream* stream);
Integer ObjectsListSaveToFile(TList* list, const AnsiString& fileName);
Integer ObjectsSaveToStream(TEarthObjectStore* store, TStream* stream);
Integer ObjectsSaveToFile(TEarthObjectStore* store, const AnsiString& fileName);

bool PresenterSaveToStream(TEarthPresenter* presenter, TStream* stream);
bool PresenterSaveToFile(TEarthPresenter* presenter, const AnsiString& fileName);
Integer PresentersListSaveToStream(TList* list, TStream* stream);
Integer PresentersListSaveToFile(TList* list, const AnsiString& fileName);
Integer PresentersSaveToStream(TEarthPresenterStore* store, TStream* stream);
Integer PresentersSaveToFile(TEarthPresenterStore* store, const AnsiString& fileName);

// Loads return the number of instances created in the target. A wrong magic
// reads nothing and gives 0; otherwise giFileVersion takes the header's
// version. A record of a class that is not registered (or not of the file's
// kind) ends the load and is reported through MsgToIDE (kind 1): its body
// cannot be skipped. A body reader's error propagates; what was created
// before stays. Loaded presenters are renumbered after the store's others.
Integer LayersLoadFromStream(TEarthLayerStore* store, TStream* stream);
Integer LayersLoadFromFile(TEarthLayerStore* store, const AnsiString& fileName);
Integer ObjectsLoadFromStream(TEarthObjectStore* store, TStream* stream);
Integer ObjectsLoadFromFile(TEarthObjectStore* store, const AnsiString& fileName);
Integer PresentersLoadFromStream(TEarthPresenterStore* store, TStream* stream);
Integer PresentersLoadFromFile(TEarthPresenterStore* store, const AnsiString& fileName);

namespace terrova {
enum class TGisFileKind { Layer, Object, Presenter };

struct TGisFileHeader {
  AnsiString Title;  // a short string in 72 bytes
  Integer Magic = 0;
  Integer One = 1;
  Integer Version = TG_FILEVERSION1002;
  Integer Count = 0;
  AnsiString Text1, Text2;  // short strings of up to 100 characters, written empty
  Byte Byte1 = 0, Byte2 = 0;
  Integer Value1 = -9999, Value2 = -9999;
};

// The header a writer of that kind fills (count 0).
TGisFileHeader GisFileHeaderOf(TGisFileKind kind);
const char* GisFileTitle(TGisFileKind kind);
Integer GisFileMagic(TGisFileKind kind);
void WriteGisFileHeader(TStream* stream, const TGisFileHeader& header);
// Reads up to 300 bytes over header (the fields the stream does not reach keep
// their values); the number of bytes read.
Integer ReadGisFileHeader(TStream* stream, TGisFileHeader& header);

// One record as a loader meets it: its index, class name, the stream offsets
// of its class name and of the end of its body, and the instance made (nil
// when the class is refused, which ends the load).
struct TGisFileRecord {
  Integer Index;
  AnsiString ClassName;
  Int64 Start, End;
  TObject* Instance;
};
using TGisRecordHook = std::function<void(const TGisFileRecord&)>;

// The loaders with a hook called after each record (and for the refused one).
Integer LoadLayerRecords(TEarthLayerStore* store, TStream* stream, const TGisRecordHook& hook);
Integer LoadObjectRecords(TEarthObjectStore* store, TStream* stream, const TGisRecordHook& hook);
Integer LoadPresenterRecords(TEarthPresenterStore* store, TStream* stream, const TGisRecordHook& hook);
}  // namespace terrova
