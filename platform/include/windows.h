// Umbrella header of the platform stand-in.
#pragma once
#include "wintypes.h"
#include "winerror.h"
#include "winbase.h"
#include "winreg.h"
#include "winspool.h"
#include "plat.h"
