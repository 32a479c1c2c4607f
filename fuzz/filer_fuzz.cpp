// Component streams from outside: the binary reader of whole components, the
// binary-to-text converter and the text parser.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "ClassesComponents.h"
#include "ClassesFiler.h"
#include "ClassesLists.h"
#include "ClassesStreams.h"
#include "TypInfo.h"

TR_ENUM(TFuzzKind, fkA, fkB)

namespace {
class TFuzzItem : public TCollectionItem {
  TR_CLASS(TFuzzItem, TCollectionItem)
  using TCollectionItem::TCollectionItem;
  AnsiString FText;
};
// Publishes one property of each sort the streams can carry: integer, float, string, enumeration,
// component link, string list and collection. FItems is built with TFuzzItem as its item class.
class TFuzzWidget : public TComponent {
  TR_CLASS(TFuzzWidget, TComponent)
  explicit TFuzzWidget(TComponent* owner) : TComponent(owner), FItems(TFuzzItem::StaticClass()) {}
  Integer FLeft = 0;
  Double FRatio = 0;
  AnsiString FCaption;
  TFuzzKind FKind = fkA;
  TComponent* FLink = nullptr;
  TStringList FLines;
  TCollection FItems;
  TStringList* GetLines() { return &FLines; }
  // The widget holds its list by value, so the setter assigns the contents and never keeps the
  // caller's pointer. SetItems does the same.
  void SetLines(TStringList* l) { FLines.Assign(l); }
  TCollection* GetItems() { return &FItems; }
  void SetItems(TCollection* c) { FItems.Assign(c); }
  void Notification(TComponent* c, TOperation op) override {
    TComponent::Notification(c, op);
    // FLink is not owned. It is cleared when its target is removed, or it would point at a
    // destroyed component.
    if (op == opRemove && c == FLink) FLink = nullptr;
  }
};
class TFuzzRoot : public TDataModule {
  TR_CLASS(TFuzzRoot, TDataModule)
  using TDataModule::TDataModule;
};
}  // namespace

TR_CLASS_IMPL(TFuzzItem) { c.prop("Text", &T::FText); }
TR_CLASS_IMPL(TFuzzWidget) {
  c.prop("Left", &T::FLeft);
  c.prop("Ratio", &T::FRatio);
  c.prop("Caption", &T::FCaption);
  c.prop("Kind", &T::FKind);
  c.prop("Link", &T::FLink);
  c.prop("Lines", &T::GetLines, &T::SetLines);
  c.prop("Items", &T::GetItems, &T::SetItems);
}
TR_CLASS_IMPL(TFuzzRoot) {}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The static initializer registers the classes once per process, before the first read, because
  // the reader finds a class by the name in the stream.
  static bool registered = [] {
    RegisterClasses({TFuzzItem::StaticClass(), TFuzzWidget::StaticClass(), TFuzzRoot::StaticClass()});
    return true;
  }();
  (void)registered;
  // The first byte is the selector, so there must be one. A single byte leaves an empty stream for
  // the chosen reader.
  if (size == 0) return 0;
  TStringStream in(AnsiString(reinterpret_cast<const char*>(data) + 1, size - 1));
  TStringStream out;
  try {
    switch (data[0] % 3) {
      case 0: ObjectBinaryToText(&in, &out); break;
      case 1: ObjectTextToBinary(&in, &out); break;
      case 2: {
        // A null owner leaves the root to the unique_ptr, which deletes it when the case ends.
        std::unique_ptr<TComponent> root(ReadComponent(&in, nullptr));
        break;
      }
    }
  } catch (const Exception&) {
  }
  return 0;
}
