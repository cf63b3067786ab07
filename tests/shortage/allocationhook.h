// The allocation hook of the shortage tests: common/allocationhook.h, defined for this program by
// allocationhook.cpp.
#pragma once

#include "common/allocationhook.h"
