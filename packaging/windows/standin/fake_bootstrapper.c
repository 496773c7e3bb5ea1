/* Stands in for the WebView2 bootstrapper: appends its command line to the file named by
   QUORVEL_FAKE_BOOTSTRAPPER_LOG and exits with QUORVEL_FAKE_BOOTSTRAPPER_STATUS (default 0). */
#include <windows.h>
#include <stdio.h>
#include <stdlib.h>

int main(void) {
  const char* log = getenv("QUORVEL_FAKE_BOOTSTRAPPER_LOG");
  const char* status = getenv("QUORVEL_FAKE_BOOTSTRAPPER_STATUS");
  if (log) {
    FILE* f = fopen(log, "ab");
    if (f) {
      fprintf(f, "%s\n", GetCommandLineA());
      fclose(f);
    }
  }
  return status ? atoi(status) : 0;
}
