#pragma once
// Owns one Winsock socket and closes it when it goes out of scope.
#include <winsock2.h>

#include "common/unique_handle.h"

using UniqueSocket = UniqueAny<SOCKET, closesocket, INVALID_SOCKET>;
