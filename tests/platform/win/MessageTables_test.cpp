// The message records and message numbers: the tables' own rules, the field
// reads and writes, and the values and layouts against the Windows API headers
// of the 32-bit MinGW-w64 cross compiler (read at test time, as test data).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "Messages.h"
#include "TestFiles.h"

namespace {

using terrova::MessageConstants;
using terrova::MessageRecords;
using terrova::TMessageField;
using terrova::TMessageRecord;

TEST(MessageTables, HoldEveryRecordFieldAndConstantOnce) {
  std::set<std::string> records, constants;
  std::map<std::string, int> kinds;
  size_t fields = 0;
  for (const TMessageRecord& r : MessageRecords()) {
    EXPECT_TRUE(records.insert(r.Name).second) << r.Name;
    std::set<std::string> own;
    for (const TMessageField& f : r.Fields) {
      EXPECT_TRUE(own.insert(f.Name).second) << r.Name << "." << f.Name;
      ++kinds[terrova::MessageFieldTypeName(f.Type)];
      ++fields;
    }
    EXPECT_STREQ(r.Fields.front().Name, "Msg") << r.Name;
  }
  EXPECT_EQ(records.size(), 179u);
  EXPECT_EQ(fields, 629u);
  EXPECT_EQ(kinds, (std::map<std::string, int>{{"Cardinal", 185},
                                               {"Integer", 290},
                                               {"Word", 71},
                                               {"Smallint", 67},
                                               {"LongBool", 10},
                                               {"WordBool", 4},
                                               {"Char", 1},
                                               {"Byte", 1}}));
  int bytes = 0, words = 0, negative = 0;
  for (const terrova::TMessageConstant& c : MessageConstants()) {
    EXPECT_TRUE(constants.insert(c.Name).second) << c.Name;
    if (c.Value < 0) ++negative;
    else if (c.Value <= 0xFF) ++bytes;
    else if (c.Value <= 0xFFFF) ++words;
    else ADD_FAILURE() << c.Name << " does not fit 16 bits";
  }
  EXPECT_EQ(constants.size(), 405u);
  EXPECT_EQ((std::vector<int>{bytes, words, negative}), (std::vector<int>{174, 229, 2}));
}

// Reads extend as ordinal properties read; writes store the low bytes of the
// field's width and touch nothing else.
TEST(MessageTables, FieldsReadAndWriteTheirOwnBytes) {
  struct Case {
    terrova::TMessageFieldType type;
    Byte offset;
    Integer written;
    Integer read;
    const char* bytes;  // the 16 bytes after the write over 0xAA
  };
  using namespace terrova;
  const Case cases[] = {
      {mfWord, 4, 70000, 4464, "aaaaaaaa7011aaaaaaaaaaaaaaaaaaaa"},
      {mfSmallint, 8, 40000, -25536, "aaaaaaaaaaaaaaaa409caaaaaaaaaaaa"},
      {mfWordBool, 6, -1, -1, "aaaaaaaaaaaaffffaaaaaaaaaaaaaaaa"},
      {mfWordBool, 6, 1, 1, "aaaaaaaaaaaa0100aaaaaaaaaaaaaaaa"},
      {mfLongBool, 4, 5, 5, "aaaaaaaa05000000aaaaaaaaaaaaaaaa"},
      {mfCardinal, 0, -1, -1, "ffffffffaaaaaaaaaaaaaaaaaaaaaaaa"},
      {mfCardinal, 0, Integer(0x80000000u), Integer(0x80000000u), "00000080aaaaaaaaaaaaaaaaaaaaaaaa"},
      {mfInteger, 12, 0x01020304, 0x01020304, "aaaaaaaaaaaaaaaaaaaaaaaa04030201"},
      {mfChar, 4, 0x1C1, 0xC1, "aaaaaaaac1aaaaaaaaaaaaaaaaaaaaaa"},
      {mfByte, 5, -1, 255, "aaaaaaaaaaffaaaaaaaaaaaaaaaaaaaa"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(MessageFieldTypeName(c.type)) + " " + std::to_string(c.written));
    Byte rec[16];
    std::fill(std::begin(rec), std::end(rec), Byte(0xAA));
    const TMessageField f{"F", c.type, c.offset};
    WriteMessageField(rec, f, c.written);
    EXPECT_EQ(ReadMessageField(rec, f), c.read);
    char hex[33];
    for (int i = 0; i < 16; ++i) std::snprintf(hex + 2 * i, 3, "%02x", rec[i]);
    EXPECT_STREQ(hex, c.bytes);
  }
}

// ---- against the Windows API headers ---------------------------------------

// Values the tables keep as scripts have always seen them, where the headers
// define the name otherwise or not at all; every other constant has the
// headers' value.
const std::map<std::string, Integer> kOwnValues = {
    {"WM_SYSTEMERROR", 23},     {"WM_CTLCOLOR", 25},       {"WM_SETTINGCHANGE", 26}, {"WM_KEYFIRST", 256},
    {"WM_KEYLAST", 265},        {"WM_IME_KEYLAST", 271},   {"WM_MOUSEFIRST", 512},   {"WM_MOUSELAST", 522},
    {"WM_COALESCE_FIRST", 912}, {"WM_COALESCE_LAST", 927}, {"WM_DDE_FIRST", 992},    {"WM_DDE_LAST", 1000},
    {"WM_USER", 1024},          {"WM_APP", 32768},         {"BN_PUSHED", 2},         {"BN_UNPUSHED", 3},
    {"BN_DBLCLK", 5},           {"LBN_ERRSPACE", -2},      {"LB_MSGMAX", 432},       {"CBN_ERRSPACE", -1},
    {"CB_MSGMAX", 354},         {"EM_SETLIMITTEXT", 197},  {"DM_GETDEFID", 1024},    {"PSM_PAGEINFO", 1124},
    {"PSM_SHEETINFO", 1125},
};

const char* const kKindTypes[] = {"UINT", "INT", "WORD", "SHORT", "BOOL", "VARIANT_BOOL", "CHAR", "BYTE"};

// What the 32-bit compiler makes of the headers: the constants (present, value),
// then the message frame and the kinds' Windows types.
struct Probe {
  std::vector<std::pair<bool, Integer>> Constants;
  std::vector<Integer> Layout;
  std::vector<Integer> SystemError;  // offsets of its fields, then its size
  std::string Error;
};

// The record whose fields are packed, not laid in the frame.
constexpr const char* kPackedRecord = "TWMSystemError";

Probe RunProbe() {
  Probe out;
  // Each test runs in a process of its own: each compiles the probe in its own folder.
  const terrova::test::TProcessFolder folder("message_headers");
  const std::string& dir = folder.Path();
  {
    std::ofstream src(dir + "/probe.c");
    src << "#include <windows.h>\n#include <dde.h>\n#include <stddef.h>\n"
           "const int probe_constants[] = {\n";
    for (const terrova::TMessageConstant& c : MessageConstants())
      src << "#ifdef " << c.Name << "\n 1, (int)(" << c.Name << "),\n#else\n 0, 0,\n#endif\n";
    src << "};\n"
           "struct frame { UINT Msg; WPARAM WParam; LPARAM LParam; LRESULT Result; };\n"
           "const int probe_layout[] = {sizeof(struct frame),\n"
           " offsetof(struct frame, Msg), sizeof(UINT), offsetof(struct frame, WParam), sizeof(WPARAM),\n"
           " offsetof(struct frame, LParam), sizeof(LPARAM), offsetof(struct frame, Result), sizeof(LRESULT),\n";
    for (const char* t : kKindTypes) src << " sizeof(" << t << "),";
    src << "\n};\n#pragma pack(push, 1)\nstruct packed {";
    for (const TMessageRecord& r : MessageRecords())
      if (std::string(r.Name) == kPackedRecord)
        for (const TMessageField& f : r.Fields) src << " " << kKindTypes[f.Type] << " " << f.Name << ";";
    src << " };\n#pragma pack(pop)\nconst int probe_packed[] = {";
    for (const TMessageRecord& r : MessageRecords())
      if (std::string(r.Name) == kPackedRecord)
        for (const TMessageField& f : r.Fields) src << "offsetof(struct packed, " << f.Name << "), ";
    src << "sizeof(struct packed)};\n";
  }
  const std::string cmd = "cd '" + dir + "' && i686-w64-mingw32-gcc -S -o probe.s probe.c 2>probe.log";
  if (std::system(cmd.c_str()) != 0) {
    out.Error = "the probe did not compile: " + terrova::test::ReadTestFile(dir + "/probe.log");
    return out;
  }
  // "_probe_constants:" then ".long N" lines, one label after another.
  std::istringstream in(terrova::test::ReadTestFile(dir + "/probe.s"));
  std::vector<Integer>* into = nullptr;
  std::vector<Integer> constants;
  for (std::string line; std::getline(in, line);) {
    if (line == "_probe_constants:") into = &constants;
    else if (line == "_probe_layout:") into = &out.Layout;
    else if (line == "_probe_packed:") into = &out.SystemError;
    else if (into && line.find(".long") != std::string::npos)
      into->push_back(Integer(std::stoll(line.substr(line.find(".long") + 5))));
    else if (!line.empty() && line[0] != '\t' && line[0] != ' ') into = nullptr;
  }
  for (size_t i = 0; i + 1 < constants.size(); i += 2) out.Constants.push_back({constants[i] != 0, constants[i + 1]});
  return out;
}

class MessageTablesAgainstHeaders : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (std::system("command -v i686-w64-mingw32-gcc >/dev/null 2>&1") == 0) gProbe = new Probe(RunProbe());
  }
  static void TearDownTestSuite() {
    delete gProbe;
    gProbe = nullptr;
  }
  void SetUp() override {
    if (!gProbe) GTEST_SKIP() << "the 32-bit MinGW-w64 cross compiler is not installed (package gcc-mingw-w64-i686)";
    ASSERT_EQ(gProbe->Error, "");
  }
  static inline Probe* gProbe = nullptr;
};

TEST_F(MessageTablesAgainstHeaders, EveryConstantHasTheApiValue) {
  const auto constants = MessageConstants();
  ASSERT_EQ(gProbe->Constants.size(), constants.size());
  for (size_t i = 0; i < constants.size(); ++i) {
    const terrova::TMessageConstant& c = constants[i];
    const auto [present, value] = gProbe->Constants[i];
    if (auto own = kOwnValues.find(c.Name); own != kOwnValues.end()) EXPECT_EQ(c.Value, own->second) << c.Name;
    else if (!present) ADD_FAILURE() << c.Name << " is not in the headers";
    else EXPECT_EQ(c.Value, value) << c.Name;
  }
}

// Every record is the 32-bit message frame: the message number, the two
// parameters and the result, each field the low or high part of one of them
// (TWMSystemError packed); a 12-byte record ends where the result begins.
TEST_F(MessageTablesAgainstHeaders, EveryRecordLiesInTheMessageFrame) {
  const std::vector<Integer>& l = gProbe->Layout;
  ASSERT_EQ(l.size(), 9u + std::size(kKindTypes));
  struct Slot {
    Integer Offset, Size;
  };
  const Integer frameSize = l[0];
  const Slot slots[] = {{l[1], l[2]}, {l[3], l[4]}, {l[5], l[6]}, {l[7], l[8]}};
  for (Byte k = 0; k < std::size(kKindTypes); ++k)
    EXPECT_EQ(l[9 + k], terrova::MessageFieldSize(terrova::TMessageFieldType(k))) << kKindTypes[k];
  EXPECT_EQ(frameSize, 16);  // the 32-bit layout scripts see
  for (const TMessageRecord& r : MessageRecords()) {
    SCOPED_TRACE(r.Name);
    if (std::string(r.Name) == kPackedRecord) {
      ASSERT_EQ(gProbe->SystemError.size(), r.Fields.size() + 1);
      for (size_t i = 0; i < r.Fields.size(); ++i)
        EXPECT_EQ(r.Fields[i].Offset, gProbe->SystemError[i]) << r.Fields[i].Name;
      EXPECT_EQ(r.Size, gProbe->SystemError.back());
      continue;
    }
    EXPECT_TRUE(r.Size == frameSize || r.Size == slots[3].Offset) << int(r.Size);
    for (const TMessageField& f : r.Fields) {
      const Integer size = terrova::MessageFieldSize(f.Type);
      bool placed = false;
      for (const Slot& s : slots)
        if (f.Offset >= s.Offset && f.Offset + size <= s.Offset + s.Size) placed = (f.Offset - s.Offset) % size == 0;
      EXPECT_TRUE(placed) << f.Name << " at " << int(f.Offset);
    }
    EXPECT_EQ(r.Fields.front().Offset, slots[0].Offset);
    EXPECT_EQ(terrova::MessageFieldSize(r.Fields.front().Type), slots[0].Size);
  }
}

}  // namespace
