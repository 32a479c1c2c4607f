// DBCommon: the expression parser of data-set filters. A filter text such as
//   CITY = 'London*' and (BONUS > 1 or NAME is null)
// is parsed once against the data set's fields into a tree, which is then
// evaluated on each candidate record.
#pragma once

#include <memory>
#include <vector>

#include "DB.h"

TR_ENUM(TCANOperator, coNOTDEFINED, coISBLANK, coNOTBLANK, coEQ, coNE, coGT, coLT, coGE, coLE, coNOT, coAND, coOR,
        coTUPLE2, coFIELD2, coCONST2, coMINUS, coADD, coSUB, coMUL, coDIV, coMOD, coREM, coSUM, coCOUNT, coMIN, coMAX,
        coAVG, coCONT, coUDF2, coCONTINUE2, coLIKE, coIN, coLIST2, coUPPER, coLOWER, coFUNC2, coLISTELEM2, coASSIGN)
TR_ENUM(TExprNodeKind, enField, enConst, enOperator, enFunc)
TR_ENUM(TParserOption, poExtSyntax, poAggregate, poDefaultExpr, poUseOrigNames, poFieldNameGiven, poFieldDepend)
TR_SET(TParserOptions, TParserOption)

// The script engine has an expression parser of its own under the same name.
namespace terrova::db {

// One node of a parsed expression.
struct TExprNode {
  TExprNodeKind FKind = enConst;
  bool FPartial = false;  // a constant ending in '*': compares as a prefix
  TCANOperator FOperator = coNOTDEFINED;
  Variant FData;             // constant value; function name for enFunc
  TField* FField = nullptr;  // enField
  std::vector<std::unique_ptr<TExprNode>> FArgs;
  Integer FHeight = 1;  // of the subtree: bounded, so evaluation is
};

class TExprParser {
 public:
  // Parses Text against DataSet's fields; raises EDatabaseError with the
  // position of a syntax error or the name of an unknown field.
  TExprParser(TDataSet* DataSet, const AnsiString& Text, TFilterOptions FilterOptions,
              TParserOptions ParserOptions = {poExtSyntax}, const AnsiString& FieldName = "");
  ~TExprParser();
  void SetExprParams(const AnsiString& Text, TFilterOptions FilterOptions, TParserOptions ParserOptions,
                     const AnsiString& FieldName);

  // The value of the expression on the data set's current record.
  Variant Evaluate() const;
  // Whether the current record passes (Null counts as False).
  bool Accepts() const;
  const TExprNode* Root() const { return fRoot.get(); }

  static constexpr Integer kMaxDepth = 128;
  static constexpr size_t kMaxText = 64 * 1024;

 private:
  Variant Eval(const TExprNode& n) const;
  TDataSet* fDataSet;
  TFilterOptions fFilterOptions;
  TParserOptions fParserOptions;
  std::unique_ptr<TExprNode> fRoot;
};

}  // namespace terrova::db
