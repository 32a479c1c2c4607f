/*
 * Holds the out-of-line parts of TBinProg: its class macro and destructor.
 */
#include "QuillBinProg.h"

#include "TypInfo.h"

TR_CLASS_IMPL(TBinProg) {}

TBinProg::~TBinProg() = default;
