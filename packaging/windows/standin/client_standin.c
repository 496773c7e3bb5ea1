/* Stands in for a running client in the setup program's tests: a top-level window of the client's
   class and title that, asked to close, finishes "work in flight" for a while and then ends.
     QUORVEL_STANDIN_LOG       file that gets one line per event: started, close, exit
     QUORVEL_STANDIN_CLOSE_MS  how long the close takes (default 1500); "never" ignores the request
     QUORVEL_STANDIN_HOLD      a file kept open without sharing for as long as it runs
     QUORVEL_STANDIN_NO_WINDOW set: no window at all (only the held file) */
#include <windows.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static const wchar_t kClass[] = L"quorvel-main";
static const wchar_t kTitle[] = L"\u7fce\u9a81\u52a0\u901f\u5668";
static int close_ms = 1500;

static void note(const char* what) {
  const char* log = getenv("QUORVEL_STANDIN_LOG");
  FILE* f;
  if (!log) return;
  f = fopen(log, "ab");
  if (!f) return;
  fprintf(f, "%s %lu\n", what, GetCurrentProcessId());
  fclose(f);
}

static LRESULT CALLBACK proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  switch (msg) {
    case WM_CLOSE:
      note("close");
      if (close_ms < 0) return 0;
      /* Like the client: the window goes at once, the process when its work is done. */
      ShowWindow(hwnd, SW_HIDE);
      SetTimer(hwnd, 1, (UINT)close_ms, NULL);
      return 0;
    case WM_TIMER:
      KillTimer(hwnd, 1);
      DestroyWindow(hwnd);
      return 0;
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
  }
  return DefWindowProcW(hwnd, msg, wparam, lparam);
}

int main(void) {
  const char* ms = getenv("QUORVEL_STANDIN_CLOSE_MS");
  /* Wide: the install folder's name is not in the ANSI code page. */
  const wchar_t* hold = _wgetenv(L"QUORVEL_STANDIN_HOLD");
  HANDLE held = INVALID_HANDLE_VALUE;
  MSG msg;
  if (ms) close_ms = strcmp(ms, "never") == 0 ? -1 : atoi(ms);
  if (hold) {
    held = CreateFileW(hold, GENERIC_READ, 0, NULL, OPEN_EXISTING, 0, NULL);
    if (held == INVALID_HANDLE_VALUE) {
      note("failed");
      return 3;
    }
  }
  if (getenv("QUORVEL_STANDIN_NO_WINDOW")) {
    note("started");
    Sleep(INFINITE);
  } else {
    WNDCLASSEXW wc = {0};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = proc;
    wc.hInstance = GetModuleHandleW(NULL);
    wc.lpszClassName = kClass;
    if (!RegisterClassExW(&wc)) return 2;
    if (!CreateWindowExW(0, kClass, kTitle, WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU, CW_USEDEFAULT, CW_USEDEFAULT, 390,
                         690, NULL, NULL, wc.hInstance, NULL))
      return 2;
    note("started");
    while (GetMessageW(&msg, NULL, 0, 0) > 0) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
  }
  note("exit");
  if (held != INVALID_HANDLE_VALUE) CloseHandle(held);
  return 0;
}
