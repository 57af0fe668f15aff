/* A loopback panel for benchmarks, on one thread: listens on PORTS ports (one by default), each
 * a panel, and answers every frame that arrives on any connection with the acknowledgement frame
 * at once, until killed. Prints its ports, one a line, once it listens on all of them.
 * Usage: ack_server [PORTS [FIRST-PORT]]: consecutive ports from FIRST-PORT, or ports that the
 * system chooses (the default). It raises its limit of open files to the hard limit, which must
 * hold a descriptor for each port and each connection open at once. */
#define _GNU_SOURCE /* accept4 */
#include <arpa/inet.h>
#include <errno.h>
#include <netinet/in.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include "frame_bytes.h"

/* Marks a listening socket in its epoll data, beside its descriptor. */
#define LISTENER ((uint64_t)1 << 32)
/* Acknowledgements that one send takes at most. */
#define BATCH 256

static unsigned char acks[BATCH * sizeof kAckFrame];
/* By descriptor: the acknowledgement bytes a connection is owed and that it could not take yet.
 * Whole frames are owed, so what is left of the frame under way follows from the count. */
static size_t* owed;

static int listen_on(int epoll, unsigned port) {
  int listener = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
  int on = 1;
  struct sockaddr_in address = {0};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons((uint16_t)port);
  socklen_t length = sizeof address;
  struct epoll_event event = {.events = EPOLLIN, .data.u64 = LISTENER | (uint64_t)listener};
  if (listener < 0 || setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0 ||
      bind(listener, (struct sockaddr*)&address, sizeof address) != 0 ||
      listen(listener, SOMAXCONN) != 0 ||
      getsockname(listener, (struct sockaddr*)&address, &length) != 0 ||
      epoll_ctl(epoll, EPOLL_CTL_ADD, listener, &event) != 0) {
    perror("listen");
    exit(1);
  }
  return ntohs(address.sin_port);
}

/* Takes the connections waiting on `listener`. They keep Nagle's algorithm: a client that waits
 * for each acknowledgement has acknowledged the one before when it sends the next request, so the
 * next acknowledgement is never held back, and one system call less a connection is left. */
static void take_connections(int epoll, int listener) {
  int connection;
  while ((connection = accept4(listener, NULL, NULL, SOCK_NONBLOCK)) >= 0) {
    struct epoll_event event = {.events = EPOLLIN, .data.u64 = (uint64_t)connection};
    if (epoll_ctl(epoll, EPOLL_CTL_ADD, connection, &event) != 0) {
      close(connection);
    }
  }
}

static void end_connection(int connection) {
  owed[connection] = 0;
  close(connection);
}

/* Sends what `connection` is owed, as far as it takes it, and waits to write while it is owed
 * more (`waiting`: it was waiting already). */
static void pay(int epoll, int connection, int waiting) {
  while (owed[connection] > 0) {
    size_t offset = (sizeof kAckFrame - owed[connection] % sizeof kAckFrame) % sizeof kAckFrame;
    size_t size = owed[connection] < sizeof acks - offset ? owed[connection] : sizeof acks - offset;
    ssize_t sent = send(connection, acks + offset, size, MSG_NOSIGNAL);
    if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      break;
    }
    if (sent < 0) {
      end_connection(connection);
      return;
    }
    owed[connection] -= (size_t)sent;
  }
  if (waiting != (owed[connection] > 0)) {
    struct epoll_event event = {.events = EPOLLIN | (owed[connection] > 0 ? EPOLLOUT : 0),
                                .data.u64 = (uint64_t)connection};
    epoll_ctl(epoll, EPOLL_CTL_MOD, connection, &event);
  }
}

static void serve(int epoll, int connection) {
  unsigned char received[65536];
  ssize_t got = recv(connection, received, sizeof received, 0);
  if (got <= 0) {
    if (got == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) {
      end_connection(connection);
    }
    return;
  }
  size_t frames = 0;
  for (const unsigned char* at = received;
       (at = memchr(at, FRAME_END, (size_t)(received + got - at))) != NULL; ++at) {
    ++frames;
  }
  if (frames > 0) {
    int waiting = owed[connection] > 0;
    owed[connection] += frames * sizeof kAckFrame;
    pay(epoll, connection, waiting);
  }
}

int main(int argc, char** argv) {
  long ports = argc > 1 ? atol(argv[1]) : 1;
  long first = argc > 2 ? atol(argv[2]) : 0;
  struct rlimit files;
  if (ports < 1 || first < 0 || (first > 0 && first + ports > 65536) ||
      getrlimit(RLIMIT_NOFILE, &files) != 0) {
    fprintf(stderr, "usage: %s [PORTS [FIRST-PORT]]\n", argv[0]);
    return 2;
  }
  files.rlim_cur = files.rlim_max;
  setrlimit(RLIMIT_NOFILE, &files);
  getrlimit(RLIMIT_NOFILE, &files);
  owed = calloc(files.rlim_cur, sizeof *owed);
  int epoll = epoll_create1(0);
  if (owed == NULL || epoll < 0) {
    perror("ack_server");
    return 1;
  }
  for (size_t i = 0; i < BATCH; ++i) {
    memcpy(acks + i * sizeof kAckFrame, kAckFrame, sizeof kAckFrame);
  }
  for (long i = 0; i < ports; ++i) {
    printf("%d\n", listen_on(epoll, first > 0 ? (unsigned)(first + i) : 0));
  }
  fflush(stdout);

  struct epoll_event events[512];
  for (;;) {
    int ready = epoll_wait(epoll, events, sizeof events / sizeof *events, -1);
    for (int i = 0; i < ready; ++i) {
      int descriptor = (int)(events[i].data.u64 & 0xFFFFFFFF);
      if (events[i].data.u64 & LISTENER) {
        take_connections(epoll, descriptor);
      } else if (events[i].events & EPOLLIN) {
        serve(epoll, descriptor);
      } else if (events[i].events & EPOLLOUT) {
        pay(epoll, descriptor, 1);
      } else {
        end_connection(descriptor);
      }
    }
  }
}
