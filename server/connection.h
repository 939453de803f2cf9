#pragma once
// One accepted connection: one request read, one answer sent, then the socket is closed.
#include "common/unique_socket.h"

#include "server/served_content.h"

// Runs on the connection's own thread; content is that thread's own copy.
void serveConnection(UniqueSocket client, ServedContent content);
