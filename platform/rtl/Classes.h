// Classes: the whole unit. Include the part you need where you can
// (ClassesCore.h, ClassesLists.h, ClassesStreams.h, ClassesComponents.h ...).
#pragma once

#include "ClassesActions.h"
#include "ClassesBits.h"
#include "ClassesComponents.h"
#include "ClassesCore.h"
#include "ClassesEnumerators.h"
#include "ClassesFiler.h"
#include "ClassesFormats.h"
#include "ClassesInterfaced.h"
#include "ClassesLists.h"
#include "ClassesParser.h"
#include "ClassesRecords.h"
#include "ClassesStreams.h"
#include "ClassesThreadList.h"
#include "ClassesThreads.h"
