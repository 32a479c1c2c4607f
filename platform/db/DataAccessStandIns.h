// Stand-ins for the data-access components a project's component store may
// hold (database, ADO, remote, Oracle and Zeos classes, and the GIS kernel's
// layer data set). They have no function yet: they keep what a stream says
// of them and write it back. References to other components are resolved
// by name (their owner's lookup) and written as the platform writes them;
// every other property is kept as the bytes of its value, under its name.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ClassesComponents.h"
#include "ClassesFiler.h"

class TDataAccessStandIn : public TComponent {
  TR_CLASS(TDataAccessStandIn, TComponent)
  explicit TDataAccessStandIn(TComponent* AOwner) : TComponent(AOwner) {}
  ~TDataAccessStandIn() override;

  // The reference properties of this class ("DataSet", "Connection" ...).
  std::vector<AnsiString> ReferenceNames();
  TComponent* Reference(const AnsiString& prop);
  void SetReference(const AnsiString& prop, TComponent* component);
  AnsiString ReferenceTarget(const AnsiString& prop);  // the name read or set, "" for none
  // Looks the names read up; a name not found stays to be written back.
  void ResolveReferences(const std::function<TComponent*(const AnsiString& name)>& find);

  // A property kept as read: its name (a dotted path for nested values) and
  // the bytes of its value in the component-stream encoding.
  struct TKept {
    AnsiString Name;
    std::string Value;
    void Write(TWriter* writer) { writer->Write(Value.data(), Integer(Value.size())); }
  };
  const std::vector<std::unique_ptr<TKept>>& Kept() const { return fKept; }
  void SetKept(std::vector<std::unique_ptr<TKept>> kept) { fKept = std::move(kept); }
  // The child components read with it (persistent fields ...), as the bytes
  // of their component streams, written back after its own children.
  const std::string& KeptChildren() const { return fKeptChildren; }
  void SetKeptChildren(std::string bytes) { fKeptChildren = std::move(bytes); }

  void DefineProperties(TFiler* filer) override;
  void Notification(TComponent* AComponent, TOperation Operation) override;

 private:
  struct TRef {
    TDataAccessStandIn* Owner = nullptr;
    AnsiString Prop;
    AnsiString Target;
    TComponent* Component = nullptr;
    void Read(TReader* reader);
    void Write(TWriter* writer);
  };
  TRef* FindRef(const AnsiString& prop);
  std::vector<std::unique_ptr<TRef>>& Refs();  // built on first use, for the final class
  void Link(TRef& ref, TComponent* component);
  std::vector<std::unique_ptr<TRef>> fRefs;
  bool fRefsBuilt = false;
  std::vector<std::unique_ptr<TKept>> fKept;
  std::string fKeptChildren;
};

#define TR_STAND_IN(T)                            \
  class T : public TDataAccessStandIn {           \
    TR_CLASS(T, TDataAccessStandIn)               \
    using TDataAccessStandIn::TDataAccessStandIn; \
  };

// The stand-in classes by family, X(name) each.
// clang-format off
#define TR_DATA_ACCESS_STAND_INS(X)                                                             \
  /* BDE */                                                                                     \
  X(TTable) X(TQuery) X(TDatabase) X(TStoredProc) X(TSession) X(TBatchMove) X(TNestedTable)     \
  X(TUpdateSQL)                                                                                 \
  /* data access */                                                                             \
  X(TDataSource) X(TClientDataSet) X(TDataSetProvider)                                          \
  /* remote connections */                                                                      \
  X(TLocalConnection) X(TDCOMConnection) X(TSocketConnection) X(TWebConnection)                 \
  X(TConnectionBroker) X(TSharedConnection) X(TSimpleObjectBroker) X(TSimpleDataSet)            \
  /* ADO */                                                                                     \
  X(TADODataSet) X(TADOTable) X(TADOQuery) X(TADOConnection) X(TADOCommand) X(TADOStoredProc)   \
  X(TRDSConnection)                                                                             \
  /* Direct Oracle Access */                                                                    \
  X(TOracleSession) X(TOracleSessionPool) X(TOracleLogon) X(TOracleQuery) X(TOraclePackage)     \
  X(TOracleDataSet) X(TOracleEvent) X(TOracleQueue) X(TOracleScript) X(TOracleDirectPathLoader) \
  X(TOracleProvider)                                                                            \
  /* ZeosLib */                                                                                 \
  X(TZConnection) X(TZReadOnlyQuery) X(TZQuery) X(TZTable) X(TZUpdateSQL) X(TZStoredProc)       \
  X(TZSQLMetadata) X(TZSQLProcessor) X(TZSQLMonitor) X(TZSequence)                              \
  /* the GIS kernel's data set over a layer */                                                  \
  X(TEarthLayerDS)
// clang-format on

// In a namespace of their own, so that a real class of the same name (the
// database layer's TDataSource, the kernel's TEarthLayerDS) links beside them;
// they are known by their plain names here.
namespace terrova::standin {
TR_DATA_ACCESS_STAND_INS(TR_STAND_IN)
}  // namespace terrova::standin
#undef TR_STAND_IN
#define TR_STAND_IN_NAME(T) using terrova::standin::T;
TR_DATA_ACCESS_STAND_INS(TR_STAND_IN_NAME)
#undef TR_STAND_IN_NAME

// The stand-in classes in their order of registration.
const std::vector<TClass>& DataAccessStandInClasses();

namespace terrova {
// Reads one root component as TReader::ReadRootComponent does; for a
// stand-in read from memory it keeps the properties the stand-in does not
// know and its child components as bytes.
TComponent* ReadRootComponentKeeping(TReader& reader, TComponent* root);
// Writes one root component as TWriter::WriteRootComponent does, a stand-in
// with the child components it keeps.
void WriteRootComponentKeeping(TWriter& writer, TComponent* root);
// One component of the binary form (prefix, class, name, properties and
// children) read and dropped; nesting as deep as the filer reads it.
void SkipComponent(TReader& reader, int depth = 0);
}  // namespace terrova
