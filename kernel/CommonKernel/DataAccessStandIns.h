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
};

#define TR_STAND_IN(T)                          \
  class T : public TDataAccessStandIn {         \
    TR_CLASS(T, TDataAccessStandIn)             \
    using TDataAccessStandIn::TDataAccessStandIn; \
  };

// BDE
TR_STAND_IN(TTable) TR_STAND_IN(TQuery) TR_STAND_IN(TDatabase) TR_STAND_IN(TStoredProc) TR_STAND_IN(TSession)
TR_STAND_IN(TBatchMove) TR_STAND_IN(TNestedTable) TR_STAND_IN(TUpdateSQL)
// data access
TR_STAND_IN(TDataSource) TR_STAND_IN(TClientDataSet) TR_STAND_IN(TDataSetProvider)
// remote connections
TR_STAND_IN(TLocalConnection) TR_STAND_IN(TDCOMConnection) TR_STAND_IN(TSocketConnection)
TR_STAND_IN(TWebConnection) TR_STAND_IN(TConnectionBroker) TR_STAND_IN(TSharedConnection)
TR_STAND_IN(TSimpleObjectBroker) TR_STAND_IN(TSimpleDataSet)
// ADO
TR_STAND_IN(TADODataSet) TR_STAND_IN(TADOTable) TR_STAND_IN(TADOQuery) TR_STAND_IN(TADOConnection)
TR_STAND_IN(TADOCommand) TR_STAND_IN(TADOStoredProc) TR_STAND_IN(TRDSConnection)
// Direct Oracle Access
TR_STAND_IN(TOracleSession) TR_STAND_IN(TOracleSessionPool) TR_STAND_IN(TOracleLogon) TR_STAND_IN(TOracleQuery)
TR_STAND_IN(TOraclePackage) TR_STAND_IN(TOracleDataSet) TR_STAND_IN(TOracleEvent) TR_STAND_IN(TOracleQueue)
TR_STAND_IN(TOracleScript) TR_STAND_IN(TOracleDirectPathLoader) TR_STAND_IN(TOracleProvider)
// ZeosLib
TR_STAND_IN(TZConnection) TR_STAND_IN(TZReadOnlyQuery) TR_STAND_IN(TZQuery) TR_STAND_IN(TZTable)
TR_STAND_IN(TZUpdateSQL) TR_STAND_IN(TZStoredProc) TR_STAND_IN(TZSQLMetadata) TR_STAND_IN(TZSQLProcessor)
TR_STAND_IN(TZSQLMonitor) TR_STAND_IN(TZSequence)
// the GIS kernel's data set over a layer
TR_STAND_IN(TEarthLayerDS)

#undef TR_STAND_IN

// The stand-in classes in their order of registration.
const std::vector<TClass>& DataAccessStandInClasses();

namespace terrova {
// Reads one root component as TReader::ReadRootComponent does; for a
// stand-in read from memory it keeps the properties the stand-in does not know.
TComponent* ReadRootComponentKeeping(TReader& reader, TComponent* root);
}  // namespace terrova
