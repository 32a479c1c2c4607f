// The kernel's writers of files, failed at each step of the file replacement
// in turn: the old file stays whole, no temporary is left, and the failure
// reaches the caller.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "ClassesLists.h"
#include "ClassesStreams.h"
#include "KernelTest.h"
#include "ReplaceFaultLoop.h"
#include "SBaseFilesLibrary.h"
#include "SBaseMidiMakeEngine.h"
#include "SBaseTextToSpeechEngine.h"
#include "SBaseTimeEventsEngine.h"
#include "STETimeEngine.h"
#include "SysUtils.h"
#include "SysUtilsOS.h"

namespace {

using terrova::test::TSaveCase;

// Both the length and the letter depend on v: 1 gives 2000 times 'b', 2 gives 4000 times 'c'. A
// shortened file or a mix of two saves therefore equals neither text.
std::string Text(int v) { return std::string(size_t(2000 * v), char('a' + v)); }

// Each case pairs a writer, which answers whether the save succeeded, with a check that reads the
// file back. Both must derive their values from v in the same way, or a whole file would be taken
// for a broken one.
const TSaveCase kCases[] = {
    {"time events file", "timeline.TEG",
     [](const std::string& f, int v) {
       // Declared before the engine, so it is destroyed after it.
       kt::ManualSleep clock;
       TBaseTimeEventsEngine engine(nullptr);
       for (int i = 0; i < 20 * v; ++i) {
         auto* e = new TTETimeEngineGotoTime(engine.TimeEvents());
         e->SetName("Jump" + IntToStr(i));
         e->SetValue(float(i));
       }
       engine.SetHMaxTime(10.0 * v);
       return engine.SaveToFile(f);
     },
     [](const std::string& f, int v) {
       kt::ManualSleep clock;
       TBaseTimeEventsEngine engine(nullptr);
       ASSERT_TRUE(engine.LoadFromFile(f));
       EXPECT_EQ(engine.TimeEvents()->Count(), 20 * v);
       EXPECT_EQ(engine.HMaxTime(), 10.0 * v);
     }},
    {"speech settings file", "speech.tts",
     [](const std::string& f, int v) {
       std::unique_ptr<TxTextToSpeechEngine> tts(new TxTextToSpeechEngine(nullptr));
       tts->SetVolume(10 * v);
       tts->Text()->SetText(Text(v));
       return tts->SaveToFile(f);
     },
     [](const std::string& f, int v) {
       std::unique_ptr<TxTextToSpeechEngine> tts(new TxTextToSpeechEngine(nullptr));
       ASSERT_TRUE(tts->LoadFromFile(f));
       EXPECT_EQ(tts->Volume(), 10 * v);
       // The one unbroken line comes back with a line end added: for v = 1, 2002 characters
       // instead of 2000.
       EXPECT_EQ(tts->Text()->Text(), Text(v) + "\r\n");
     }},
    {"music settings file", "music.mme",
     [](const std::string& f, int v) {
       std::unique_ptr<TMidiMakeEngine> m(new TMidiMakeEngine(nullptr));
       m->SetLoops(Cardinal(v));
       m->SetMidiText(Text(v));
       return m->SaveToFile(f);
     },
     [](const std::string& f, int v) {
       std::unique_ptr<TMidiMakeEngine> m(new TMidiMakeEngine(nullptr));
       ASSERT_TRUE(m->LoadFromFile(f));
       EXPECT_EQ(m->Loops(), Cardinal(v));
       EXPECT_EQ(m->MidiText(), Text(v));
     }},
    {"file of a files library", "a.txt",
     [](const std::string& f, int v) {
       TBaseFilesLibrary lib(nullptr);
       TxFile* x = lib.Files()->Add();
       x->SetName("a.txt");
       // v also switches the store mode, so stored and compressed content both pass through the
       // writer; the check expects the plain bytes either way.
       x->SetStoreMode(v == 1 ? smStore : smZipMax);
       TMemoryStream s;
       kt::Fill(s, Text(v));
       x->LoadFromStream(&s);
       x->SaveToFile(f);
       // The result is fixed, so a failed save can show only as an exception that leaves this
       // lambda.
       return true;
     },
     [](const std::string& f, int v) { EXPECT_EQ(terrova::ReadFileBytes(f), Text(v)); }},
    {"files library saved to a folder", "b.txt",
     [](const std::string& f, int v) {
       TBaseFilesLibrary lib(nullptr);
       TxFile* x = lib.Files()->Add();
       x->SetName("b.txt");
       TMemoryStream s;
       kt::Fill(s, Text(v));
       x->LoadFromStream(&s);
       // Only the folder is passed. The file's name comes from the item, so SetName above must
       // match the name given in the case.
       lib.SaveToPath(ExtractFilePath(f));
       return true;
     },
     [](const std::string& f, int v) { EXPECT_EQ(terrova::ReadFileBytes(f), Text(v)); }},
};

TEST(SaveFaults, EveryKernelWriterKeepsTheOldFileAtEveryFailingStep) {
  terrova::test::EverySaveCase(kt::OutputDir("SaveFaults"), kCases);
}

}  // namespace
