#include "ClassesRecall.h"

#include <utility>

#include "TypInfo.h"

TR_CLASS_IMPL(TRecall) {}

TRecall::TRecall(TPersistent* Storage, TPersistent* Reference) : fStorage(Storage), fReference(Reference) { Store(); }

TRecall::~TRecall() {
  TPersistent* storage = std::exchange(fStorage, nullptr);
  if (fReference && storage) {
    try {
      fReference->Assign(storage);
    } catch (...) {
      // A destructor cannot raise: what did not assign stays as it was.
    }
  }
  delete storage;
}

void TRecall::Store() {
  if (fReference && fStorage) fStorage->Assign(fReference);
}
