// One component of the binary form, read and dropped.
#pragma once

#include "ClassesFiler.h"

namespace terrova {
// Prefix, class, name, properties and children of one component; nesting deeper
// than maxDepth levels below depth raises EReadError.
void SkipComponent(TReader& reader, int maxDepth, int depth = 0);
}  // namespace terrova
