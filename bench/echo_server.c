/* Minimal framed echo server over a Unix socket: the baseline a worker's
 * round trip is compared with. Sends the same banner, then echoes frames. */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

/* A stream socket may deliver a frame in pieces, so this loops until n bytes are in. Returns 0 on
   both a closed peer and an error; n of 0 succeeds at once, as an empty frame needs. */
static int read_all(int fd, char* p, size_t n) {
  while (n > 0) {
    ssize_t r = recv(fd, p, n, 0);
    if (r <= 0) return 0;
    p += r;
    n -= (size_t)r;
  }
  return 1;
}

static int write_all(int fd, const char* p, size_t n) {
  while (n > 0) {
    /* Without MSG_NOSIGNAL, a client that has hung up would raise SIGPIPE and end the server, not
       just this connection. */
    ssize_t r = send(fd, p, n, MSG_NOSIGNAL);
    if (r <= 0) return 0;
    p += r;
    n -= (size_t)r;
  }
  return 1;
}

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  const char* banner = "{\"status\":\"ready\",\"resident_max_d_model\":3072}";
  /* A socket file left by an earlier run would make bind fail. */
  unlink(argv[2]);
  int s = socket(AF_UNIX, SOCK_STREAM, 0);
  struct sockaddr_un a;
  memset(&a, 0, sizeof a);
  a.sun_family = AF_UNIX;
  strncpy(a.sun_path, argv[2], sizeof a.sun_path - 1);
  if (bind(s, (struct sockaddr*)&a, sizeof a) != 0 || listen(s, 1) != 0) return 1;
  for (;;) {
    int c = accept(s, NULL, NULL);
    if (c < 0) continue;
    uint32_t n = (uint32_t)strlen(banner);
    unsigned char h[4] = {(unsigned char)(n >> 24), (unsigned char)(n >> 16), (unsigned char)(n >> 8), (unsigned char)n};
    write_all(c, (char*)h, 4);
    write_all(c, banner, n);
    for (;;) {
      if (!read_all(c, (char*)h, 4)) break;
      /* Big-endian length: bytes 0, 0, 1, 2 give 258. The casts keep the shifts unsigned. */
      n = ((uint32_t)h[0] << 24) | ((uint32_t)h[1] << 16) | ((uint32_t)h[2] << 8) | h[3];
      /* malloc(0) may return NULL, which the next check would take for a failure. */
      char* buf = malloc(n ? n : 1);
      if (!buf || !read_all(c, buf, n)) {
        free(buf);
        break;
      }
      /* h still holds the received header, so it goes back unchanged. */
      int ok = write_all(c, (char*)h, 4) && write_all(c, buf, n);
      free(buf);
      if (!ok) break;
    }
    close(c);
  }
}
