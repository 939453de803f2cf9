#pragma once
// The loopback connection on which the browser's watcher reports the keys it took from the X
// server (key_report.h). Each report reaches the protocol's listeners on the host's thread as
// the engine's own event kAcceleratorKeyEvent, in order with the browser's events.
#include <windows.h>

#include <cstdint>
#include <string>
#include <thread>

#include "common/unique_handle.h"
#include "common/unique_socket.h"
#include "devengine/protocol/protocol.h"

namespace devengine {

constexpr const char* kAcceleratorKeyEvent = "Engine.acceleratorKey";

class KeyChannel {
 public:
  // Listens on a loopback port of its own; port() is 0 where that failed.
  KeyChannel();
  ~KeyChannel();
  KeyChannel(const KeyChannel&) = delete;
  KeyChannel& operator=(const KeyChannel&) = delete;

  std::uint16_t port() const { return port_; }
  // From now on the watcher's reports go to the protocol, which outlives this channel.
  void deliverTo(Protocol* protocol);

 private:
  void run(Protocol* protocol);

  bool winsock_ = false;
  UniqueSocket listener_;
  std::uint16_t port_ = 0;
  UniqueHandle stop_;
  std::thread reader_;
};

}  // namespace devengine
