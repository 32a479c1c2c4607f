// Classes: the whole unit. Include the part you need where you can
// (ClassesCore.h, ClassesLists.h, ClassesStreams.h, ClassesComponents.h ...).
#pragma once

#include "ClassesCore.h"
#if __has_include("ClassesLists.h")
#include "ClassesLists.h"
#endif
#if __has_include("ClassesStreams.h")
#include "ClassesStreams.h"
#endif
#if __has_include("ClassesComponents.h")
#include "ClassesComponents.h"
#endif
#if __has_include("ClassesFiler.h")
#include "ClassesFiler.h"
#endif
#if __has_include("ClassesThreads.h")
#include "ClassesThreads.h"
#endif
