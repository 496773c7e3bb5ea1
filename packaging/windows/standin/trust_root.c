/* The setup program's signature tests use this to add their test root (a DER file) to the
   machine's trusted roots in the wine prefix, so that a chain under it verifies. */
#include <windows.h>
/* after windows.h */
#include <stdio.h>
#include <wincrypt.h>

int wmain(int argc, wchar_t** argv) {
  unsigned char der[16384];
  size_t n;
  FILE* f;
  HCERTSTORE store;
  BOOL added;
  if (argc != 2) return 2;
  f = _wfopen(argv[1], L"rb");
  if (!f) return 3;
  n = fread(der, 1, sizeof der, f);
  fclose(f);
  store = CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, CERT_SYSTEM_STORE_LOCAL_MACHINE, L"Root");
  if (!store) return 4;
  added =
      CertAddEncodedCertificateToStore(store, X509_ASN_ENCODING, der, (DWORD)n, CERT_STORE_ADD_REPLACE_EXISTING, NULL);
  CertCloseStore(store, 0);
  return added ? 0 : 5;
}
