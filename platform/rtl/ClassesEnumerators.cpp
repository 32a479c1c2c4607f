/*
 * Supplies the TR_CLASS_IMPL definitions for the three container enumerators.
 */
#include "ClassesEnumerators.h"

#include "TypInfo.h"

TR_CLASS_IMPL(TListEnumerator) {}
TR_CLASS_IMPL(TCollectionEnumerator) {}
TR_CLASS_IMPL(TComponentEnumerator) {}
