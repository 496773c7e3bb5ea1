#include "credential_store_win.hpp"

#include <windows.h>
#include <wincred.h>

#include "win_text.hpp"

namespace quorvel::platform {

CredentialStore::CredentialStore(std::string identifier) : identifier_(std::move(identifier)) {}

std::wstring CredentialStore::target_name(std::string_view key) const {
  return to_wide(identifier_) + L"/" + to_wide(key);
}

CredentialStore::Read CredentialStore::get(std::string_view key) const {
  std::wstring target = target_name(key);
  PCREDENTIALW cred = nullptr;
  if (!CredReadW(target.c_str(), CRED_TYPE_GENERIC, 0, &cred)) {
    DWORD code = GetLastError();
    if (code == ERROR_NOT_FOUND) return {};
    return {std::nullopt, system_message(code)};
  }
  std::string value(reinterpret_cast<const char*>(cred->CredentialBlob), cred->CredentialBlobSize);
  // The blob may hold a secret: wipe our copy of the buffer before handing it back.
  SecureZeroMemory(cred->CredentialBlob, cred->CredentialBlobSize);
  CredFree(cred);
  return {std::move(value), {}};
}

std::string CredentialStore::set(std::string_view key, std::string_view value) const {
  std::wstring target = target_name(key);
  std::wstring user = to_wide(identifier_);
  CREDENTIALW cred{};
  cred.Type = CRED_TYPE_GENERIC;
  cred.TargetName = target.data();
  cred.UserName = user.data();
  cred.CredentialBlobSize = static_cast<DWORD>(value.size());
  cred.CredentialBlob = reinterpret_cast<LPBYTE>(const_cast<char*>(value.data()));
  cred.Persist = CRED_PERSIST_LOCAL_MACHINE;
  if (!CredWriteW(&cred, 0)) return system_message(GetLastError());
  return {};
}

std::string CredentialStore::remove(std::string_view key) const {
  std::wstring target = target_name(key);
  if (!CredDeleteW(target.c_str(), CRED_TYPE_GENERIC, 0)) {
    DWORD code = GetLastError();
    if (code == ERROR_NOT_FOUND) return {};
    return system_message(code);
  }
  return {};
}

}  // namespace quorvel::platform
