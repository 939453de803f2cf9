#pragma once
// One accepted connection: one request read, one answer sent, then the socket is closed.
#include "common/unique_socket.h"
#include "server/connection_slots.h"

#include "server/served_content.h"

// Runs on the connection's own thread; received is what the listener already read of the request
// (when it had to make the connection wait for a place), content is that thread's own copy of
// what is served, and ticket what the server knows of the connection (it may ask it to stop).
void serveConnection(UniqueSocket client, std::string received, ServedContent content,
                     ConnectionTicket& ticket);
