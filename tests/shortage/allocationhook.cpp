// The one definition of the allocation hook in this program (see common/allocationhook.h).
#include "common/allocationinterposer.h"
