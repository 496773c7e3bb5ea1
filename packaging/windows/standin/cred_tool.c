/* The setup program's tests use this to write and look up the remembered sign-in the way the client
   does ("store-secret", "has-secret"), so they can check what the uninstaller keeps and purges. A long
   value is kept in parts beside the first credential; the tool writes the first part and two others. */
#include <windows.h>
#include <wincred.h>

static const wchar_t* const kTargets[] = {
    L"com.quorvelx.app/accel.desktop.refreshToken",
    L"com.quorvelx.app:1/accel.desktop.refreshToken",
    L"com.quorvelx.app:26/accel.desktop.refreshToken",
};
#define TARGET_COUNT (sizeof kTargets / sizeof kTargets[0])

int wmain(int argc, wchar_t** argv) {
  if (argc > 1 && lstrcmpW(argv[1], L"store-secret") == 0) {
    for (unsigned i = 0; i < TARGET_COUNT; ++i) {
      CREDENTIALW cred = {0};
      char blob[] = "token";
      cred.Type = CRED_TYPE_GENERIC;
      cred.TargetName = (LPWSTR)kTargets[i];
      cred.UserName = L"quorvel";
      cred.CredentialBlobSize = sizeof blob - 1;
      cred.CredentialBlob = (LPBYTE)blob;
      cred.Persist = CRED_PERSIST_LOCAL_MACHINE;
      if (!CredWriteW(&cred, 0)) return 1;
    }
    return 0;
  }
  /* 0 while any part of it is left. */
  if (argc > 1 && lstrcmpW(argv[1], L"has-secret") == 0) {
    for (unsigned i = 0; i < TARGET_COUNT; ++i) {
      PCREDENTIALW cred = NULL;
      if (CredReadW(kTargets[i], CRED_TYPE_GENERIC, 0, &cred)) {
        CredFree(cred);
        return 0;
      }
    }
    return 1;
  }
  return 0;
}
