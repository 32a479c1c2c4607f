/*
 * Binds the text-to-speech engine for scripts: choosing a voice, speaking, storing to streams and
 * files, and the level event.
 */
#include "Classes.h"
#include "ClassesStreams.h"
#include "ImportUnit.h"
#include "KernelImportHelpers.h"
#include "KernelImports.h"
#include "SBaseTextToSpeechEngine.h"

namespace {
using terrova::imports::FileMember;
using terrova::imports::kLoadFromFile;
using terrova::imports::kSaveToFile;
}  // namespace

TR_IMPORT_UNIT(SBaseTextToSpeechEngine_imp) {
  using T = TxTextToSpeechEngine;
  auto c = u.cls<T>();
  QB_METHOD(c, GetVoices);
  QB_METHOD(c, GetVoiceDescription);
  QB_METHOD(c, SetVoiceByDescription);
  QB_METHOD(c, GetVoicesCount);
  QB_METHOD(c, SpeakText);
  QB_METHOD(c, Speak);
  QB_METHOD(c, Stop);
  QB_METHOD(c, Clear);
  QB_METHOD(c, SaveToStream);
  QB_METHOD(c, LoadFromStream);
  // FileMember checks the script's rights to the name first; if that check raises, the engine's
  // own member is never called.
  c.methodOf<FileMember<&T::SaveToFile, kSaveToFile>>("SaveToFile");
  c.methodOf<FileMember<&T::LoadFromFile, kLoadFromFile>>("LoadFromFile");
  u.event<TTextToSpeechLevelEvent>("TTextToSpeechLevelEvent", {"p0", "p1"});
  u.classes({T::StaticClass()});
}
