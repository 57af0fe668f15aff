/* The least a client can do for lumenctl's job: connect, send prebuilt frames one after
 * another and wait for an acknowledgement after each, judged as lumenctl judges one. The floor
 * that lumenctl is measured against. Usage: minimal_client HOST PORT FRAMES-FILE (frames back to
 * back, as sent). */
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include "reply_check.h"

int main(int argc, char** argv) {
  if (argc != 4) {
    fprintf(stderr, "usage: %s HOST PORT FRAMES-FILE\n", argv[0]);
    return 2;
  }
  static unsigned char frames[1 << 20];
  int file = open(argv[3], O_RDONLY);
  ssize_t size = file < 0 ? -1 : read(file, frames, sizeof frames);
  if (size <= 0) {
    perror("frames");
    return 1;
  }
  close(file);

  struct sockaddr_in panel = {0};
  panel.sin_family = AF_INET;
  panel.sin_port = htons((unsigned short)atoi(argv[2]));
  inet_pton(AF_INET, argv[1], &panel.sin_addr);
  int s = socket(AF_INET, SOCK_STREAM, 0);
  if (s < 0 || connect(s, (struct sockaddr*)&panel, sizeof panel) != 0) {
    perror("connect");
    return 1;
  }
  unsigned char reply[1024];
  for (ssize_t start = 0; start < size;) {
    unsigned char* end = memchr(frames + start, FRAME_END, (size_t)(size - start));
    ssize_t length = end - (frames + start) + 1;
    if (send(s, frames + start, (size_t)length, 0) != length) {
      perror("send");
      return 1;
    }
    start += length;
    size_t received = 0;
    while (!reply_complete(reply, received)) {
      ssize_t got =
          received < sizeof reply ? recv(s, reply + received, sizeof reply - received, 0) : -1;
      if (got <= 0) {
        perror("recv");
        return 1;
      }
      received += (size_t)got;
    }
    if (!reply_acknowledges(reply, received)) {
      fprintf(stderr, "no acknowledgement\n");
      return 1;
    }
  }
  close(s);
  puts("OK");
  return 0;
}
