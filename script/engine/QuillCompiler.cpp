/*
 * Expands THalCompiler's class macro with an empty body and defines its destructor out of line.
 */
#include "QuillCompiler.h"

#include "TypInfo.h"

TR_CLASS_IMPL(THalCompiler) {}

THalCompiler::~THalCompiler() = default;
