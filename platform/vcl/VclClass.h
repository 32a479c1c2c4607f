// Declaring the control layer's classes.
#pragma once

#include "ClassesComponents.h"

// The class that publishes what its custom parent declares: it adds nothing but
// the owner constructor; its TR_CLASS_IMPL lists the published properties.
#define TR_PUBLISHED_CLASS(T, P)                  \
  class T : public P {                            \
    TR_CLASS(T, P)                                \
    explicit T(TComponent* AOwner) : P(AOwner) {} \
  }

// A property kept in its field: Name() reads fName, SetName(v) writes it.
#define TR_FIELD_PROPERTY(Type, Name)   \
  Type Name() const { return f##Name; } \
  void Set##Name(Type v) { f##Name = v; }

// A property kept in its field whose setter stores the value and then runs
// Then (statements of the class, which may use v):
// TR_FIELD_PROPERTY_THEN(bool, Stretch, Invalidate())
#define TR_FIELD_PROPERTY_THEN(Type, Name, Then) \
  Type Name() const { return f##Name; }          \
  void Set##Name(Type v) {                       \
    f##Name = v;                                 \
    Then;                                        \
  }

// A property read from its field and written by the class's own SetName
// (declared here, defined with the class): TR_SETTER_PROPERTY(bool, Flat);
#define TR_SETTER_PROPERTY(Type, Name)  \
  Type Name() const { return f##Name; } \
  void Set##Name(Type v)
