// The expression evaluator of watches and of the runner's Evaluate: reads one
// Pascal expression straight from the tokens and computes it with Variants,
// reading the variables of the loaded program, calling its functions and
// asking host objects through their dispatch interfaces.
#pragma once

#include <vector>

#include "QuillParser.h"
#include "Variants.h"

class TDelphiRunner;

class TExprParser : public TCustomZJParser {
  TR_CLASS(TExprParser, TCustomZJParser)
  explicit TExprParser(TObject* owner = nullptr);
  ~TExprParser() override;

  TDelphiRunner* Runner = nullptr;  // whose compiler tables and program are read

  // Sets the text to read (kept by the parser) and reads from its start.
  void SetExpression(const AnsiString& text);
  // Parses one expression from the current source and gives its value
  // (what follows the expression is not read).
  void Evaluate(Variant& result);

 private:
  struct TLookToken {
    Integer Kind = ttNone;
    AnsiString Text;
    Integer WordId = 0;
  };
  void Peek();  // fills the look-ahead from the current position
  void Take();  // consumes the next token
  static bool IsSym(const TLookToken& t, char ch) { return t.Kind == ttSymbol && t.Text.size() == 1 && t.Text[0] == ch; }
  bool PeekSymbol(char ch) const { return IsSym(fNext, ch); }
  bool PeekAfterSymbol(char ch) const { return IsSym(fAfter, ch); }
  bool PeekWord(Integer id) const { return fNext.Kind == ttReservedWord && fNext.WordId == id; }
  void Expect(char ch);  // "%s expected"

  Variant Comparison();
  Variant SimpleExpression();
  Variant Term();
  Variant Factor();
  Variant Identifier(const AnsiString& name);
  bool ScriptSymbol(const AnsiString& name, Variant& result);
  bool NamedItem(const AnsiString& name, std::vector<Variant>& args, Variant& result);
  Variant Member(const Variant& object);
  // The optional argument list, last argument first.
  void Arguments(std::vector<Variant>& args);

  AnsiString fText;
  Integer fDepth = 0;  // nesting of parenthesised parts and argument lists
  TLookToken fNext, fAfter;
};
