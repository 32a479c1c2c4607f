// Classes: the whole unit. Include the part you need where you can
// (ClassesCore.h, ClassesLists.h, ClassesStreams.h, ClassesComponents.h ...).
#pragma once

#include "ClassesComponents.h"
#include "ClassesCore.h"
#include "ClassesFiler.h"
#include "ClassesLists.h"
#include "ClassesStreams.h"
#include "ClassesThreads.h"
