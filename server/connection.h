#pragma once
// One accepted connection: one request read, one answer sent, then the socket is closed.
#include "common/unique_socket.h"
#include "server/connection_slots.h"

#include "server/served_content.h"

#include <windows.h>

#include <cstdint>
#include <string>

// What every connection of one server answers from; not changed while the server runs.
struct ServerSite {
  ServedContent content;
  std::uint16_t port = 0;  // the one the server listens on, part of the only Host it answers
};

// Runs on a worker thread; client is non-blocking, received is what the listener already read of
// the request (when it had to make the connection wait for a place), ticket what the server knows
// of the connection (it may ask it to stop), and socketEvent the worker's own manual-reset event
// for waiting on the socket.
void serveConnection(UniqueSocket client, std::string received, const ServerSite& site,
                     ConnectionTicket& ticket, HANDLE socketEvent);
