/* The I/O floor of a case: what any program that reads the logs and writes
 * the report must at least spend. Reads every input once in 4 MiB blocks
 * and writes a fresh file of the report's size in 4 MiB blocks (the bytes
 * are the ones last read: the kernel copies them all the same).
 *
 *   floor OUTFILE BYTES INPUT...
 *
 * OUTFILE must not exist: the kernel then times a new file, as the
 * program's report is one. Exit code 0, or 2 on any failure.
 */
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

enum { kBlock = 4 << 20 };

int main(int argc, char** argv) {
  if (argc < 4) {
    fprintf(stderr, "usage: floor OUTFILE BYTES INPUT...\n");
    return 2;
  }
  char* end = NULL;
  unsigned long long left = strtoull(argv[2], &end, 10);
  if (end == argv[2] || *end != '\0') {
    fprintf(stderr, "floor: %s is no byte count\n", argv[2]);
    return 2;
  }
  char* block = malloc(kBlock);
  if (block == NULL) {
    fprintf(stderr, "floor: no memory\n");
    return 2;
  }
  unsigned long long total = 0;
  for (int i = 3; i < argc; ++i) {
    const int fd = open(argv[i], O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
      perror(argv[i]);
      return 2;
    }
    for (;;) {
      const ssize_t n = read(fd, block, kBlock);
      if (n < 0) {
        perror(argv[i]);
        return 2;
      }
      if (n == 0) break;
      total += (unsigned long long)n;
    }
    close(fd);
  }
  const int out = open(argv[1], O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (out < 0) {
    perror(argv[1]);
    return 2;
  }
  while (left > 0) {
    const size_t take = left < kBlock ? (size_t)left : kBlock;
    const ssize_t n = write(out, block, take);
    if (n <= 0) {
      perror(argv[1]);
      return 2;
    }
    left -= (unsigned long long)n;
  }
  if (close(out) != 0) {
    perror(argv[1]);
    return 2;
  }
  printf("%llu\n", total);
  return 0;
}
