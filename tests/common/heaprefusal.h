// The allocation hook (common/allocationhook.h) with its one definition (common/allocationinterposer.h), for
// a program whose shortage tests are in one file: only that file of the program includes this header.
#pragma once

#include "common/allocationhook.h"
#include "common/allocationinterposer.h"
