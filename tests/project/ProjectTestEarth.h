// An Earth without a window for the project's tests and benchmark.
#pragma once

#include "GIS_WindowlessEarth.h"

using TProjectTestEarth = TWindowlessEarth;
