/* The setup program's tests use this to write and look up the remembered sign-in the way the client
   does ("store-secret", "has-secret"), so they can check what the uninstaller keeps and purges. */
#include <windows.h>
#include <wincred.h>

static const wchar_t kTarget[] = L"com.quorvelx.app/accel.desktop.refreshToken";

int wmain(int argc, wchar_t** argv) {
  if (argc > 1 && lstrcmpW(argv[1], L"store-secret") == 0) {
    CREDENTIALW cred = {0};
    char blob[] = "token";
    cred.Type = CRED_TYPE_GENERIC;
    cred.TargetName = (LPWSTR)kTarget;
    cred.UserName = L"quorvel";
    cred.CredentialBlobSize = sizeof blob - 1;
    cred.CredentialBlob = (LPBYTE)blob;
    cred.Persist = CRED_PERSIST_LOCAL_MACHINE;
    return CredWriteW(&cred, 0) ? 0 : 1;
  }
  if (argc > 1 && lstrcmpW(argv[1], L"has-secret") == 0) {
    PCREDENTIALW cred = NULL;
    if (!CredReadW(kTarget, CRED_TYPE_GENERIC, 0, &cred)) return 1;
    CredFree(cred);
    return 0;
  }
  return 0;
}
