// The script compiler: Pascal-like source text to p-code, with its tables
// (identifiers, labels, constants) and the predeclared constants.
#pragma once

#include <memory>
#include <string_view>
#include <utility>
#include <vector>

#include "QuillProgram.h"
#include "System.h"
#include "Variants.h"

class TScriptRunner;
class TStream;

// Declared constants: name -> value, sorted, names ignoring ASCII case.
// Starts with "pi"; adding a name that is present keeps the first value.
class TDeclConstList {
 public:
  TDeclConstList();
  Integer Count() const { return Integer(fItems.size()); }
  const AnsiString& Name(Integer i) const { return fItems[size_t(i)].first; }
  const Variant& Value(Integer i) const { return fItems[size_t(i)].second; }
  Integer Find(std::string_view name) const;  // -1 when absent
  void Add(const AnsiString& name, const Variant& value);
  bool Contains(std::string_view name) const { return Find(name) >= 0; }
  void GetValue(std::string_view name, Variant& value) const;  // Unassigned when absent
  Variant GetValue(std::string_view name) const;

 private:
  std::vector<std::pair<AnsiString, Variant>> fItems;
};

// Statements, expressions and routines nest at most this deep; deeper
// nesting is a compile error (the compiler recurses on the C++ stack).
inline constexpr Integer kMaxCompilerNesting = 256;
inline constexpr const char* SNestingTooDeep = "Statements or expressions nested too deeply";

class THalCompiler : public TObject {
  TR_CLASS(THalCompiler, TObject)
 public:
  THalCompiler() : THalCompiler(nullptr, AnsiString(), nullptr) {}
  // A compiler over a source text; Compile writes the program image to output.
  THalCompiler(TScriptRunner* runner, const AnsiString& source, TStream* output);
  ~THalCompiler() override;

  // A compiler without source whose tables come from a compiler header.
  static std::unique_ptr<THalCompiler> CreateFromStream(TStream& s, TScriptRunner* runner);

  // Compiles the whole source, links, threads jumps, checks labels and writes
  // the program image. Errors go through CompileError (or the tokenizer's own
  // error routine) and leave nothing written.
  void Compile();
  void WriteHeader(TStream& s);

  TCompilerTables& Tables();
  TDeclConstList& DeclConsts();
  TScriptRunner* Runner() const;
  // The image Compile wrote (empty before).
  const TProgramImage& Image() const;
  Integer GlobalCount() const;
  Integer InitEntry() const;
  // Index of an identifier by full name (ignoring case), -1 when absent.
  Integer FindIdentifier(const AnsiString& fullName) const;

  struct TImpl;

 private:
  std::unique_ptr<TImpl> fImpl;
};
