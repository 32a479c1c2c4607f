// A tiny assembler of program images for the loaded-program tests.
#pragma once

#include <memory>
#include <vector>

#include "ClassesStreams.h"
#include "QuillBinProg.h"

namespace binprog_test {

inline constexpr Integer G(Integer n) { return kGlobalSlotBase + n; }  // global n
inline constexpr Integer R(Integer k) { return kRefSlotBase + k; }     // by-reference parameter k

struct TAsm {
  TProgramImage Img = [] {
    TProgramImage i;
    i.GlobalCount = 8;
    return i;
  }();
  Integer Line = 0;  // the line given to the next items

  Integer Here() const { return Integer(Img.Items.size()); }
  Integer Emit(Integer op, Integer a = 0, Integer b = 0) {
    Img.Items.push_back({a, b, op, Line, 0});
    return Here() - 1;
  }
  // Data words after the last instruction, three per item.
  void Data(const std::vector<Integer>& words) {
    for (size_t i = 0; i < words.size(); i += 3) {
      TPCodeItem d{};
      d.Opcode = words[i];
      if (i + 1 < words.size()) d.Op1 = words[i + 1];
      if (i + 2 < words.size()) d.Op2 = words[i + 2];
      d.Line = Line;
      Img.Items.push_back(d);
    }
  }
  Integer Const(const Variant& v) {
    Img.Constants.push_back(v);
    return Integer(Img.Constants.size() - 1);
  }
  Integer Name(const AnsiString& n) {
    Img.Names.push_back(n);
    return Integer(Img.Names.size() - 1);
  }
  void Patch(Integer item, Integer op1) { Img.Items[size_t(item)].Op1 = op1; }
  void PatchB(Integer item, Integer op2) { Img.Items[size_t(item)].Op2 = op2; }
  // Late-bound call with arguments.
  Integer Call(Integer op, Integer result, const AnsiString& name, const std::vector<Integer>& args) {
    Integer at = Emit(op, result, Integer(args.size()));
    std::vector<Integer> words{Name(name)};
    words.insert(words.end(), args.begin(), args.end());
    Data(words);
    return at;
  }
  // Appends an initialization block (opEnter, body, opLeave) and makes it the entry.
  template <class F> void Init(F&& body) {
    Img.InitEntry = Emit(opEnter, 0, -1);
    body();
    Emit(opLeave);
  }
  void EndInit() {
    if (Img.InitEntry == 0) Init([] {});
  }

  AnsiString Bytes() {
    EndInit();
    TMemoryStream ms;
    WriteProgramImage(ms, Img);
    return AnsiString(ms.Bytes());
  }
  std::unique_ptr<TBinProg> Load(TDelphiRunner* runner = nullptr, const TIdentList* idents = nullptr) {
    TStringStream s(Bytes());
    try {
      return std::make_unique<TBinProg>(s, runner, idents);
    } catch (...) {
      if (getenv("ASM_DEBUG")) fprintf(stderr, "%s\n", ListProgram(Img).c_str());
      throw;
    }
  }
};

}  // namespace binprog_test
