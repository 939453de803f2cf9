#pragma once
// One accepted connection: one request read, one answer sent, then the socket is closed.
#include "common/unique_socket.h"
#include "server/connection_slots.h"

#include "server/answer_cache.h"
#include "server/served_content.h"

#include <windows.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

// What every connection of one server answers from; not changed while the server runs.
struct ServerSite {
  ServedContent content;
  std::uint16_t port = 0;  // the one the server listens on, part of the only Host it answers
  // Answers kept for the folder's small files; shared by the server's threads, which keep and
  // find answers in it (it locks itself). Unset: every file is read for each request.
  std::shared_ptr<AnswerCache> answers;
};

// The whole answer to a whole request when it is ready without reading a file or running
// anything of the program's: a refusal, or a kept answer for a file as it is now. Nothing for
// every other request (a file to read, an upload, a page built for the request).
std::shared_ptr<const std::string> readyAnswer(const ServerSite& site, std::string_view request);

// Runs on a worker thread; client is non-blocking, received is what the listener already read of
// the request (when it had to make the connection wait for a place), ticket what the server knows
// of the connection (it may ask it to stop), and socketEvent the worker's own manual-reset event
// for waiting on the socket.
void serveConnection(UniqueSocket client, std::string received, const ServerSite& site,
                     ConnectionTicket& ticket, HANDLE socketEvent);

// Runs on a worker thread for a connection whose answer the listener began to send: sends the
// rest of it, then closes as serveConnection does after an answer.
void finishAnsweredConnection(UniqueSocket client, std::string_view unsent, ConnectionTicket& ticket,
                              HANDLE socketEvent);
