/*
 * Binds the MIDI engine for scripts, with its default settings and the names of its notes,
 * channels and instruments as constants. Saving to and loading from a named file go through
 * FileMember, which checks the script's rights before the engine sees the name; the other members
 * are bound directly.
 */
#include "ClassesStreams.h"
#include "ImportUnit.h"
#include "KernelImportHelpers.h"
#include "KernelImports.h"
#include "SBaseMidiMakeEngine.h"

namespace {
using terrova::imports::FileMember;
using terrova::imports::kLoadFromFile;
using terrova::imports::kSaveToFile;

// The playing flag as a Boolean.
void IsPlayingGet(const TPropertyInfo&, TObject* self, Integer, Variant*, Variant& result) {
  result = Variant(bind::detail::Self<TMidiMakeEngine>(self)->IsPlaying());
}

}  // namespace

TR_IMPORT_UNIT(SBaseMidiMakeEngine_imp) {
  using T = TMidiMakeEngine;
  auto c = u.cls<T>();
  QB_METHOD(c, Clear);
  QB_METHOD(c, SetChannelFromVal);
  QB_METHOD(c, SaveToStream);
  QB_METHOD(c, LoadFromStream);
  c.methodOf<FileMember<&T::SaveToFile, kSaveToFile>>("SaveToFile");
  c.methodOf<FileMember<&T::LoadFromFile, kLoadFromFile>>("LoadFromFile");
  QB_METHOD(c, NoteOn);
  QB_METHOD(c, NoteOff);
  // Only the result type's name shown to scripts is replaced, here and for the four members below.
  QB_METHOD(c, MidiAvailable).info()->ResultType = "LongBool";
  QB_METHOD(c, Play).info()->ResultType = "LongBool";
  QB_METHOD(c, PlayString).info()->ResultType = "LongBool";
  QB_METHOD(c, PlayNote).info()->ResultType = "LongBool";
  QB_METHOD(c, SetDevice).info()->ResultType = "LongBool";
  QB_METHOD(c, Stop);
  u.classes({T::StaticClass()});

  u.consts({{"VolumeDef", Variant(VolumeDef)},
            {"ChorusDef", Variant(ChorusDef)},
            {"ReverbDef", Variant(ReverbDef)},
            {"SustainDef", Variant(SustainDef)},
            {"PanDef", Variant(PanDef)},
            {"PBDef", Variant(PBDef)},
            {"PBDelayDef", Variant(PBDelayDef)},
            {"PBDurationDef", Variant(PBDurationDef)},
            {"DurationDef", Variant(DurationDef)},
            {"OctaveDef", Variant(OctaveDef)},
            {"NoteDef", Variant(NoteDef)},
            {"ModulationDef", Variant(ModulationDef)},
            {"InstrumentDef", Variant(InstrumentDef)},
            {"ChannelDef", Variant(ChannelDef)},
            {"LoopsDef", Variant(LoopsDef)}});
  // Each name's position is its value, as a Byte: the first name of an enumeration gives 0, the
  // second 1.
  terrova::imports::OrdinalConsts<TMGNote>();
  terrova::imports::OrdinalConsts<TMGChannel>();
  terrova::imports::OrdinalConsts<TMGInstrument>();

  // The property is registered the usual way first, then its type name and getter are replaced in
  // the same TPropertyInfo, so scripts read a Boolean.
  TPropertyInfo* playing = c.prop<&T::IsPlaying>("IsPlaying").info();
  playing->TypeName = "bool";
  playing->Getter = &IsPlayingGet;
}
