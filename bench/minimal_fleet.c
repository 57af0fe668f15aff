/* The least a fleet client can do for lumenfleet's job, on one thread: sends every panel the
 * same prebuilt frames one after another, on a connection of its own, and waits for an
 * acknowledgement after each, judged as lumenfleet judges one; at most JOBS panels at once, on
 * non-blocking sockets driven by one epoll loop. The limit that lumenfleet is measured against.
 * Prints how many panels acknowledged everything and how many failed, and the time it took;
 * ends with status 1 when any failed.
 * Usage: minimal_fleet JOBS FRAMES-FILE [HOST:PORT...] (frames back to back, as sent; without
 * addresses, they are read from standard input, one a line; HOST is an IPv4 address). */
#define _GNU_SOURCE /* SOCK_NONBLOCK, clock_gettime */
#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include "reply_check.h"

/* The longest reply taken; one that has not ended by then fails. */
#define REPLY_MAX 1024
/* A panel that makes no progress for this long fails, as do all those under way with it. */
#define PATIENCE_MS 5000

enum { SENDING, AWAITING };

/* A panel under way: its connection, the frame it is at and what it has sent and received. */
struct slot {
  int socket;
  int state;
  size_t frame;
  size_t sent;
  size_t received;
  unsigned char reply[REPLY_MAX];
};

static unsigned char frames[1 << 20];
/* Where each frame begins, and one more for the end of the last. */
static size_t frame_start[(1 << 16) + 1];
static size_t frame_count;

static struct sockaddr_in* panels;
static size_t panel_count;
static size_t next_panel;
static size_t acknowledged;
static size_t failed;
static size_t under_way;

static void read_frames(const char* path) {
  int file = open(path, O_RDONLY);
  ssize_t size = file < 0 ? -1 : read(file, frames, sizeof frames);
  if (size <= 0) {
    perror(path);
    exit(2);
  }
  close(file);
  for (size_t at = 0; at < (size_t)size && frame_count < (1 << 16);) {
    unsigned char* end = memchr(frames + at, FRAME_END, (size_t)size - at);
    if (end == NULL) {
      break;
    }
    frame_start[frame_count++] = at;
    at = (size_t)(end - frames) + 1;
    frame_start[frame_count] = at;
  }
  if (frame_count == 0) {
    fprintf(stderr, "%s: no frames\n", path);
    exit(2);
  }
}

static void add_panel(const char* address) {
  static size_t capacity;
  if (panel_count == capacity) {
    capacity = capacity ? 2 * capacity : 1024;
    panels = realloc(panels, capacity * sizeof *panels);
    if (panels == NULL) {
      perror("panels");
      exit(2);
    }
  }
  char host[64];
  const char* colon = strrchr(address, ':');
  size_t host_length = colon ? (size_t)(colon - address) : 0;
  struct sockaddr_in* panel = &panels[panel_count++];
  memset(panel, 0, sizeof *panel);
  panel->sin_family = AF_INET;
  if (colon == NULL || host_length >= sizeof host) {
    return; /* no address: this panel fails */
  }
  memcpy(host, address, host_length);
  host[host_length] = '\0';
  panel->sin_port = htons((unsigned short)atoi(colon + 1));
  if (inet_pton(AF_INET, host, &panel->sin_addr) != 1) {
    panel->sin_port = 0;
  }
}

static void read_panels(FILE* input) {
  char line[256];
  while (fgets(line, sizeof line, input) != NULL) {
    line[strcspn(line, "\r\n")] = '\0';
    if (line[0] != '\0') {
      add_panel(line);
    }
  }
}

static void finish(struct slot* slot, int ok) {
  close(slot->socket);
  slot->socket = -1;
  --under_way;
  if (ok) {
    ++acknowledged;
  } else {
    ++failed;
  }
}

/* Starts the next panel in `slot`, if any is left; one it cannot even start fails at once. */
static void start(int epoll, struct slot* slot, unsigned index) {
  while (next_panel < panel_count) {
    const struct sockaddr_in* panel = &panels[next_panel++];
    slot->socket = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    slot->state = SENDING;
    slot->frame = slot->sent = slot->received = 0;
    ++under_way;
    struct epoll_event event = {.events = EPOLLIN | EPOLLOUT | EPOLLET, .data.u32 = index};
    if (slot->socket >= 0 && panel->sin_port != 0 &&
        (connect(slot->socket, (const struct sockaddr*)panel, sizeof *panel) == 0 ||
         errno == EINPROGRESS) &&
        epoll_ctl(epoll, EPOLL_CTL_ADD, slot->socket, &event) == 0) {
      return;
    }
    finish(slot, 0);
  }
}

/* Sends what is left of the current frame; 0 when the connection failed. */
static int send_frame(struct slot* slot) {
  size_t length = frame_start[slot->frame + 1] - frame_start[slot->frame];
  while (slot->sent < length) {
    ssize_t sent = send(slot->socket, frames + frame_start[slot->frame] + slot->sent,
                        length - slot->sent, MSG_NOSIGNAL);
    if (sent < 0) {
      return errno == EAGAIN || errno == EWOULDBLOCK;
    }
    slot->sent += (size_t)sent;
  }
  slot->state = AWAITING;
  slot->received = 0;
  return 1;
}

/* Reads the reply until it is complete; then judges it, and sends the next frame or ends the
 * panel. 0 when the panel failed. */
static int take_reply(struct slot* slot, int* done) {
  while (!reply_complete(slot->reply, slot->received)) {
    if (slot->received == REPLY_MAX) {
      return 0;
    }
    ssize_t got = recv(slot->socket, slot->reply + slot->received, REPLY_MAX - slot->received, 0);
    if (got == 0 || (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) {
      return 0;
    }
    if (got < 0) {
      return 1; /* more to come */
    }
    slot->received += (size_t)got;
  }
  if (!reply_acknowledges(slot->reply, slot->received)) {
    return 0;
  }
  if (++slot->frame == frame_count) {
    *done = 1;
    return 1;
  }
  slot->state = SENDING;
  slot->sent = 0;
  return send_frame(slot);
}

static double milliseconds_since(const struct timespec* began) {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return (double)(now.tv_sec - began->tv_sec) * 1e3 + (double)(now.tv_nsec - began->tv_nsec) / 1e6;
}

int main(int argc, char** argv) {
  long jobs = argc >= 3 ? atol(argv[1]) : 0;
  if (jobs < 1) {
    fprintf(stderr, "usage: %s JOBS FRAMES-FILE [HOST:PORT...]\n", argv[0]);
    return 2;
  }
  read_frames(argv[2]);
  if (argc > 3) {
    for (int i = 3; i < argc; ++i) {
      add_panel(argv[i]);
    }
  } else {
    read_panels(stdin);
  }
  size_t slots = (size_t)jobs < panel_count ? (size_t)jobs : panel_count;
  struct slot* slot = calloc(slots ? slots : 1, sizeof *slot);
  int epoll = epoll_create1(0);
  if (slot == NULL || epoll < 0) {
    perror("minimal_fleet");
    return 2;
  }

  struct timespec began;
  clock_gettime(CLOCK_MONOTONIC, &began);
  for (size_t i = 0; i < slots; ++i) {
    start(epoll, &slot[i], (unsigned)i);
  }
  struct epoll_event events[512];
  while (under_way > 0) {
    int ready = epoll_wait(epoll, events, sizeof events / sizeof *events, PATIENCE_MS);
    if (ready == 0) {
      for (size_t i = 0; i < slots; ++i) {
        if (slot[i].socket >= 0) {
          finish(&slot[i], 0);
          start(epoll, &slot[i], (unsigned)i);
        }
      }
    }
    for (int i = 0; i < ready; ++i) {
      struct slot* at = &slot[events[i].data.u32];
      int ok = 1;
      int done = 0;
      if (at->state == SENDING) {
        ok = send_frame(at);
      }
      if (ok && at->state == AWAITING && (events[i].events & (EPOLLIN | EPOLLERR | EPOLLHUP))) {
        ok = take_reply(at, &done);
      }
      if (!ok || done) {
        finish(at, ok);
        start(epoll, at, events[i].data.u32);
      }
    }
  }
  printf("%zu panels: %zu acknowledged, %zu failed in %.1f ms\n", panel_count, acknowledged, failed,
         milliseconds_since(&began));
  return failed > 0;
}
