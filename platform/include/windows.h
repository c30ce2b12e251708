// Umbrella header of the platform stand-in.
#pragma once
#include "wintypes.h"
#include "winerror.h"
#include "winbase.h"
#include "winreg.h"
#include "winspool.h"
#include "plat.h"
// Pieces that join as the stand-in grows.
#if __has_include("devmode.h")
#include "devmode.h"
#endif
#if __has_include("winspool_jobs.h")
#include "winspool_jobs.h"
#endif
#if __has_include("winsplp.h")
#include "winsplp.h"
#endif
#if __has_include("wingdi.h")
#include "wingdi.h"
#endif
#if __has_include("winddi.h")
#include "winddi.h"
#endif
#if __has_include("winuser.h")
#include "winuser.h"
#endif
