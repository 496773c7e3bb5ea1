#include "credential_store_win.hpp"

#include <windows.h>
#include <wincred.h>

#include <cstdint>
#include <cwchar>
#include <memory>

#include "win_text.hpp"

namespace quorvel::platform {

namespace {

// The first credential's comment when the value is kept in parts: "quorvel-parts <count> <bytes>
// <fnv1a-64 in hex>". A credential without it (written before values were split) is the whole value.
constexpr wchar_t kPartsTag[] = L"quorvel-parts";

std::uint64_t fnv1a(std::string_view bytes) {
  std::uint64_t h = 0xcbf29ce484222325ULL;
  for (unsigned char c : bytes) {
    h ^= c;
    h *= 0x100000001b3ULL;
  }
  return h;
}

std::wstring parts_comment(std::size_t count, std::string_view value) {
  wchar_t text[96];
  std::swprintf(text, 96, L"%ls %llu %llu %016llx", kPartsTag, static_cast<unsigned long long>(count),
                static_cast<unsigned long long>(value.size()), static_cast<unsigned long long>(fnv1a(value)));
  return text;
}

struct PartsInfo {
  unsigned long long count = 1;
  unsigned long long bytes = 0;
  unsigned long long check = 0;
};

std::optional<PartsInfo> parse_parts_comment(const wchar_t* comment) {
  if (comment == nullptr) return std::nullopt;
  wchar_t tag[16] = {};
  PartsInfo info;
  if (std::swscanf(comment, L"%15ls %llu %llu %llx", tag, &info.count, &info.bytes, &info.check) != 4 ||
      std::wcscmp(tag, kPartsTag) != 0)
    return std::nullopt;
  return info;
}

struct CredentialFree {
  void operator()(CREDENTIALW* c) const {
    // The blob may hold a secret: wipe it before the buffer goes back.
    if (c->CredentialBlob) SecureZeroMemory(c->CredentialBlob, c->CredentialBlobSize);
    CredFree(c);
  }
};
using Credential = std::unique_ptr<CREDENTIALW, CredentialFree>;

// The credential under `target`; null with `code` ERROR_NOT_FOUND when there is none.
Credential read_credential(const std::wstring& target, DWORD& code) {
  PCREDENTIALW cred = nullptr;
  code = ERROR_SUCCESS;
  if (!CredReadW(target.c_str(), CRED_TYPE_GENERIC, 0, &cred)) {
    code = GetLastError();
    return nullptr;
  }
  return Credential(cred);
}

std::string blob_of(const CREDENTIALW& c) {
  return std::string(reinterpret_cast<const char*>(c.CredentialBlob), c.CredentialBlobSize);
}

std::string write_credential(const std::wstring& target, const std::wstring& user, std::string_view blob,
                             const std::wstring* comment) {
  CREDENTIALW cred{};
  cred.Type = CRED_TYPE_GENERIC;
  cred.TargetName = const_cast<wchar_t*>(target.c_str());
  cred.UserName = const_cast<wchar_t*>(user.c_str());
  cred.Comment = comment ? const_cast<wchar_t*>(comment->c_str()) : nullptr;
  cred.CredentialBlobSize = static_cast<DWORD>(blob.size());
  cred.CredentialBlob = reinterpret_cast<LPBYTE>(const_cast<char*>(blob.data()));
  cred.Persist = CRED_PERSIST_LOCAL_MACHINE;
  if (!CredWriteW(&cred, 0)) return system_message(GetLastError());
  return {};
}

// The number of credentials the value under `key` takes now, by the first one's comment (1 for a
// value kept whole, 0 when there is none).
std::size_t stored_part_count(const CredentialStore& store, std::string_view key) {
  DWORD code = ERROR_SUCCESS;
  Credential first = read_credential(store.target_name(key), code);
  if (!first) return 0;
  auto parts = parse_parts_comment(first->Comment);
  return parts ? static_cast<std::size_t>(parts->count) : 1;
}

// Removes the part targets from `first` on: all of the `known` parts the value had (one gone
// missing does not stop it), then any beyond them up to the first that is missing.
std::string remove_parts_from(const CredentialStore& store, std::string_view key, std::size_t first,
                              std::size_t known) {
  for (std::size_t n = first;; ++n) {
    std::wstring target = store.part_target_name(key, n);
    if (!CredDeleteW(target.c_str(), CRED_TYPE_GENERIC, 0)) {
      DWORD code = GetLastError();
      if (code != ERROR_NOT_FOUND) return system_message(code);
      if (n >= known) return {};
    }
  }
}

}  // namespace

CredentialStore::CredentialStore(std::string identifier) : identifier_(std::move(identifier)) {}

std::wstring CredentialStore::target_name(std::string_view key) const {
  return to_wide(identifier_) + L"/" + to_wide(key);
}

std::wstring CredentialStore::part_target_name(std::string_view key, std::size_t n) const {
  return to_wide(identifier_) + L":" + std::to_wstring(n) + L"/" + to_wide(key);
}

CredentialStore::Read CredentialStore::get(std::string_view key) const {
  DWORD code = ERROR_SUCCESS;
  Credential first = read_credential(target_name(key), code);
  if (!first) {
    if (code == ERROR_NOT_FOUND) return {};
    return {std::nullopt, system_message(code)};
  }
  std::string value = blob_of(*first);
  auto parts = parse_parts_comment(first->Comment);
  if (!parts) return {std::move(value), {}};
  for (std::size_t n = 1; n < parts->count && value.size() <= parts->bytes; ++n) {
    Credential part = read_credential(part_target_name(key, n), code);
    if (!part) {
      SecureZeroMemory(value.data(), value.size());
      if (code == ERROR_NOT_FOUND) return {std::nullopt, "the stored value is incomplete"};
      return {std::nullopt, system_message(code)};
    }
    value += blob_of(*part);
  }
  // Never a mix of two writes, nor a part short: the whole value or a failure.
  if (value.size() != parts->bytes || fnv1a(value) != parts->check) {
    SecureZeroMemory(value.data(), value.size());
    return {std::nullopt, "the stored value is incomplete"};
  }
  return {std::move(value), {}};
}

std::string CredentialStore::set(std::string_view key, std::string_view value) const {
  const std::wstring user = to_wide(identifier_);
  const std::size_t before = stored_part_count(*this, key);
  const std::size_t count = value.empty() ? 1 : (value.size() + kPartBytes - 1) / kPartBytes;
  // The later parts first, the first one last: its comment is what makes them count, so a write
  // that stops half-way reads as the check's failure, never as a wrong value.
  for (std::size_t n = 1; n < count; ++n) {
    std::string error =
        write_credential(part_target_name(key, n), user, value.substr(n * kPartBytes, kPartBytes), nullptr);
    if (!error.empty()) return error;
  }
  const std::wstring comment = parts_comment(count, value);
  if (std::string error = write_credential(target_name(key), user, value.substr(0, kPartBytes), &comment);
      !error.empty())
    return error;
  return remove_parts_from(*this, key, count, before);
}

std::string CredentialStore::remove(std::string_view key) const {
  const std::size_t before = stored_part_count(*this, key);
  std::wstring target = target_name(key);
  if (!CredDeleteW(target.c_str(), CRED_TYPE_GENERIC, 0)) {
    DWORD code = GetLastError();
    if (code != ERROR_NOT_FOUND) return system_message(code);
  }
  return remove_parts_from(*this, key, 1, before);
}

}  // namespace quorvel::platform
