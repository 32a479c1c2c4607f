// The compiled program image, the compiler's stored tables and the
// compiled-script stream, with their writers and validating readers.
#pragma once

#include <memory>
#include <vector>

#include "ClassesCore.h"
#include "QuillPCode.h"
#include "Variants.h"

class TReader;
class TWriter;

// One identifier of the compiler.
// What an identifier names, as stored in the compiled stream.
enum TIdentKind : Byte { ikVariable = 0, ikProcedure = 1, ikFunction = 2 };
// How a parameter is passed, as stored in the compiled stream.
enum TParamPassing : Integer { ppValue = 0, ppVar = 1, ppConst = 2 };

struct TIdentListItem {
  Integer Value = 0;  // slot reference, or label / entry item of a routine
  Byte Kind = ikVariable;  // a TIdentKind
  std::vector<std::pair<AnsiString, Integer>> Params;  // name, TParamPassing
  bool IsRoutine() const { return Kind == ikProcedure || Kind == ikFunction; }
  std::vector<Integer> Defaults;  // constant indexes of the trailing defaults
  AnsiString Name;
  std::vector<Integer> Bounds;    // low, high per dimension of an array variable
};

// Name -> item; a sorted list looks names up by order, an unsorted one keeps
// declaration order. Names compare ignoring ASCII case.
class TIdentList {
 public:
  explicit TIdentList(bool sorted = false) : fSorted(sorted) {}
  Integer Count() const { return Integer(fNames.size()); }
  const AnsiString& Name(Integer i) const { return fNames[size_t(i)]; }
  TIdentListItem& Item(Integer i) { return *fItems[size_t(i)]; }
  const TIdentListItem& Item(Integer i) const { return *fItems[size_t(i)]; }
  Integer Find(const AnsiString& name) const;  // -1 when absent
  Integer FindValue(const AnsiString& name) const;
  Integer AddItem(const AnsiString& name, Integer value);  // no duplicate check; the index
  void Clear();

 private:
  bool fSorted;
  std::vector<AnsiString> fNames;
  std::vector<std::unique_ptr<TIdentListItem>> fItems;
};

struct TIDLabelItem {
  Integer Position = 0;
  bool Referenced = false;
  bool Set = false;
};

// The tables a compile leaves behind (the compiler header).
struct TCompilerTables {
  Integer SlotCounter = 0;
  TIdentList LabelNames{true};
  TIdentList Identifiers{false};
  std::vector<Variant> Constants;
  std::vector<TIDLabelItem> Labels;
  std::vector<TPCodeItem> Items;
};

// What the loader takes.
struct TProgramImage {
  std::vector<Variant> Constants;
  std::vector<AnsiString> Names;
  std::vector<TPCodeItem> Items;
  Integer GlobalCount = 0;
  Integer InitEntry = 0;
};

inline constexpr const char* SInvalidStreamFormat = "Invalid stream format";
inline constexpr const char* SCompiledScriptMarker = "ZJsc3.11";

// ---- tagged values
void WriteConstValue(TWriter& writer, const Variant& value);  // an array raises EWriteError
Variant ReadConstValue(TReader& reader);
void WriteIdentList(TWriter& writer, const TIdentList& list);
void ReadIdentList(TReader& reader, TIdentList& list);

// ---- program image
void WriteProgramImage(TStream& stream, const TProgramImage& image);
// Reads `size` bytes from the stream position; checks every count, opcode,
// operand index and data sequence, and raises EReadError "Invalid stream
// format" on any fault.
TProgramImage ReadProgramImage(TStream& stream, Int64 size);
void CheckProgramImage(const TProgramImage& image);

// ---- compiler header and runner data
void WriteCompilerHeader(TStream& stream, const TCompilerTables& tables);
TCompilerTables ReadCompilerHeader(TStream& stream);
void WriteRunnerData(TStream& stream, const TCompilerTables& tables, const TProgramImage& image);
void ReadRunnerData(TStream& stream, TCompilerTables& tables, TProgramImage& image);

// ---- the compiled-script stream
// The stream's head: the marker and the script text (the runner data follows).
void WriteCompiledScriptHead(TStream& stream, const AnsiString& text);
AnsiString ReadCompiledScriptHead(TStream& stream);  // "Invalid stream format" for a wrong marker
void WriteCompiledScript(TStream& stream, const AnsiString& text, const TCompilerTables& tables,
                         const TProgramImage& image);
void ReadCompiledScript(TStream& stream, AnsiString& text, TCompilerTables& tables, TProgramImage& image);

// ---- listing: one line per item, "index  name  op1, op2  ; line:char";
// inline data items are shown as data words.
AnsiString ListProgram(const TProgramImage& image);
