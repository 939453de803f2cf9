#pragma once
// What one connection may cost the program, in time, memory and company.
#include <cstddef>
#include <cstdint>

// Connections served at once. A browser opens at most six to one server, and a few more ahead of
// time; anything far beyond that is a flood, and each connection served holds a worker thread.
inline constexpr std::size_t kMaxConnections = 128;
// Worker threads kept waiting while nothing is served, ready for a page's first requests (a
// browser opens six connections at once); those started beyond them under load end once they
// have waited this long for a connection.
inline constexpr std::size_t kWorkersKept = 8;
inline constexpr std::uint64_t kIdleWorkerKeptMs = 30000;
// Connections given a worker as soon as they arrive, before they have sent anything. Beyond
// these a connection gets a worker once its request has come whole (see WaitingRoom): a flood that
// sends nothing must not hold the workers.
inline constexpr std::size_t kConnectionsServedOnArrival = 16;

// Stack reserved for a server thread. Its work is a few calls with small frames and buffers on
// the heap, so the default of 1 MiB would be address space (and, under Wine, memory) for nothing.
inline constexpr std::size_t kServerThreadStackBytes = 256 * 1024;

// A request's bytes come at once from a browser; a connection that sends nothing for this long is
// held open by someone else (a browser's speculative connection is dropped by the browser itself
// after about ten seconds unused, and the browser retries a request whose unused connection the
// server closed).
inline constexpr std::uint64_t kRequestIdleMs = 5000;
// The whole header block, however it trickles in.
inline constexpr std::uint64_t kRequestWholeMs = 20000;

// After the answer: how long the client may take to end the connection first (a browser does so as
// soon as it has the whole answer), then how long the server reads after ending its own side.
inline constexpr std::uint64_t kClientEndsFirstMs = 100;
inline constexpr std::uint64_t kDrainMs = 2000;
// What the server reads and throws away after its answer before it gives up on a polite close.
inline constexpr std::size_t kMaxDrainedBytes = 1024 * 1024;

// An answer on which no byte has moved for this long has stalled: its client reads nothing, and
// its place may go to a new connection. A browser that reads keeps bytes moving all the time.
inline constexpr std::uint64_t kStalledAnswerMs = 2000;

// How long a start waits for its first preferred port while the program's previous run may still
// hold it, and how often it tries again meanwhile.
inline constexpr unsigned long kPreferredPortRetryMs = 2000;
inline constexpr unsigned long kPreferredPortRetryIntervalMs = 100;

// Connections that arrive while kConnectionsServedOnArrival or more are served wait without a
// thread, at most this many (the oldest makes room) and for at most this long, for their request to
// come whole. A browser sends its request as soon as it has connected. The listener watches them
// all at once: with its own socket they stay within what one select call takes.
inline constexpr std::size_t kWaitingRoomSize = 48;
inline constexpr std::uint64_t kWaitingRoomMs = 1000;
// A connection that has just arrived is not made to leave the waiting room for a newer one until
// it has had this long to send its request: a browser sends at once, but under a flood of
// connections the listener may take the next dozens before it looks at the first again. While
// every connection in a full room is this new, the listener accepts nobody (the system holds them
// in its backlog) and looks at those waiting.
inline constexpr std::uint64_t kWaitingRoomGraceMs = 100;

// How long the listener waits before it accepts again when the system had no socket to spare.
inline constexpr unsigned long kAcceptRetryAfterShortageMs = 50;
