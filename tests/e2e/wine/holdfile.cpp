// Holds a file open the way a Windows mailer may while it writes its log:
// for reading and writing, with a share mode that lets others write but not
// read. For the end-to-end tests under Wine.
//
//   holdfile FILE [MILLISECONDS]     without a time: until it is ended
//
// Writes "held" on standard output once the file is held; exit code 1 when
// it cannot be opened.
#include <windows.h>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: holdfile FILE [MILLISECONDS]\n");
    return 2;
  }
  const HANDLE h = CreateFileA(argv[1], GENERIC_READ | GENERIC_WRITE, FILE_SHARE_WRITE, nullptr,
                               OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    std::fprintf(stderr, "holdfile: cannot open %s (error %lu)\n", argv[1], GetLastError());
    return 1;
  }
  std::printf("held\n");
  std::fflush(stdout);
  Sleep(argc > 2 ? static_cast<DWORD>(std::atol(argv[2])) : INFINITE);
  CloseHandle(h);
  return 0;
}
