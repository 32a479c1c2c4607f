/*
 * Supplies the bodies of the two graphics exceptions and the rounding Double to 16.16 conversion.
 */
#include "GraphicsTypes.h"

#include "TypInfo.h"

TR_CLASS_IMPL(EInvalidGraphic) {}
TR_CLASS_IMPL(EInvalidGraphicOperation) {}

TFixed Fixed(Double v) { return Integer(Round(v * 65536.0)); }
