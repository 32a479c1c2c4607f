// Code designers: read and edit the source text of one script unit held in a
// string list, through the script tokenizer (every search tokenizes the
// current lines again): event-handler methods, the field declarations of a
// form class, uses clauses, the unit name and new unit skeletons.
#pragma once

#include <memory>

#include "ClassesComponents.h"
#include "ClassesLists.h"
#include "QuillParser.h"
#include "TypInfo.h"

// A source position: Y the 0-based line, X a 1-based column unless said otherwise.
struct TSourcePos {
  Integer X = 0;
  Integer Y = 0;
  friend bool operator==(const TSourcePos&, const TSourcePos&) = default;
};

using TShowSourceEvent = terrova::Delegate<void(TObject* Sender, Integer x, Integer y)>;
using TGetMethodCodeProc =
    terrova::Delegate<void(TObject* Sender, const AnsiString& MethodName, TStrings* MethodCode)>;

// GetMethodState answers.
enum : Byte { msEmptyBody = 0, msNoMethod = 1, msHasCode = 2 };

class TCodeDesigner : public TComponent {
  TR_CLASS(TCodeDesigner, TComponent)
  explicit TCodeDesigner(TComponent* AOwner) : TComponent(AOwner) {}

  TComponent* ModuleOwner = nullptr;  // the designed form or module; not owned
  TShowSourceEvent OnShowSource;

  virtual void SetStrings(TStrings* lines) = 0;
  virtual TStrings* GetStrings() = 0;
  virtual void ShowSource(Integer x, Integer y);
  virtual TClass GetParserClass() { return nullptr; }
  // typeData: the type data of the event's method type.
  virtual void CreateMethod(const AnsiString& name, const TTypeData* typeData) = 0;
  virtual void ShowMethod(const AnsiString& name) = 0;
  virtual void RenameMethod(const AnsiString& oldName, const AnsiString& newName) = 0;
  virtual void DeleteMethod(const AnsiString& name) = 0;
  virtual void DeleteEmptyMethods() = 0;
  virtual void GetMethods(const TTypeData* typeData, TStrings* list) = 0;
  virtual bool MethodExists(const AnsiString& name) = 0;
  virtual void AddComponent(TComponent* component, const AnsiString& name) = 0;
  virtual void RemoveComponent(TComponent* component) = 0;
  virtual void RenameComponent(TComponent* component, const AnsiString& newName) = 0;
  virtual bool IsValidIdent(const AnsiString& ident) = 0;
  virtual Byte GetMethodState(const AnsiString& name) = 0;
  virtual void GetUsesList(TStrings* list, bool inInterface) = 0;
  virtual void AddUses(TStrings* units, bool inInterface) = 0;
  virtual bool IsUnitDesigner() { return false; }
  virtual void RenameUnit(const AnsiString&, const AnsiString&) {}
  virtual void CreateUnitSource(const AnsiString& unitName, bool standardTemplate) = 0;
  virtual AnsiString VarTypeName(Integer varType) = 0;
  virtual AnsiString GetDelimiters();
};

// The language-neutral operations over a string list.
class TStringsCodeDesigner : public TCodeDesigner {
  TR_CLASS(TStringsCodeDesigner, TCodeDesigner)
  explicit TStringsCodeDesigner(TComponent* AOwner);
  ~TStringsCodeDesigner() override;

  void SetStrings(TStrings* lines) override { fLines = lines; }
  TStrings* GetStrings() override { return fLines; }
  void CreateMethod(const AnsiString& name, const TTypeData* typeData) override;
  void ShowMethod(const AnsiString& name) override;
  void RenameMethod(const AnsiString& oldName, const AnsiString& newName) override;
  void DeleteMethod(const AnsiString& name) override;
  void DeleteEmptyMethods() override;
  void GetMethods(const TTypeData* typeData, TStrings* list) override;
  bool MethodExists(const AnsiString& name) override;
  void AddComponent(TComponent*, const AnsiString&) override {}
  void RemoveComponent(TComponent*) override {}
  void RenameComponent(TComponent*, const AnsiString&) override {}
  bool IsValidIdent(const AnsiString& ident) override;
  Byte GetMethodState(const AnsiString& name) override;
  void GetUsesList(TStrings* list, bool inInterface) override;
  void AddUses(TStrings* units, bool inInterface) override;
  void CreateUnitSource(const AnsiString&, bool) override {}
  AnsiString VarTypeName(Integer) override;  // abstract here
  void Notification(TComponent* AComponent, TOperation Operation) override;

  // The text CreateUnitSource puts in place (CR LF line breaks); empty here.
  virtual AnsiString UnitSourceText(const AnsiString& /*unitName*/, bool /*standardTemplate*/) { return AnsiString(); }

  // From a header keyword or its name: the position (0-based column) just
  // after the body's final token; false when the body has no end. Deleting
  // counts every block opener (begin, case, try, asm, record, class) for the
  // nesting, so an inner end never ends the body; the other searches count
  // only begin.
  virtual bool FindBodyEnd(TSourcePos& pos, bool* empty = nullptr, bool allOpeners = false);
  virtual bool FindMethodName(const AnsiString& name, TSourcePos& pos);
  virtual bool FindMethodHeader(const AnsiString& name, TSourcePos& pos);
  virtual void ReadMethodName(AnsiString& name);
  virtual bool IsMethodKeyword();                                  // abstract here
  virtual bool IsCompatibleMethod(const TTypeData* typeData);       // abstract here
  virtual void GetBodyPos(const TSourcePos& headerPos, TSourcePos& pos);  // abstract here
  virtual void GetCommentPrefix(AnsiString& prefix);               // abstract here
  virtual void GetMethodCode(const AnsiString& name, const TTypeData* typeData, TStrings* lines);
  virtual bool IsBlockBegin();                                     // abstract here
  virtual Integer IsBlockEnd();                                    // abstract here; 2 stops a scan
  virtual bool DeleteFirstEmptyMethod();
  virtual void GetUsesPrefix(AnsiString& prefix);
  virtual bool SameName(const AnsiString& a, const AnsiString& b);

  // The object whose published string-list property PropName is designed.
  TPersistent* Link() const { return fLink; }
  void SetLink(TPersistent* value);
  const AnsiString& PropName() const { return fPropName; }
  void SetPropName(const AnsiString& value);
  TGetMethodCodeProc OnGetMethodCode;
  AnsiString Version;  // carried only

  // The tokenizer of GetParserClass, made on first use; nil when there is none.
  TStringsParser* SyntaxParser();

 protected:
  // The tokenizer at the start of the current lines.
  void ResetParser();
  TSourcePos TokenPos() const;  // (token column + 1, line)
  // To the next header keyword; its name read without moving. False at the end.
  bool NextHeader(AnsiString& name);
  bool FindHeaderFromHere(const AnsiString& name, TSourcePos& pos);
  bool IsBodyEmpty();
  // Removes the method whose header keyword is the current token.
  virtual bool DeleteMethodHere();
  void LinkChanged();
  bool IsOpener(bool allOpeners);
  // Puts the tokenizer at the start of a line; false when it has no token.
  bool FirstTokenOfLine(Integer line);

  TStrings* fLines = nullptr;
  std::unique_ptr<TStringsParser> fParser;

 private:
  TPersistent* fLink = nullptr;
  AnsiString fPropName;
};

// Pascal units: unit name, uses clauses, the unit template.
class TUnitCodeDesigner : public TStringsCodeDesigner {
  TR_CLASS(TUnitCodeDesigner, TStringsCodeDesigner)
  explicit TUnitCodeDesigner(TComponent* AOwner) : TStringsCodeDesigner(AOwner) {}

  TClass GetParserClass() override { return TDelphiParser::StaticClass(); }
  void GetUsesList(TStrings* list, bool inInterface) override;
  void AddUses(TStrings* units, bool inInterface) override;
  bool IsUnitDesigner() override { return true; }
  void RenameUnit(const AnsiString& oldName, const AnsiString& newName) override;
  void CreateUnitSource(const AnsiString& unitName, bool standardTemplate) override;
  AnsiString UnitSourceText(const AnsiString& unitName, bool standardTemplate) override;
  AnsiString VarTypeName(Integer varType) override;

  // The position of the section's "uses" (line, 1-based column).
  bool FindUsesClause(bool inInterface, TSourcePos& pos);

 protected:
  // Position of a reserved word from the start; (0, 0) when absent.
  TSourcePos FindResWord(Integer id);
  void ReadUsesFrom(TStrings* list, TSourcePos* semicolon);
};

// Form units: handlers are methods of the form class, qualified by its name
// in the implementation; the class declaration lists the form's components.
class TDelphiCodeDesigner : public TUnitCodeDesigner {
  TR_CLASS(TDelphiCodeDesigner, TUnitCodeDesigner)
  explicit TDelphiCodeDesigner(TComponent* AOwner) : TUnitCodeDesigner(AOwner) {}

  void CreateMethod(const AnsiString& name, const TTypeData* typeData) override;
  void RenameMethod(const AnsiString& oldName, const AnsiString& newName) override;
  void AddComponent(TComponent* component, const AnsiString& name) override;
  void RemoveComponent(TComponent* component) override;
  void RenameComponent(TComponent* component, const AnsiString& newName) override;
  AnsiString UnitSourceText(const AnsiString& unitName, bool standardTemplate) override;

  bool FindBodyEnd(TSourcePos& pos, bool* empty = nullptr, bool allOpeners = false) override;
  bool FindMethodName(const AnsiString& name, TSourcePos& pos) override;
  bool FindMethodHeader(const AnsiString& name, TSourcePos& pos) override;
  void ReadMethodName(AnsiString& name) override;
  bool IsMethodKeyword() override;
  bool IsCompatibleMethod(const TTypeData* typeData) override;
  void GetBodyPos(const TSourcePos& headerPos, TSourcePos& pos) override;
  void GetMethodCode(const AnsiString& name, const TTypeData* typeData, TStrings* lines) override;
  bool IsBlockBegin() override;
  Integer IsBlockEnd() override;
  bool DeleteFirstEmptyMethod() override;

  // "T" + the owner's name; empty without an owner.
  AnsiString FormClassName() const;
  // The header text of a method from its type data (types only: "#" for names).
  AnsiString BuildMethodHeader(const AnsiString& name, const TTypeData* typeData, bool withClassPrefix,
                               bool typesOnly) const;
  bool FindFormClass(TSourcePos& pos);
  bool FindClassBodyStart(TSourcePos& pos);
  // The declaration of the method in the form class (the last one that matches).
  bool FindMethodDecl(const AnsiString& name, TSourcePos& pos);
  // The source of a new form unit of the owner (without the standard template).
  AnsiString GenerateFormUnit(const AnsiString& unitName);
  void RenameModule(const AnsiString& newName);

 protected:
  bool DeleteMethodHere() override;

 private:
  Integer FindUnitEndLine();  // the line of "end." (the line count when none)
  // The first line of the class body (from its start) that matches; -1 when none.
  Integer FindClassLine(bool (*match)(const AnsiString& upperTrimmed));
  Integer FindFieldLine(TComponent* component);
  AnsiString FieldLine(TComponent* component, const AnsiString& name) const;
  void DeleteDeclarationOf(const AnsiString& name);
  void TidyBeforeUnitEnd();
};

void InitQuillCodeDesigners();
void DoneQuillCodeDesigners();
