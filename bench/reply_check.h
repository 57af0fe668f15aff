/* The reply check of the benchmarks' C clients, the one lumenctl and lumenfleet make: a reply is
 * complete once an end delimiter has arrived, wherever it stands; it acknowledges when its first
 * frame (from the first start delimiter to the first end delimiter after it), its escape pairs
 * undone, holds a reply command and that command is the acknowledgement. */
#pragma once

#include <stddef.h>
#include <string.h>

#include "frame_bytes.h"

/* Whether the bytes received for a request hold an end delimiter. */
static int reply_complete(const unsigned char* received, size_t length) {
  return memchr(received, FRAME_END, length) != NULL;
}

/* Whether the complete reply in `received` acknowledges its request. */
static int reply_acknowledges(const unsigned char* received, size_t length) {
  const unsigned char* start = memchr(received, FRAME_START, length);
  if (start == NULL) {
    return 0;
  }
  const unsigned char* escaped = start + 1;
  const unsigned char* end = memchr(escaped, FRAME_END, length - (size_t)(escaped - received));
  if (end == NULL) {
    return 0;
  }
  /* Content bytes up to and including the reply command. */
  size_t content = 0;
  for (const unsigned char* at = escaped; at < end; ++at) {
    unsigned char byte = *at;
    if (byte == FRAME_ESCAPE && at + 1 < end) {
      byte = (unsigned char)(*++at ^ FRAME_ESCAPE_MASK);
    }
    if (content++ == FRAME_COMMAND_OFFSET) {
      return byte == REPLY_ACK;
    }
  }
  return 0;
}
