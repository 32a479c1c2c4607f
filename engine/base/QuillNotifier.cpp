/*
 * Keeps listener callbacks in order of registration and tells them newest first, in a loop that
 * tolerates listeners leaving during a call.
 */
#include "QuillNotifier.h"

#include <algorithm>

#include "TypInfo.h"

TR_CLASS_IMPL(TNotifierList) {}

void TNotifierList::Add(TNotifierCallback callback, TObject* component) { fItems.push_back({callback, component}); }

void TNotifierList::Notify(TObject* sender, Integer a, Integer b) {
  for (size_t i = fItems.size(); i-- > 0;) {
    if (i >= fItems.size()) {
      if (fItems.empty()) break;
      i = fItems.size() - 1;
    }
    // Called through a copy, since the callback may remove its own entry from fItems.
    TNotifierCallback cb = fItems[i].Callback;
    if (cb) cb(sender, a, b);
  }
}

void TNotifierList::RemoveListener(TObject* component) {
  std::erase_if(fItems, [component](const Item& it) { return it.Component == component; });
}
