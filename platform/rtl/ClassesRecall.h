// Classes: a copy of a persistent object, put back when the copy goes.
#pragma once

#include "ClassesCore.h"

// Storage (owned, freed with the recall) takes a copy of Reference at once and
// at each Store; freeing the recall assigns the copy back to Reference unless
// Forget let go of it.
class TRecall : public TObject {
  TR_CLASS(TRecall, TObject)
  TRecall(TPersistent* Storage, TPersistent* Reference);
  ~TRecall() override;
  TRecall(const TRecall&) = delete;
  TRecall& operator=(const TRecall&) = delete;

  void Store();
  void Forget() { fReference = nullptr; }
  TPersistent* Reference() const { return fReference; }

 protected:
  TPersistent* fStorage;
  TPersistent* fReference;
};
