// The project's component store (the world managers: data-access components,
// timers ...). It travels as the binary property "xVcls" and is read in two
// stages: the first creates every component, the second reads them again so
// that references between them find their targets.
#pragma once

#include "ClassesComponents.h"
#include "ClassesFiler.h"

class TVclsLibraryStore : public TComponent {
  TR_CLASS(TVclsLibraryStore, TComponent)
  explicit TVclsLibraryStore(TComponent* AOwner) : TComponent(AOwner) {}
  ~TVclsLibraryStore() override;

  Integer LoadStage() const { return fLoadStage; }  // 1 between the two stages
  // Destroys the stored components; the next read is a first stage again.
  void Clear();
  // Gives the component a free name and takes it over from its owner.
  void VclAdd(TComponent* component);
  void VclDelete(TComponent* component);  // removes and frees a stored component
  TComponent* VclFind(const AnsiString& name) const { return FindComponent(name); }
  // A name free in the store, its owner and its owner's owner: the
  // component's own, or its class name without the "T", numbered from 1.
  void VclSetName(TComponent* component);
  // The reader's hook in the second stage: the part after the last "." looked
  // up in the store, then its owner, then among the program's global components.
  void FindComponentInstance(TReader* reader, const AnsiString& name, TComponent*& instance);

  void DefineProperties(TFiler* filer) override;

 private:
  void ReadVcls(TStream* s);
  void WriteVcls(TStream* s);
  TComponent* Lookup(const AnsiString& name);
  Integer fLoadStage = 0;
};

void InitSTVclsLibraryStore();
