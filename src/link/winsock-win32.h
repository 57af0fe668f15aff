// Winsock, which every use of the Windows socket layer starts first.
#pragma once

#include <winsock2.h>

#include <mutex>

namespace net {

/// Starts Winsock once, on first use, and leaves it running until the process ends.
inline void start_winsock() {
  static std::once_flag started;
  std::call_once(started, [] {
    WSADATA data{};
    WSAStartup(MAKEWORD(2, 2), &data);
  });
}

}  // namespace net
