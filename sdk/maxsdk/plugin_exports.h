#pragma once

// The entry points a plug-in module exports (C linkage), as a host resolves them by name.

#include "sdk/maxsdk/class_desc.h"

extern "C" {
using LibDescriptionFn = const MCHAR* (*)();
using LibNumberClassesFn = int (*)();
using LibClassDescFn = ClassDesc* (*)(int index);
using LibVersionFn = ULONG (*)();
using LibInitializeFn = int (*)();
using LibShutdownFn = int (*)();
using CanAutoDeferFn = ULONG (*)();
}
