// The MIDI maker and the speech engine as a project's scenario sees them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ImportsTest.h"
#include "SBaseMidiMakeEngine.h"
#include "SBaseTextToSpeechEngine.h"
#include "Variants.h"
#include "bindings/RegistrationTable.h"

namespace {

using bt::gKept;

// Covers two components a script can use, a MIDI maker and a speech engine, from two sides. One
// test compares the text lines their import units register with an expected list and runs no
// script. The other two put a text into SE, check its syntax, add local components under their
// script names and run it. Results come back through gKept, and failures through the error state
// TQuillScripter holds.
class MediaImportsTest : public ImportsTest {};

TEST_F(MediaImportsTest, TheUnitsRegisterWhatTheirTablesList) {
  // Only the hand-written part of the expected list stands here; the enum constants are appended
  // further down, so the vector is complete after the three calls to ordinals. Members follow
  // their class line with a two-space indent, which the count of constants below relies on.
  std::vector<std::string> midi = {
      "class TMidiMakeEngine(TComponent) unit SBaseMidiMakeEngine_imp",
      "  procedure Clear  {kind 1 register}",
      "  procedure SetChannelFromVal(p0: Integer)  {kind 1 register}",
      "  function SaveToStream(p0: TStream): Boolean  {kind 1 register}",
      "  function LoadFromStream(p0: TStream): Boolean  {kind 1 register}",
      "  function SaveToFile(const p0: string): Boolean  {kind 1 register}",
      "  function LoadFromFile(const p0: string): Boolean  {kind 1 register}",
      "  function NoteOn(p0: Integer): Boolean  {kind 1 register}",
      "  function NoteOff: Boolean  {kind 1 register}",
      "  function MidiAvailable: LongBool  {kind 1 register}",
      "  function Play: LongBool  {kind 1 register}",
      "  function PlayString(const p0: string): LongBool  {kind 1 register}",
      "  function PlayNote(p0: Integer): LongBool  {kind 1 register}",
      "  function SetDevice(p0: Integer): LongBool  {kind 1 register}",
      "  procedure Stop  {kind 1 register}",
      "  property IsPlaying: bool readonly",
      "const VolumeDef = 100  {VarType 17 Byte} unit SBaseMidiMakeEngine_imp",
      "const ChorusDef = 0  {VarType 17 Byte} unit SBaseMidiMakeEngine_imp",
      "const ReverbDef = 0  {VarType 17 Byte} unit SBaseMidiMakeEngine_imp",
      "const SustainDef = False  {VarType 11 Boolean} unit SBaseMidiMakeEngine_imp",
      "const PanDef = 0  {VarType 17 Byte} unit SBaseMidiMakeEngine_imp",
      "const PBDef = 0  {VarType 17 Byte} unit SBaseMidiMakeEngine_imp",
      "const PBDelayDef = 0  {VarType 17 Byte} unit SBaseMidiMakeEngine_imp",
      "const PBDurationDef = 100  {VarType 17 Byte} unit SBaseMidiMakeEngine_imp",
      "const DurationDef = 50  {VarType 17 Byte} unit SBaseMidiMakeEngine_imp",
      "const OctaveDef = 4  {VarType 17 Byte} unit SBaseMidiMakeEngine_imp",
      "const NoteDef = 0  {VarType 17 Byte} unit SBaseMidiMakeEngine_imp",
      "const ModulationDef = 0  {VarType 17 Byte} unit SBaseMidiMakeEngine_imp",
      "const InstrumentDef = 0  {VarType 17 Byte} unit SBaseMidiMakeEngine_imp",
      "const ChannelDef = 0  {VarType 17 Byte} unit SBaseMidiMakeEngine_imp",
      "const LoopsDef = 1  {VarType 17 Byte} unit SBaseMidiMakeEngine_imp",
  };
  // Appends one constant line per name in an enum's type information, with the name's position as
  // its value, so the first name gets 0. It captures midi by reference and grows that same vector.
  // The names are taken from the type information, so renaming an enum member needs no edit here.
  auto ordinals = [&midi](PTypeInfo info) {
    const std::vector<AnsiString>& names = info->Data.NameList;
    for (size_t i = 0; i < names.size(); ++i)
      midi.push_back("const " + names[i] + " = " + std::to_string(i) +
                     "  {VarType 17 Byte} unit SBaseMidiMakeEngine_imp");
  };
  // Positions restart at 0 with each call, because the index is local to the lambda; the three
  // enums do not share one numbering.
  ordinals(terrova::TypeInfoOf<TMGNote>());
  ordinals(terrova::TypeInfoOf<TMGChannel>());
  ordinals(terrova::TypeInfoOf<TMGInstrument>());
  size_t consts = 0;
  // Adds 1 for a line that begins with "const ". Method lines such as SaveToFile(const p0: string)
  // contain the word too, but start with spaces and are not counted.
  for (const std::string& line : midi) consts += line.starts_with("const ");
  // Of the 218, 15 are the hand-written defaults from VolumeDef to LoopsDef, which leaves 203 for
  // the three enums. This fixed number catches an added or lost enum member, which the generated
  // lines would simply follow.
  EXPECT_EQ(consts, 218u);
  EXPECT_EQ(bt::RegistrationsDiffer("SBaseMidiMakeEngine_imp", midi), "");
  // The event at the end is one entry written as two adjacent literals, which the compiler joins.
  // The list therefore has 14 entries: the class, 12 methods and the event.
  EXPECT_EQ(
      bt::RegistrationsDiffer("SBaseTextToSpeechEngine_imp",
                              {
                                  "class TxTextToSpeechEngine(TComponent) unit SBaseTextToSpeechEngine_imp",
                                  "  procedure GetVoices(p0: TStringList)  {kind 1 register}",
                                  "  function GetVoiceDescription(p0: Integer): string  {kind 1 register}",
                                  "  function SetVoiceByDescription(const p0: string): Boolean  {kind 1 register}",
                                  "  function GetVoicesCount: Integer  {kind 1 register}",
                                  "  procedure SpeakText(const p0: string)  {kind 1 register}",
                                  "  procedure Speak  {kind 1 register}",
                                  "  procedure Stop  {kind 1 register}",
                                  "  procedure Clear  {kind 1 register}",
                                  "  function SaveToStream(p0: TStream): Boolean  {kind 1 register}",
                                  "  function LoadFromStream(p0: TStream): Boolean  {kind 1 register}",
                                  "  function SaveToFile(const p0: string): Boolean  {kind 1 register}",
                                  "  function LoadFromFile(const p0: string): Boolean  {kind 1 register}",
                                  "event TTextToSpeechLevelEvent = procedure(p0: TObject; p1: Integer) of object unit "
                                  "SBaseTextToSpeechEngine_imp",
                              }),
      "");
}

TEST_F(MediaImportsTest, ConstantsAndTheMakersOwnMembers) {
  // The maker has no owner and lives on the stack, so it is this scope that destroys it. It must
  // outlast the run, since its members are read again after the script has ended.
  TMidiMakeEngine midi(nullptr);
  midi.SetName("Midi");
  SE->SetScriptText(
      "begin\r\nKeep(mgOpenTriangle); Keep(InstrumentDef); Keep(SustainDef); Keep(LoopsDef);\r\n"
      "Keep(Midi.IsPlaying); Keep(Midi.PlayString(''));\r\nend.\r\n");
  SE->CheckSyntax();
  // The component joins the script after the syntax check and before the run; the bad-argument
  // test below keeps the same order.
  SE->AddObjectToScript(&midi, "Midi", false);
  SE->Run();
  // An error code of -1 stands for a run without error. The assertion ends the test here
  // otherwise, and prints the script's message, before results that were not kept are indexed.
  ASSERT_EQ(TQuillScripter::GetErrorCode(), -1) << TQuillScripter::GetErrorMessage();
  ASSERT_EQ(gKept.size(), 6u);
  // An enum constant's value is its zero-based position, so 174 makes mgOpenTriangle the 175th
  // name of its enum. It is expected as a Byte variant, in line with the VarType 17 of the
  // registered lines.
  EXPECT_EQ(gKept[0], Variant(Byte(174)));
  EXPECT_EQ(gKept[1], Variant(Byte(0)));
  EXPECT_EQ(gKept[2], Variant(false));
  EXPECT_EQ(gKept[3], Variant(Byte(1)));
  // IsPlaying is kept before PlayString is called, so this is the state of a maker that has not
  // been asked to play; the next entry is PlayString's own result.
  EXPECT_EQ(gKept[4], Variant(false));
  EXPECT_EQ(gKept[5], Variant(false));
  // The component's defaults are the constants.
  EXPECT_EQ(midi.Volume(), VolumeDef);
  // Read from the C++ object, not through the script. The expected 100, 4 and 50 are all nonzero,
  // so a field merely left at zero would fail here.
  EXPECT_EQ(midi.PBDuration(), PBDurationDef);
  EXPECT_EQ(midi.Octave(), OctaveDef);
  EXPECT_EQ(midi.Duration(), DurationDef);
}

TEST_F(MediaImportsTest, BadArgumentsAreScriptErrorsNamingTheMember) {
  TMidiMakeEngine midi(nullptr);
  TxTextToSpeechEngine speech(nullptr);
  // Each pair is a statement and the member its error must name. They cover writing a readonly
  // property, text where an Integer is wanted, and an object of the wrong class where a stream or
  // a string list is wanted.
  const char* const cases[][2] = {{"Midi.IsPlaying := True;", "IsPlaying"},
                                  {"Midi.SetChannelFromVal('x');", "SetChannelFromVal"},
                                  {"Midi.SaveToStream(GISEngine);", "SaveToStream"},
                                  {"Speech.GetVoiceDescription('x');", "GetVoiceDescription"},
                                  {"Speech.GetVoices(GISEngine);", "GetVoices"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c[0]);
    // The error state is static and outlives a run. Without clearing it, the message of one case
    // could still be there when the next is judged.
    TQuillScripter::ClearErrorInfo();
    SE->SetScriptText(AnsiString("begin\r\n") + c[0] + "\r\nend.\r\n");
    SE->CheckSyntax();
    SE->AddObjectToScript(&midi, "Midi", false);
    SE->AddObjectToScript(&speech, "Speech", false);
    SE->Run();
    // A run without error gives an empty text, in which no name can be found, so a statement that
    // is wrongly accepted fails the check below.
    const AnsiString error = TQuillScripter::GetErrorCode() == -1 ? AnsiString() : TQuillScripter::GetErrorMessage();
    EXPECT_NE(error.find(AnsiString("'") + c[1] + "'"), AnsiString::npos) << error;
  }
}

}  // namespace
