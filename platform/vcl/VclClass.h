// Declaring the control layer's classes.
#pragma once

#include "ClassesComponents.h"

// The class that publishes what its custom parent declares: it adds nothing but
// the owner constructor; its TR_CLASS_IMPL lists the published properties.
#define TR_PUBLISHED_CLASS(T, P)                   \
  class T : public P {                             \
    TR_CLASS(T, P)                                 \
    explicit T(TComponent* AOwner) : P(AOwner) {}  \
  }
