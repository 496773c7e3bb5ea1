/* Stands in for the WebView2 bootstrapper: appends a line to the file named by
   QUORVEL_FAKE_BOOTSTRAPPER_LOG and exits with QUORVEL_FAKE_BOOTSTRAPPER_STATUS (default 0).
   The line is "locked" or "replaceable" (whether its own file could be written, renamed or deleted
   while it runs, as another process could between the setup's check and the start) and then its
   command line. */
#include <windows.h>
#include <stdio.h>
#include <stdlib.h>

static const char* own_file_state(void) {
  wchar_t self[MAX_PATH], moved[MAX_PATH + 8];
  HANDLE h;
  DWORD n = GetModuleFileNameW(NULL, self, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return "unknown";
  h = CreateFileW(self, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, NULL, OPEN_EXISTING, 0,
                  NULL);
  if (h != INVALID_HANDLE_VALUE) {
    CloseHandle(h);
    return "replaceable";
  }
  lstrcpyW(moved, self);
  lstrcatW(moved, L".moved");
  if (MoveFileExW(self, moved, 0)) {
    MoveFileExW(moved, self, 0);
    return "replaceable";
  }
  return "locked";
}

int main(void) {
  const char* log = getenv("QUORVEL_FAKE_BOOTSTRAPPER_LOG");
  const char* status = getenv("QUORVEL_FAKE_BOOTSTRAPPER_STATUS");
  if (log) {
    const char* state = own_file_state();
    FILE* f = fopen(log, "ab");
    if (f) {
      fprintf(f, "%s %s\n", state, GetCommandLineA());
      fclose(f);
    }
  }
  return status ? atoi(status) : 0;
}
