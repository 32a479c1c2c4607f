// A list of listener callbacks, told of changes with a sender and two integers.
#pragma once

#include <vector>

#include "System.h"

using TNotifierCallback = terrova::Delegate<void(TObject* Sender, Integer A, Integer B)>;

class TNotifierList : public TObject {
  TR_CLASS(TNotifierList, TObject)
  struct Item {
    TNotifierCallback Callback;
    TObject* Component = nullptr;  // the listener, used for removal
  };

  void Add(TNotifierCallback callback, TObject* component);
  // Calls every callback from the last to the first; a callback may remove
  // listeners while the list is being told.
  void Notify(TObject* sender, Integer a, Integer b);
  void RemoveListener(TObject* component);
  Integer Count() const { return Integer(fItems.size()); }
  const Item& Items(Integer i) const { return fItems[size_t(i)]; }

 private:
  std::vector<Item> fItems;
};
