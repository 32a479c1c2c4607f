/*
 * Writes a whole project as one memory image and reads it back: header, streamed components, layer
 * block, full-screen block, element table and trailer, in that order. Saving notes each position
 * as it is reached, and the trailer at the very end leads the reader back to the table and the
 * blocks. Loading first reads the image into a hidden fresh project, then gives the view its
 * element, and only then clears the live parts and reads the same bytes into them. An unreadable
 * image is thus refused while the live parts still stand.
 */
#include "SGISProjectFile.h"

#include <algorithm>
#include <cstring>
#include <functional>

#include "ClassesFiler.h"
#include "DataAccessStandIns.h"
#include "DialogService.h"
#include "EarthViewLink.h"
#include "GIS_ClassesLayers.h"
#include "GIS_EarthStreams.h"
#include "SBaseStreamComponent.h"
#include "SGISEngine.h"
#include "SGISFilesLibrary.h"
#include "SGTimeEventsEngine.h"
#include "SQJFullScreenStore.h"
#include "SScenarioEngine.h"
#include "STVclsLibraryStore.h"
#include "ScenarioTrust.h"
#include "ScopeGuard.h"
#include "SysUtils.h"
#include "SysUtilsOS.h"

TR_CLASS_IMPL(TGISProject) {}

// One header for the whole program: it describes the live project and is what a save writes out. A
// fresh project reads into its own fHeader, so a failed load leaves this one as it was.
TProjectFileHeader ProjectFileHeader{};

namespace {
// Set by the constructor that takes an Earth, not by the one for a fresh project; null again once
// that project is destroyed.
TGISProject* gCurrentProject = nullptr;

constexpr const char* kEarthClass = "TEarth";
constexpr const char* kEarthName = "Earth";

void ErrorBox(const AnsiString& text) { MessageDlg(ApplicationTitle(), text, mtError, {mbOK}, mbOK); }

// A fresh project tells the host nothing: its timeline is not the open one.
template <class F> void Quietly(F f) {
  TTimeEventsEngineChangeEvent host = std::exchange(TimeEventsEngineChangeHandler, {});
  // Puts the host's handler back also when f throws.
  terrova::TScopeGuard restore([&] { TimeEventsEngineChangeHandler = host; });
  f();
}

}  // namespace

namespace terrova {
// Writes a Pascal short string: a length byte, the text, then zeros. The width includes the length
// byte, so a field of 6 keeps 5 characters and "ABCDEFG" becomes 5 and "ABCDE", cut without an
// error. The width must lie between 1 and 256: at 0 the width - 1 would wrap round, and above 256
// the length might not fit its byte.
void SetShortString(char* field, size_t width, const AnsiString& s) {
  size_t n = std::min(s.size(), width - 1);
  // Clearing the whole field keeps the end of a longer former text out of the file.
  std::memset(field, 0, width);
  field[0] = char(uint8_t(n));
  std::memcpy(field + 1, s.data(), n);
}

// The length byte may come from a file, so it is capped to the field: 200 in a field of 6 gives 5
// characters. The cast matters because char may be signed, and 200 would then turn negative.
AnsiString GetShortString(const char* field, size_t width) {
  size_t n = std::min<size_t>(uint8_t(field[0]), width - 1);
  return AnsiString(field + 1, n);
}
}  // namespace terrova

// ---- the opaque view ----------------------------------------------------------------------------

void TOpaqueViewStreams::WriteViewComponent(TWriter* writer) {
  // Bytes kept from a load go back unchanged, with the signature ReadViewComponent included in
  // them.
  if (!Component.empty()) {
    writer->Write(Component.data(), Integer(Component.size()));
    return;
  }
  // With nothing kept, an empty component stands in: signature, class and name, then one end mark
  // for the properties and one for the children.
  writer->WriteSignature();
  writer->WriteStr(kEarthClass);
  writer->WriteStr(kEarthName);
  writer->WriteListEnd();
  writer->WriteListEnd();
}

void TOpaqueViewStreams::ReadViewComponent(TReader* reader) {
  // The reader's own position, not the stream's, which runs ahead by what the reader has buffered.
  // The component is skipped only to learn where it ends; nothing is created from it.
  Int64 start = reader->Position();
  reader->ReadSignature();
  terrova::SkipComponent(*reader);
  Int64 end = reader->Position();
  reader->FlushBuffer();  // the stream stands at the end of the component now
  TStream* s = reader->Stream();
  AnsiString bytes(size_t(end - start), '\0');
  // Reading end - start bytes from start leaves the stream at end again, where the flushed reader
  // goes on.
  s->SetPosition(start);
  s->ReadBuffer(bytes.data(), LongInt(bytes.size()));
  // Replaced only after the full read, so a failed one leaves the former bytes in place.
  Component = std::move(bytes);
}

void TOpaqueViewStreams::SaveEnvironmentToStream(TStream* stream) {
  if (!Environment.empty()) stream->WriteBuffer(Environment.data(), LongInt(Environment.size()));
}

void TOpaqueViewStreams::LoadEnvironmentFromStream(TStream* stream) {
  // Takes everything from the stream's present position, so the caller must rewind first. The max
  // keeps a negative remainder from becoming a huge size_t.
  AnsiString bytes(size_t(std::max<Int64>(stream->Remaining(), 0)), '\0');
  if (!bytes.empty()) stream->ReadBuffer(bytes.data(), LongInt(bytes.size()));
  Environment = std::move(bytes);
}

void TOpaqueViewStreams::ClearView() {
  Component.clear();
  Environment.clear();
}

// ---- the project ----------------------------------------------------------------------------------

TGISProject* CurrentGISProject() { return gCurrentProject; }

TGISProject::TGISProject(TComponent* AOwner, TCustomEarth* earth, TApplicationType appType) : TComponent(AOwner) {
  ClearStream();
  terrova::TEarthViewLink& link = terrova::EarthViewLink();
  fEarthHost = link.Host(earth);
  fEarth = fEarthHost ? earth : nullptr;
  fEarthView = link.ViewStreams(fEarth);
  // A view without streams of its own is replaced by fOpaqueView, which carries the element's
  // bytes unchanged from load to save. Both constructors set fView, so the methods use it without
  // a null test.
  fView = fEarthView ? static_cast<TProjectViewStreams*>(fEarthView.get()) : &fOpaqueView;
  MakeParts(appType);
  gCurrentProject = this;
  // The project created last becomes the current one and answers the callback from now on.
  ProjectConnectionLine = MakeMethod<&TGISProject::Connection>(this);
}

// The trial reader of a load: no owner, no Earth, and the view's element kept as plain bytes. It
// neither resets the shared header nor becomes the current project, so creating it leaves the live
// project's globals alone.
TGISProject::TGISProject(TFresh, TGISProject& live) : TComponent(nullptr) {
  fView = &fOpaqueView;
  MakeParts(live.fProject->AppType());
  // Parented by the Earth control, as the control's own store.
  if (live.fEarthHost && live.fEarthHost->Layers())
    fFreshLayers = std::make_unique<TEarthLayerStore>(dynamic_cast<TPersistent*>(live.fEarthHost));
}

void TGISProject::TFreshDelete::operator()(TGISProject* p) const {
  // The destructor clears the timeline engine, so the host's handler has to be off here too.
  Quietly([p] { delete p; });
}

// The order follows the pointers handed on: TGProject needs the GIS engine, the scenario engine
// needs both, and the timeline engine needs the scenario engine. The names are part of the file
// format in effect, since FindComponentInstance resolves stored references by them.
void TGISProject::MakeParts(TApplicationType appType) {
  fGISEngine = new TGISEngine(this);
  fGISEngine->SetName("GISEngine");
  fGISEngine->SetEarth(fEarth);
  fProject = new TGProject(this, fGISEngine, appType);
  fProject->SetName("Project");
  fScenarioEngine = new TGScenarioEngine(this);
  fScenarioEngine->SetName("ScenarioEngine");
  fScenarioEngine->SetGISEngine(fGISEngine);
  fScenarioEngine->SetProject(fProject);
  fTimeEventsEngine = new TGTimeEventsEngine(this);
  fTimeEventsEngine->SetName("TimeEventsEngine");
  fProjectFirstView1 = new TBaseStreamComponent(this);
  fProjectFirstView1->SetName("ProjectFirstView1");
  fTimeEventsEngine->SetScenarioEngine(fScenarioEngine);
  fTimeEventsEngine->SetGISEngine(fGISEngine);
  fTimeEventsEngine->SetEarth(fEarth);
  fFullScreenStore = std::make_unique<TQJFullScreenStore>();
}

TGISProject::~TGISProject() {
  // A fresh project is deleted after each load, and this test keeps it from taking the callback
  // away from the live one.
  if (gCurrentProject == this) {
    gCurrentProject = nullptr;
    ProjectConnectionLine.Clear();
  }
  fFullScreenStore.reset();
  fTimeEventsEngine->Clear();
  // The timeline engine goes first, as it points to the scenario and GIS engines; the GIS engine
  // goes last, as the others were given it. Each member is already null when its object's
  // destructor runs.
  delete std::exchange(fTimeEventsEngine, nullptr);
  delete std::exchange(fProject, nullptr);
  delete std::exchange(fScenarioEngine, nullptr);
  delete std::exchange(fGISEngine, nullptr);
  fStream->Clear();
}

// Other codes leave Text as the caller passed it. The width of 6 includes the length byte, so at
// most five characters come back.
void TGISProject::Connection(TObject*, Integer Code, Integer, Integer, AnsiString& Text) {
  if (Code == 100) Text = terrova::GetShortString(ProjectFileHeader.BuildWithVersion, 6);
}

void TGISProject::Clear() {
  ClearStream();
  ClearParts();
  fView->ClearView();
}

// Users go before what they use: the timeline, then the scenarios, then the engine with its
// libraries and managers.
void TGISProject::ClearParts() {
  fFullScreenStore->Clear();
  fTimeEventsEngine->Clear();
  fScenarioEngine->Clear();
  fGISEngine->Clear();
}

// Image and header are reset together, so that they do not describe different projects.
void TGISProject::ClearStream() {
  fStream->Clear();
  InitHeader();
}

// Sets the shared header, the trailer and the element table to the state of an unsaved project.
// SaveToMemory later fills in description, versions and positions, but not the reserved fields.
void TGISProject::InitHeader() {
  using terrova::SetShortString;
  fFileName = "Untitled";
  TProjectFileHeader& h = ProjectFileHeader;
  SetShortString(h.FileTitle, sizeof h.FileTitle, "Terrova Project File");
  h.Magic = ProjectFileMagic;
  h.FileVersion = ProjectFileVersion;
  SetShortString(h.ProjectTitle, sizeof h.ProjectTitle, "None");
  SetShortString(h.Author, sizeof h.Author, "None");
  SetShortString(h.Description, sizeof h.Description, "None");
  h.ProjectVersion = 100;
  SetShortString(h.BuildWithVersion, sizeof h.BuildWithVersion, fBuildWithVersion);
  SetShortString(h.Reserved1, sizeof h.Reserved1, "");
  SetShortString(h.Reserved2, sizeof h.Reserved2, "");
  SetShortString(h.Reserved3, sizeof h.Reserved3, "");
  std::memset(h.Reserved4, 0, sizeof h.Reserved4);
  h.LayerStreamVersion = TG_FILEVERSION1002;
  std::fill(std::begin(h.Reserved5), std::end(h.Reserved5), ProjectReserved);
  h.Reserved6 = 0;

  fTrailer = TProjectTrailer{};
  fTrailer.Marker = ProjectFileMagic;
  fTrailer.FileVersion = fTrailer.FileVersion2 = ProjectFileVersion;
  std::fill(std::begin(fTrailer.Reserved1), std::end(fTrailer.Reserved1), ProjectReserved);
  fTrailer.Reserved2 = fTrailer.Reserved3 = ProjectReserved;
  fTrailer.TargetKind = TargetNone;
  InitElements();
}

// The whole table is replaced, not just its count, so that no record of an earlier image lingers.
void TGISProject::InitElements() { fElements = TProjectElements{}; }

// ---- saving ---------------------------------------------------------------------------------------

bool TGISProject::WriteElement(const AnsiString& className, const AnsiString& name,
                               const std::function<void()>& write) {
  // The new record goes behind the ones already counted; a negative count is taken as 0.
  Integer n = std::max(fElements.Count, 0);
  if (n >= MaxElements) throw EWriteError("Error: Can not Save Object : " + name + "\r\nThe element table is full");
  TProjectElementRec& rec = fElements.Records[n];
  rec = TProjectElementRec{};
  rec.Used = 1;
  terrova::SetShortString(rec.ClassName, sizeof rec.ClassName, className);
  // The writer's position includes what is still in its buffer, which the position of fStream
  // would miss. The record holds it in 32 bits, hence the limit below.
  Int64 pos = fWriter->Position();
  if (pos > INT32_MAX) throw EWriteError("Error: Can not Save Object : " + name + "\r\nThe image passes 2 GB");
  rec.Position = int32_t(pos);
  try {
    write();
  } catch (const Exception& e) {
    throw EWriteError("Error: Can not Save Object : " + name + "\r\n" + e.Message);
  }
  // Counted only after the write succeeded, so an element that failed halfway does not appear in
  // the table.
  fElements.Count = n + 1;
  return true;
}

// The class name goes into the table and is the key for finding the element again; the component's
// name serves only the error text. Two elements of one class could therefore not be told apart on
// loading.
bool TGISProject::WriteObject(TComponent* component) {
  if (!component) {
    ErrorBox("TGISProject.WriteObject-> Error: Can Not Load an Element ");
    return false;
  }
  return WriteElement(component->ClassName(), component->Name(), [&] { fWriter->WriteRootComponent(component); });
}

void TGISProject::WriteElementsRec() {
  fElements.Tag = ProjectElementsTag;
  // The length covers the records without the 12 bytes before them: with all eight elements of a
  // save it is 8 * ProjectElementSize.
  fElements.Length = fElements.Count * ProjectElementSize;
  fStream->WriteBuffer(&fElements.Tag, 4);
  fStream->WriteBuffer(&fElements.Count, 4);
  fStream->WriteBuffer(&fElements.Length, 4);
  if (fElements.Count > 0) fStream->WriteBuffer(fElements.Records, fElements.Length);
}

// Builds the image front to back in fStream. Each position goes into the trailer just before its
// block is written, so a block and its assignment must be moved together. Reserved fields are
// written as InitHeader or the last load left them.
void TGISProject::SaveToMemory() {
  using terrova::SetShortString;
  fTrailer.Marker = ProjectFileMagic;
  fTrailer.FileVersion = fTrailer.FileVersion2 = ProjectFileVersion;

  TProjectFileHeader& h = ProjectFileHeader;
  h.ProjectVersion = fProject->Version();
  SetShortString(h.ProjectTitle, sizeof h.ProjectTitle, fProject->aTitle());
  SetShortString(h.Author, sizeof h.Author, fProject->Author());
  SetShortString(h.Description, sizeof h.Description, fProject->Description());
  h.Magic = ProjectFileMagic;
  h.FileVersion = ProjectFileVersion;
  SetShortString(h.BuildWithVersion, sizeof h.BuildWithVersion, fBuildWithVersion);
  h.LayerStreamVersion = TG_FILEVERSION1002;
  // The header and this kernel global must name the same version, because a load sets the global
  // from the header before it reads the layers.
  giFileVersion = TG_FILEVERSION1002;

  // The view's environment travels inside ProjectFirstView1, so it has to be there before that
  // component is written below.
  TMemoryStream* view = fProjectFirstView1->Stream();
  view->Clear();
  fView->SaveEnvironmentToStream(view);

  fStream->Rewrite();  // the memory of the last image serves the new one
  fElements.Count = 0;
  fStream->WriteBuffer(&h, ProjectHeaderSize);
  fTrailer.ComponentsStart = Integer(fStream->GetPosition());
  {
    TWriter writer(fStream.get(), 4096);
    fWriter = &writer;
    // Resets fWriter on every way out of the block. Declared after the writer, it is destroyed
    // before it, so fWriter does not point to a dead object.
    struct Done {
      TWriter*& w;
      ~Done() { w = nullptr; }
    } done{fWriter};
    // The order need not match that of ReadFirstStage, which seeks each element through the table.
    WriteObject(fGISEngine->ViewsLibrary());
    WriteObject(fGISEngine->LayersLibrary());
    WriteObject(fGISEngine->FilesLibrary());
    WriteObject(fGISEngine->VclsLibraryStore());
    WriteObject(fScenarioEngine);
    WriteElement(kEarthClass, kEarthName, [&] { fView->WriteViewComponent(fWriter); });
    WriteObject(fTimeEventsEngine);
    WriteObject(fProjectFirstView1);
  }  // the writer flushes here, also when a write failed
  auto position = [&](const char* what) {
    Int64 p = fStream->GetPosition();
    // Leaves room for the trailer, so that TotalLength below still fits 32 bits.
    if (p > INT32_MAX - ProjectTrailerSize) throw EWriteError(Format("The project image passes 2 GB at the %s", what));
    return int32_t(p);
  };
  // The layer block starts where the components end. The position is right only now that the
  // writer has flushed its buffer.
  fTrailer.ComponentsEnd = fTrailer.LayersPosition = position("layer block");
  // Without a host the block is empty, and LayersPosition equals FullScreenPosition.
  if (fEarthHost && fEarthHost->Layers()) fEarthHost->Layers()->WriteToSteam(fStream.get());
  fTrailer.FullScreenPosition = position("full-screen block");
  fFullScreenStore->SaveToStream(fStream.get());
  fTrailer.ElementsPosition = position("element table");
  WriteElementsRec();
  // The length includes the trailer itself; LoadFromExe counts back by it from the end of the file
  // to find the first byte of the image.
  fTrailer.TotalLength = position("trailer") + ProjectTrailerSize;
  fStream->WriteBuffer(&fTrailer, ProjectTrailerSize);
}

void TGISProject::SaveToFile(const AnsiString& fileName) {
  SaveToMemory();
  terrova::WriteFileAtomic(
      fileName, std::string_view(reinterpret_cast<const char*>(fStream->Memory()), size_t(fStream->GetSize())));
  // Changed after the write, so an exception from it keeps the former name.
  fFileName = fileName;
}

// Copies the image to destination's current position and leaves fFileName alone, since a stream
// gives the project no file.
void TGISProject::SaveToStream(TStream* destination) {
  SaveToMemory();
  fStream->SetPosition(0);
  destination->CopyFrom(fStream.get(), fStream->GetSize());
}

// ---- loading --------------------------------------------------------------------------------------

bool TGISProject::ReadElementsRec() {
  InitElements();
  Int64 limit = fStream->GetSize() - ProjectTrailerSize;  // the table lies before the trailer
  Int64 at = fTrailer.ElementsPosition;
  // The 12 bytes are tag, count and length, which must lie wholly before the trailer. The sum is
  // formed in Int64 and cannot overflow.
  if (at < 0 || at + 12 > limit) return false;
  fStream->SetPosition(at);
  fStream->ReadBuffer(&fElements.Tag, 4);
  fStream->ReadBuffer(&fElements.Count, 4);
  fStream->ReadBuffer(&fElements.Length, 4);
  // Checked before any record is read, because Records is filled by index and MaxElements is the
  // limit WriteElement keeps too.
  if (fElements.Count > MaxElements) {
    ErrorBox("Error: Terrova Project Elements Count>MaxElements. ReadElementsRec Canceled...");
    fElements.Count = 0;
    return false;
  }
  if (fElements.Count <= 0) {
    fElements.Count = 0;
    return false;
  }
  for (Integer i = 0; i < fElements.Count; ++i) {
    // A table cut short is caught record by record. The count is cleared before the throw, so that
    // no search runs over records that were not read.
    if (fStream->GetPosition() + ProjectElementSize > limit) {
      fElements.Count = 0;
      throw EReadError("Error: Can NOT load Project ElementRec No: " + IntToStr(i));
    }
    fStream->ReadBuffer(&fElements.Records[i], ProjectElementSize);
  }
  return true;
}

Integer TGISProject::FindElement(TComponent* component) const {
  return component ? FindElementOf(component->ClassName()) : -1;
}

// Compares without regard to case and returns the first match. Records with an empty name or a
// position of 0 or less are passed over: the header stands at 0, so no element can begin there.
Integer TGISProject::FindElementOf(const AnsiString& className) const {
  for (Integer i = 0; i < fElements.Count; ++i) {
    const TProjectElementRec& rec = fElements.Records[i];
    AnsiString recName = terrova::GetShortString(rec.ClassName, sizeof rec.ClassName);
    if (!recName.empty() && SameText(recName, className) && rec.Position > 0) return i;
  }
  return -1;
}

bool TGISProject::ReadElement(const AnsiString& className, const AnsiString& name, const std::function<void()>& read) {
  Integer found = FindElementOf(className);
  // A missing element is no error: the object keeps what it has, and an image without that element
  // still loads.
  if (found < 0) return false;
  Int64 pos = fElements.Records[found].Position;
  try {
    // Elements lie before the trailer, so a position inside it or beyond is refused before the
    // reader moves.
    if (pos >= fStream->GetSize() - ProjectTrailerSize)
      throw EReadError(Format("The element's position %d lies outside the image", Integer(pos)));
    fReader->SetPosition(pos);
    read();
  } catch (const Exception& e) {
    throw EReadError("Error: Can not load Object : " + name + "\r\n" + e.Message);
  }
  return true;
}

bool TGISProject::ReadObject(TComponent* component) {
  if (!component) {
    ErrorBox("TGISProject.ReadObject->Error: Can Not Save an Element");
    return false;
  }
  return ReadElement(component->ClassName(), component->Name(), [&] { fReader->ReadRootComponent(component); });
}

// Only the part after the last dot counts: "Form1.Button1" is looked up as "Button1". The project
// is searched first, then the GIS engine, the component store and the global components, and the
// first hit wins. With no hit, instance stays as it was.
void TGISProject::FindComponentInstance(TReader*, const AnsiString& name, TComponent*& instance) {
  AnsiString n = name;
  if (size_t dot = n.rfind('.'); dot != AnsiString::npos) n.erase(0, dot + 1);
  for (TComponent* scope : {static_cast<TComponent*>(this), static_cast<TComponent*>(fGISEngine),
                            static_cast<TComponent*>(fGISEngine->VclsLibraryStore())})
    if (TComponent* c = scope->FindComponent(n)) {
      instance = c;
      return;
    }
  if (TComponent* c = FindGlobalComponent(n)) instance = c;
}

// ---- the steps of a load -----------------------------------------------------------------------------

void TGISProject::Reading(const std::function<void()>& read) {
  // Each stage gets a reader of its own, because the blocks between the stages are read straight
  // from fStream. ReadElement and ReadObject use fReader and so work only inside this call.
  TReader reader(fStream.get(), 4096);
  reader.OnFindComponent = MakeMethod<&TGISProject::FindComponentInstance>(this);
  fReader = &reader;
  terrova::TScopeGuard done([this] { fReader = nullptr; });
  read();
}  // the reader puts the stream at the end of what it read

void TGISProject::ReadFirstStage(bool withView) {
  Reading([&] {
    // The component store comes first, so that references in the later elements can find its
    // components.
    ReadObject(fGISEngine->VclsLibraryStore());
    ReadObject(fGISEngine->ViewsLibrary());
    ReadObject(fGISEngine->LayersLibrary());
    ReadObject(fGISEngine->FilesLibrary());
    ReadObject(fScenarioEngine);
    // Has to stay last: in older images the layer block follows the Earth's component, and
    // ReadBlocks then goes on from where this read ended. TakeParts leaves it out, as TakeView has
    // already given the view its element.
    if (withView) ReadElement(kEarthClass, kEarthName, [&] { fView->ReadViewComponent(fReader); });
  });
}

void TGISProject::ReadSecondStage() {
  Reading([&] {
    // A store that is still at stage 1 is read once more, now that the libraries, scenarios and
    // layers are in place.
    if (fGISEngine->VclsLibraryStore()->LoadStage() == 1) ReadObject(fGISEngine->VclsLibraryStore());
    ReadObject(fTimeEventsEngine);
    ReadObject(fProjectFirstView1);
  });
}

// The layer block and the full-screen block.
void TGISProject::ReadBlocks(TEarthLayerStore* layers) {
  Int64 limit = fStream->GetSize() - ProjectTrailerSize;
  auto seek = [&](Int64 pos, const char* what) {
    // A position equal to limit is allowed: it is that of an empty block directly before the
    // trailer.
    if (pos < ProjectHeaderSize || pos > limit)
      throw EReadError(Format("The %s position %d lies outside the image", what, Integer(pos)));
    fStream->SetPosition(pos);
  };
  // Before the layer block was found through the trailer it followed the Earth's component.
  if (fHeader.FileVersion >= ProjectVersionLayerBlock) seek(fTrailer.LayersPosition, "layer block");
  // Without a layer store the block stays unread; that does no harm to the next one, which is
  // found by its own position.
  if (layers) layers->ReadFromSteam(fStream.get());
  // Older images have no such block, and the full-screen store then keeps its settings.
  if (fHeader.FileVersion >= ProjectVersionFullScreen) {
    seek(fTrailer.FullScreenPosition, "full-screen block");
    fFullScreenStore->LoadFromStream(fStream.get());
  }
}

void TGISProject::ReadImage() {
  if (fStream->GetSize() < ProjectHeaderSize + ProjectTrailerSize)
    throw EReadError(Format("A project image holds at least %d bytes; this one has %d",
                            ProjectHeaderSize + ProjectTrailerSize, Integer(fStream->GetSize())));
  fStream->SetPosition(0);
  // Read into fHeader, because the shared header still describes the live project until TakeParts.
  fStream->ReadBuffer(&fHeader, ProjectHeaderSize);
  if (fHeader.Magic != ProjectFileMagic)
    throw EReadError(
        Format("This is no project file: its header's magic is %d, not %d", fHeader.Magic, ProjectFileMagic));
  if (fHeader.FileVersion < ProjectOldestVersion || fHeader.FileVersion > ProjectFileVersion)
    throw EReadError(Format("The project file's version %d is not one of the versions %d to %d read here",
                            fHeader.FileVersion, ProjectOldestVersion, ProjectFileVersion));
  // Must be set before the layer block is read. Headers older than ProjectVersionLayerVersion do
  // not carry this value and count as TG_FILEVERSION1001; from newer ones the low 16 bits are
  // used.
  giFileVersion = fHeader.FileVersion >= ProjectVersionLayerVersion ? Word(fHeader.LayerStreamVersion & 0xFFFF)
                                                                    : TG_FILEVERSION1001;
  fStream->SetPosition(fStream->GetSize() - ProjectTrailerSize);
  fStream->ReadBuffer(&fTrailer, ProjectTrailerSize);

  // The table comes before the components, since each of them is found through it.
  if (!ReadElementsRec()) {
    const AnsiString text = "Error: Can Not Load Project File Elements Rec.\rLoad GIS Project Cancel...";
    ErrorBox(text);
    throw EReadError(text);
  }
  ReadFirstStage(true);
  ReadBlocks(fFreshLayers.get());
  ReadSecondStage();
}

// The view's element as a fresh project read it; when the view cannot take
// it, the view is put back as it was.
void TGISProject::TakeView(const TOpaqueViewStreams& fresh) {
  // An image without an Earth element empties the view, so that the former project's view does not
  // remain.
  if (fresh.Component.empty()) {
    fView->ClearView();
    return;
  }
  TMemoryStream before;
  {
    TWriter writer(&before, 4096);
    fView->WriteViewComponent(&writer);
    writer.FlushBuffer();
  }
  // Runs when the read below throws and feeds the saved bytes back to the view; Dismiss switches
  // it off after success.
  terrova::TScopeGuard restore([&] {
    before.SetPosition(0);
    TReader reader(&before, 4096);
    fView->ReadViewComponent(&reader);
  });
  TMemoryStream bytes;
  bytes.WriteBuffer(fresh.Component.data(), LongInt(fresh.Component.size()));
  bytes.SetPosition(0);
  TReader reader(&bytes, 4096);
  fView->ReadViewComponent(&reader);
  restore.Dismiss();
}

// The fresh project read the whole image and the view took its element: the
// layers and settings come over, and the components read the same bytes again.
void TGISProject::TakeParts(TGISProject& fresh) {
  // There is no way back from here: Load has already dismissed its guards.
  ClearParts();
  // The image changes hands without a copy. The record positions taken over below refer to these
  // bytes, so stream, trailer and table must come over together.
  std::swap(fStream, fresh.fStream);
  ProjectFileHeader = fresh.fHeader;
  fTrailer = fresh.fTrailer;
  fElements = fresh.fElements;
  ReadFirstStage(false);
  if (fEarthHost && fEarthHost->Layers() && fresh.fFreshLayers) {
    TEarthLayerStore* to = fEarthHost->Layers();
    // The loop below relies on Add taking the layer out of its former store: that lowers Count and
    // brings the next layer to index 0.
    TEarthLayerStore* from = fresh.fFreshLayers.get();
    terrova::TUpdateScope update(to);
    to->clear();
    while (from->Count() > 0) to->Add(from->Layer(0));
  }
  fFullScreenStore->SetHideTaskBar(fresh.fFullScreenStore->HideTaskBar());
  fFullScreenStore->SetStayOnTop(fresh.fFullScreenStore->StayOnTop());
  // Comes after the layers, in the same order as in ReadImage.
  ReadSecondStage();

  // The second stage has just filled this stream with the stored environment. The view takes it
  // now that its layers are there, and the copy is then dropped.
  TMemoryStream* view = fProjectFirstView1->Stream();
  view->SetPosition(0);
  fView->LoadEnvironmentFromStream(view);
  view->Clear();
}

// The stored Enabled is not the choice: the open mode is. The scenarios of a
// project file run with full rights only when the user trusts it (a program
// built from a project, and images from elsewhere, are the program's own).
void TGISProject::Start(Integer mode) {
  // Mode 0 starts timeline and scenario, 1 only the timeline, 2 only the first scenario, and other
  // values neither. An empty timeline or scenario name counts as nothing to start.
  bool timeline = (mode == 0 || mode == 1) && fTimeEventsEngine->TimeEvents()->Count() > 0;
  bool scenario = (mode == 0 || mode == 2) && !fScenarioEngine->FirstScenario().empty();
  // fOpeningFile is set only by LoadFromFile, so memory, stream and program images skip the
  // question. The limit has to be in place before either start below.
  if (!fOpeningFile.empty() && !terrova::TScenarioTrust().Trusted(fOpeningFile, fStream->Bytes(), timeline || scenario))
    fScenarioEngine->LimitScripts(terrova::ScenarioFolders(fOpeningFile));
  fTimeEventsEngine->SetEnabled(timeline);
  if (scenario) fScenarioEngine->RunFirstScenario();
}

void TGISProject::Load(TStream* source, Int64 size, const AnsiString& fileName, Integer mode) {
  // A size of exactly what remains in the stream is accepted. With a null source the size is
  // ignored, and the image already in fStream is read again.
  if (source && (size < 0 || size > source->Remaining() || size > INT32_MAX))
    throw EReadError(Format("The project image of %d bytes is not in the stream", Integer(size)));
  Word version = giFileVersion;
  // ReadImage changes the kernel's version global; a failed load puts it back, a successful one
  // leaves it at the image's version.
  terrova::TScopeGuard keepVersion([&] { giFileVersion = version; });
  TFreshProject fresh;
  Quietly([&] { fresh.reset(new TGISProject(TFresh{}, *this)); });
  // The image's memory serves the fresh project; when the load fails, the
  // image stream holds the image that was refused.
  std::swap(fresh->fStream, fStream);
  // Declared after fresh, so on a failure it runs while the fresh project still exists.
  terrova::TScopeGuard giveBack([&] { std::swap(fStream, fresh->fStream); });
  if (source) fresh->fStream->ReadFrom(source, size);
  Quietly([&] { fresh->ReadImage(); });
  TakeView(fresh->fOpaqueView);
  // The view holds the new element now, so the load is carried through and the image stays with
  // the fresh project until TakeParts swaps it over.
  giveBack.Dismiss();
  keepVersion.Dismiss();
  TakeParts(*fresh);
  fFileName = fileName;

  Start(mode);
  // The description is not one of the elements; the header alone carries it.
  const TProjectFileHeader& h = ProjectFileHeader;
  fProject->SetVersion(h.ProjectVersion);
  fProject->SetaTitle(terrova::GetShortString(h.ProjectTitle, sizeof h.ProjectTitle));
  fProject->SetAuthor(terrova::GetShortString(h.Author, sizeof h.Author));
  fProject->SetDescription(terrova::GetShortString(h.Description, sizeof h.Description));
}

void TGISProject::LoadFromMemory(Integer mode) { Load(nullptr, 0, "Untitled", mode); }

void TGISProject::LoadFromFile(const AnsiString& fileName, Integer mode) {
  // A missing file is passed over without a message, and the project stays as it is.
  if (!FileExists(fileName)) return;
  TFileStream f(fileName, fmOpenRead | fmShareDenyWrite);
  fOpeningFile = fileName;
  // Cleared on failure too, so that a later load from a stream is not taken for this file.
  terrova::TScopeGuard opened([this] { fOpeningFile.clear(); });
  Load(&f, f.GetSize(), fileName, mode);
}

void TGISProject::LoadFromStream(TStream* source, Int64 size, Integer mode) { Load(source, size, "Untitled", mode); }

// Finds an image appended to a program by the trailer in the file's last bytes. In a file of
// 900000 bytes with a TotalLength of 200000 the image starts at 700000. A file too short or
// without a fitting trailer is left alone without an error.
void TGISProject::LoadFromExe(const AnsiString& fileName) {
  TFileStream f(fileName, fmOpenRead | fmShareDenyWrite);
  Int64 size = f.GetSize();
  if (size < ProjectTrailerSize) return;
  TProjectTrailer t{};
  f.SetPosition(size - ProjectTrailerSize);
  f.ReadBuffer(&t, ProjectTrailerSize);
  if (t.Marker != ProjectFileMagic || t.TotalLength <= 0 || t.TotalLength > size) return;
  f.SetPosition(size - t.TotalLength);
  LoadFromStream(&f, t.TotalLength, 0);
}

void InitSGISProjectFile() {
  RegisterClass(TGISProject::StaticClass());
}
