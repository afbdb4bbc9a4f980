#pragma once

// <windows.h> as every Windows file of this folder includes it (included by *_windows.cpp only).

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
