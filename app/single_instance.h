#pragma once
// One instance per Windows logon: a second start brings the first one's window forward.

#include "product_identity.h"

// The mutex that marks a running instance; the installer waits until it is gone.
inline constexpr const wchar_t* kSingleInstanceMutexName = L"" LUMIREK_SINGLE_INSTANCE_MUTEX_UTF8;

// Held by every copy of the program until its process is gone, past the single-instance mutex: a
// start that finds it while holding the single-instance mutex knows that the previous copy is
// still ending, and may still hold the program's port for a moment.
inline constexpr const wchar_t* kRunningCopyMarkerName = L"Local\\LumirekDesktopRunningCopy";

// Marks this process as a running copy for the rest of its life and tells whether an earlier copy
// still runs (one that is ending, as this one holds the single-instance mutex).
bool markRunningCopy();

// Restores the first instance's window if it is minimised and brings it to the foreground.
// Finds it by its exact caption, whatever its class. Without one, a first instance that serves
// the application to a browser opens it there again; otherwise nothing happens.
void raiseFirstInstanceWindow();
