#pragma once
// One instance per Windows logon: a second start brings the first one's window forward.

#include "product_identity.h"

// The mutex that marks a running instance; the installer waits until it is gone.
inline constexpr const wchar_t* kSingleInstanceMutexName = L"" LUMIREK_SINGLE_INSTANCE_MUTEX_UTF8;

// Restores the first instance's window if it is minimised and brings it to the foreground.
// Finds it by its exact caption, whatever its class. Without one, a first instance that serves
// the application to a browser opens it there again; otherwise nothing happens.
void raiseFirstInstanceWindow();
