// The project object and the project file (JPJ): a 1280-byte header, the
// project's components as component streams, the Earth's layer block, the
// full-screen block, the element table and a 72-byte trailer. The same image
// appended to the player is a standalone program.
#pragma once

#include <bit>
#include <cstdint>
#include <memory>

#include "ClassesComponents.h"
#include "ClassesStreams.h"
#include "GIS_Classes.h"
#include "SGISProject.h"

class TReader;
class TWriter;
class TGISEngine;
class TGScenarioEngine;
class TGTimeEventsEngine;
class TBaseStreamComponent;
class TQJFullScreenStore;

static_assert(std::endian::native == std::endian::little, "the project file's records are little-endian");

inline constexpr Integer ProjectFileMagic = 51165;
inline constexpr Integer ProjectFileVersion = 100030;  // 100030: the full-screen block
inline constexpr Integer ProjectOldestVersion = 100000;        // the first version read
inline constexpr Integer ProjectVersionLayerBlock = 100010;    // the layer block found through the trailer
inline constexpr Integer ProjectVersionLayerVersion = 100020;  // the header names the layer stream version
inline constexpr Integer ProjectVersionFullScreen = 100030;
inline constexpr Integer ProjectHeaderSize = 1280;
inline constexpr Integer ProjectTrailerSize = 72;
inline constexpr Integer ProjectElementSize = 56;
inline constexpr Integer ProjectElementsTag = 100;
inline constexpr Integer MaxElements = 50;
inline constexpr Integer ProjectReserved = -9999;

// Target kinds of the trailer.
inline constexpr Integer TargetNone = 1000;
inline constexpr Integer TargetPlayer = 1030;
inline constexpr Integer TargetOrvo = 1040;
inline constexpr Integer TargetScreenSaver = 1050;
inline constexpr Integer TargetPresentation = 1060;

#pragma pack(push, 1)
// Strings are short strings: a length byte, then at most width-1 characters.
struct TProjectFileHeader {
  char FileTitle[52];
  int32_t Magic;
  int32_t FileVersion;
  char ProjectTitle[101];
  char Author[101];
  char Description[256];
  uint8_t Padding1[2];
  int32_t ProjectVersion;
  char BuildWithVersion[6];
  char Reserved1[101];
  char Reserved2[101];
  char Reserved3[256];
  uint8_t Reserved4[10];
  uint8_t Padding2[2];
  int32_t LayerStreamVersion;
  int32_t Reserved5[5];
  uint8_t Reserved6;
  uint8_t Reserved7[255];
};

struct TProjectTrailer {
  int32_t Marker;
  int32_t FileVersion;
  int32_t ElementsPosition;
  int32_t LayersPosition;
  int32_t FullScreenPosition;
  int32_t Reserved1[6];
  int32_t ComponentsStart;
  int32_t ComponentsEnd;
  int32_t Reserved2;
  int32_t Reserved3;
  int32_t TargetKind;
  int32_t FileVersion2;
  int32_t TotalLength;
};

struct TProjectElementRec {
  uint8_t Used;
  char ClassName[51];
  int32_t Position;
};
#pragma pack(pop)

static_assert(sizeof(TProjectFileHeader) == ProjectHeaderSize);
static_assert(sizeof(TProjectTrailer) == ProjectTrailerSize);
static_assert(sizeof(TProjectElementRec) == ProjectElementSize);

struct TProjectElements {
  Integer Tag = ProjectElementsTag;
  Integer Count = 0;
  Integer Length = 0;
  TProjectElementRec Records[MaxElements + 1] = {};
};

namespace terrova {
// A short-string field of a record: the text cut to width-1 bytes, the rest zeroed.
void SetShortString(char* field, size_t width, const AnsiString& s);
AnsiString GetShortString(const char* field, size_t width);  // a length past the field is cut
}  // namespace terrova

// The header of the open project, one per program run: the build dialog and
// the project-information window read and write it directly.
extern TProjectFileHeader ProjectFileHeader;

// What the project needs of its Earth view besides the layer store: the
// view's own component stream (element "TEarth") and its view-file XML (the
// first view). The view control streams itself (the view library's
// TEarthViewStreams); an Earth without a window gets an opaque store that keeps both as the bytes read and
// writes them back unchanged.
class TProjectViewStreams {
 public:
  virtual ~TProjectViewStreams() = default;
  virtual void WriteViewComponent(TWriter* writer) = 0;  // one complete root component stream
  virtual void ReadViewComponent(TReader* reader) = 0;
  virtual void SaveEnvironmentToStream(TStream* stream) = 0;
  virtual void LoadEnvironmentFromStream(TStream* stream) = 0;
  virtual void ClearView() = 0;
};

class TOpaqueViewStreams : public TProjectViewStreams {
 public:
  // Without bytes read, an empty component of class "TEarth" named "Earth".
  void WriteViewComponent(TWriter* writer) override;
  // Keeps the bytes of the component stream at the reader's position.
  void ReadViewComponent(TReader* reader) override;
  void SaveEnvironmentToStream(TStream* stream) override;
  void LoadEnvironmentFromStream(TStream* stream) override;  // from the position to the end
  void ClearView() override;

  AnsiString Component;    // the element's bytes; empty: the empty component
  AnsiString Environment;  // the first view's bytes
};

class TGISProject : public TComponent {
  TR_CLASS(TGISProject, TComponent)
  TGISProject(TComponent* AOwner, TCustomEarth* earth, TApplicationType appType);
  explicit TGISProject(TComponent* AOwner) : TGISProject(AOwner, nullptr, XTerrova) {}
  ~TGISProject() override;

  virtual void SaveToMemory();
  // Mode 0: time events and first scenario, 1: time events, 2: first scenario, 3: neither.
  virtual void LoadFromMemory(Integer mode);
  // The reader's hook for references: the part after the last "." among the
  // project's, the GIS engine's and the store's components, then the global ones.
  virtual void FindComponentInstance(TReader* reader, const AnsiString& name, TComponent*& instance);

  void Clear();
  void ClearStream();
  void InitHeader();
  void InitElements();

  // Loads read the image into a fresh project and take its parts only when
  // all of it was read: an image that fails or is refused raises and leaves
  // the open project (and its file name) as it was; Stream then holds the
  // image refused. A missing file does nothing.
  void LoadFromFile(const AnsiString& fileName, Integer mode);
  // Size bytes from the source's position; raises EReadError when they are not there.
  void LoadFromStream(TStream* source, Int64 size, Integer mode);
  // The image appended to an executable, in mode 0; nothing when the trailer
  // is not there or names more bytes than the file holds.
  void LoadFromExe(const AnsiString& fileName);
  // Through a temporary file and a rename.
  void SaveToFile(const AnsiString& fileName);
  void SaveToStream(TStream* destination);

  TGISProject* SetTargetPlayer() { return SetTarget(TargetPlayer); }
  TGISProject* SetTargetOrvo() { return SetTarget(TargetOrvo); }
  TGISProject* SetTargetScreenSaver() { return SetTarget(TargetScreenSaver); }
  TGISProject* SetTargetPresentation() { return SetTarget(TargetPresentation); }

  bool ReadElementsRec();
  void WriteElementsRec();
  Integer FindElement(TComponent* component) const;
  bool ReadObject(TComponent* component);
  bool WriteObject(TComponent* component);

  TMemoryStream* Stream() { return fStream.get(); }  // a load brings its own
  const AnsiString& FileName() const { return fFileName; }
  const AnsiString& BuildWithVersion() const { return fBuildWithVersion; }
  void SetBuildWithVersion(const AnsiString& v) { fBuildWithVersion = v; }
  TGProject* Project() const { return fProject; }
  TCustomEarth* Earth() const { return fEarth; }
  TGISEngine* GISEngine() const { return fGISEngine; }
  TGScenarioEngine* ScenarioEngine() const { return fScenarioEngine; }
  TGTimeEventsEngine* TimeEventsEngine() const { return fTimeEventsEngine; }
  TBaseStreamComponent* ProjectFirstView1() const { return fProjectFirstView1; }
  TQJFullScreenStore* FullScreenStore() const { return fFullScreenStore.get(); }
  TProjectViewStreams* ViewStreams() const { return fView; }
  const TProjectTrailer& Trailer() const { return fTrailer; }
  const TProjectElements& ElementsRec() const { return fElements; }

 private:
  TGISProject* SetTarget(Integer kind) {
    fTrailer.TargetKind = kind;
    return this;
  }
  struct TFresh {};
  // A project to load into: the parts of live, not hooked to its Earth,
  // with a layer store of that Earth of its own.
  TGISProject(TFresh, TGISProject& live);
  struct TFreshDelete {
    void operator()(TGISProject* p) const;
  };
  using TFreshProject = std::unique_ptr<TGISProject, TFreshDelete>;
  void MakeParts(TApplicationType appType);

  Integer FindElementOf(const AnsiString& className) const;
  bool WriteElement(const AnsiString& className, const AnsiString& name, const std::function<void()>& write);
  bool ReadElement(const AnsiString& className, const AnsiString& name, const std::function<void()>& read);
  // Source nil: the image is in Stream already.
  void Load(TStream* source, Int64 size, const AnsiString& fileName, Integer mode);
  void ReadImage();                                 // the whole image, into a fresh project
  void Reading(const std::function<void()>& read);  // with a reader on the image
  void ReadFirstStage(bool withView);
  void ReadBlocks(TEarthLayerStore* layers);
  void ReadSecondStage();
  void TakeParts(TGISProject& fresh);
  void TakeView(const TOpaqueViewStreams& fresh);
  void Start(Integer mode);  // what the open mode starts
  void ClearParts();         // the engines, libraries, store and layers
  void Connection(TObject* Sender, Integer Code, Integer Param1, Integer Param2, AnsiString& Text);

  std::unique_ptr<TMemoryStream> fStream = std::make_unique<TMemoryStream>();
  AnsiString fFileName;
  AnsiString fOpeningFile;  // the file LoadFromFile reads, while it does
  AnsiString fBuildWithVersion;
  TGProject* fProject = nullptr;
  TCustomEarth* fEarth = nullptr;
  TEarthHost* fEarthHost = nullptr;
  TGISEngine* fGISEngine = nullptr;
  TGScenarioEngine* fScenarioEngine = nullptr;
  TGTimeEventsEngine* fTimeEventsEngine = nullptr;
  TBaseStreamComponent* fProjectFirstView1 = nullptr;
  std::unique_ptr<TQJFullScreenStore> fFullScreenStore;
  TOpaqueViewStreams fOpaqueView;
  std::unique_ptr<TProjectViewStreams> fEarthView;
  TProjectViewStreams* fView = nullptr;
  TWriter* fWriter = nullptr;
  TReader* fReader = nullptr;
  TProjectElements fElements;
  TProjectTrailer fTrailer{};
  TProjectFileHeader fHeader{};                    // a fresh project's: the header read
  std::unique_ptr<TEarthLayerStore> fFreshLayers;  // a fresh project's: the layers read
};

// The project made last (nil once it is freed).
TGISProject* CurrentGISProject();

void InitSGISProjectFile();
