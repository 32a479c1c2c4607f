/*
 * Holds two full-screen flags, streams them, and copies them into another object by property name.
 */
#include "SQJFullScreenStore.h"

#include "ClassesFiler.h"

TR_CLASS_IMPL(TQJFullScreenStore) {
  c.prop("HideTaskBar", &T::HideTaskBar, &T::SetHideTaskBar).Default(false);
  c.prop("StayOnTop", &T::StayOnTop, &T::SetStayOnTop).Default(true);
}

void TQJFullScreenStore::Clear() {
  fHideTaskBar = false;
  fStayOnTop = true;
}

void TQJFullScreenStore::SaveToStream(TStream* stream) {
  if (!stream) return;
  TWriter writer(stream, 4096);
  // 1001 takes a type byte and two value bytes, each Boolean one byte: five in all.
  writer.WriteInteger(1001);
  writer.WriteBoolean(fHideTaskBar);
  writer.WriteBoolean(fStayOnTop);
}

void TQJFullScreenStore::LoadFromStream(TStream* stream) {
  if (!stream) return;
  TReader reader(stream, 4096);
  reader.ReadInteger();
  bool hide = reader.ReadBoolean();
  bool top = reader.ReadBoolean();
  // Assigned only after both reads, so a read that raises leaves the old settings whole.
  fHideTaskBar = hide;
  fStayOnTop = top;
}

void TQJFullScreenStore::ApplyTo(TPersistent* maker) {
  if (!maker) return;
  auto set = [maker](const char* name, bool value) {
    // A property the maker lacks is skipped.
    if (PPropInfo p = GetPropInfo(maker, name)) SetOrdProp(maker, p, value);
  };
  set("HideTaskBar", fHideTaskBar);
  set("StayOnTop", fStayOnTop);
}
