// The import units' family: each registers once however often it starts, a
// restarted engine gets them again, and where two units of one start-up list
// register one name the earlier unit keeps it.
#include <gtest/gtest.h>

#include "ImportUnit.h"
#include "QuillInit.h"
#include "QuillScript.h"
#include "RtlInit.h"
#include "Variants.h"
#include "bindings/RegistrationTable.h"

namespace {
Integer gFirstRegistrations = 0;
Integer gSecondRegistrations = 0;
}  // namespace

void InitFamilyFirst_imp();
void DoneFamilyFirst_imp();
void InitFamilySecond_imp();
void DoneFamilySecond_imp();

TR_IMPORT_UNIT(FamilyFirst_imp) {
  ++gFirstRegistrations;
  u.consts({{"famShared", Variant(Integer(1))}, {"famFirst", Variant(Byte(7))}});
  u.routine("FamRoutine", [] { return Integer(1); });
}

TR_IMPORT_UNIT(FamilySecond_imp) {
  ++gSecondRegistrations;
  u.consts({{"FAMSHARED", Variant(Integer(2))}, {"famSecond", Variant("two")}});
  u.routine("famroutine", [] { return Integer(2); });
}

namespace {
constexpr terrova::TUnitInit kFamily[] = {
    {&InitScriptEngine, &DoneScriptEngine},
    {&InitFamilyFirst_imp, &DoneFamilyFirst_imp},
    {&InitFamilySecond_imp, &DoneFamilySecond_imp},
};
}  // namespace
TR_UNIT_LIST(kFamily, StartFamily, StopFamily)

namespace {

Variant ConstValue(const char* name) {
  for (const TRegisteredConstInfo* k : GetRegisteredConsts())
    if (SameText(k->Name, name)) return k->Value;
  return Variant();
}

TEST(ImportFamily, EachUnitRegistersOnceAndAgainAfterARestart) {
  gFirstRegistrations = gSecondRegistrations = 0;
  StartFamily();
  InitFamilyFirst_imp();  // a second start of one unit only counts
  EXPECT_EQ(gFirstRegistrations, 1);
  EXPECT_EQ(gSecondRegistrations, 1);
  DoneFamilyFirst_imp();
  StopFamily();

  StartFamily();  // the engine's registries are new: the units register again
  EXPECT_EQ(gFirstRegistrations, 2);
  EXPECT_EQ(ConstValue("famSecond"), Variant("two"));
  StopFamily();
}

TEST(ImportFamily, TheUnitEarlierInTheListKeepsAName) {
  StartFamily();
  EXPECT_EQ(ConstValue("famShared"), Variant(Integer(1)));
  EXPECT_EQ(bt::RegistrationsDiffer("FamilySecond_imp",
                                    {
                                        "const famSecond = two  {VarType 256 String} unit "
                                        "FamilySecond_imp",
                                    }),
            "");
  EXPECT_EQ(bt::RegistrationsDiffer("FamilyFirst_imp",
                                    {
                                        "routine function FamRoutine: Integer  {kind 0 register} unit FamilyFirst_imp",
                                        "const famShared = 1  {VarType 3 Integer} unit FamilyFirst_imp",
                                        "const famFirst = 7  {VarType 17 Byte} unit FamilyFirst_imp",
                                    }),
            "");
  StopFamily();
}

}  // namespace
