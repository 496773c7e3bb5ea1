#include "secret_store_win.hpp"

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

// The credential under `target`; null when there is none.
Result<Credential> read_credential(const std::wstring& target) {
  PCREDENTIALW cred = nullptr;
  if (!CredReadW(target.c_str(), CRED_TYPE_GENERIC, 0, &cred)) {
    const DWORD code = GetLastError();
    if (code == ERROR_NOT_FOUND) return Credential();
    return Error{system_message(code)};
  }
  return Credential(cred);
}

std::string blob_of(const CREDENTIALW& c) {
  return std::string(reinterpret_cast<const char*>(c.CredentialBlob), c.CredentialBlobSize);
}

Result<void> write_credential(const std::wstring& target, const std::wstring& user, std::string_view blob,
                              const std::wstring* comment) {
  CREDENTIALW cred{};
  cred.Type = CRED_TYPE_GENERIC;
  cred.TargetName = const_cast<wchar_t*>(target.c_str());
  cred.UserName = const_cast<wchar_t*>(user.c_str());
  cred.Comment = comment ? const_cast<wchar_t*>(comment->c_str()) : nullptr;
  cred.CredentialBlobSize = static_cast<DWORD>(blob.size());
  cred.CredentialBlob = reinterpret_cast<LPBYTE>(const_cast<char*>(blob.data()));
  cred.Persist = CRED_PERSIST_LOCAL_MACHINE;
  if (!CredWriteW(&cred, 0)) return Error{system_message(GetLastError())};
  return {};
}

// The number of credentials the value under `key` takes now, by the first one's comment (1 for a
// value kept whole, 0 when there is none).
std::size_t stored_part_count(const CredentialStore& store, std::string_view key) {
  Result<Credential> first = read_credential(store.target_name(key));
  if (!first || !first.value()) return 0;
  auto parts = parse_parts_comment(first.value()->Comment);
  return parts ? static_cast<std::size_t>(parts->count) : 1;
}

// Removes the part targets from `first` on: all of the `known` parts the value had (one gone
// missing does not stop it), then any beyond them up to the first that is missing.
Result<void> remove_parts_from(const CredentialStore& store, std::string_view key, std::size_t first,
                               std::size_t known) {
  for (std::size_t n = first;; ++n) {
    std::wstring target = store.part_target_name(key, n);
    if (!CredDeleteW(target.c_str(), CRED_TYPE_GENERIC, 0)) {
      DWORD code = GetLastError();
      if (code != ERROR_NOT_FOUND) return Error{system_message(code)};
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

Result<std::optional<std::string>> CredentialStore::get(const std::string& key) {
  Result<Credential> first = read_credential(target_name(key));
  if (!first) return first.error();
  if (!first.value()) return std::nullopt;
  std::string value = blob_of(*first.value());
  auto parts = parse_parts_comment(first.value()->Comment);
  if (!parts) return std::optional(std::move(value));
  for (std::size_t n = 1; n < parts->count && value.size() <= parts->bytes; ++n) {
    Result<Credential> part = read_credential(part_target_name(key, n));
    if (!part || !part.value()) {
      SecureZeroMemory(value.data(), value.size());
      return part ? Error{"the stored value is incomplete"} : part.error();
    }
    value += blob_of(*part.value());
  }
  // Never a mix of two writes, nor a part short: the whole value or a failure.
  if (value.size() != parts->bytes || fnv1a(value) != parts->check) {
    SecureZeroMemory(value.data(), value.size());
    return Error{"the stored value is incomplete"};
  }
  return std::optional(std::move(value));
}

Result<void> CredentialStore::set(const std::string& key, const std::string& text) {
  const std::string_view value = text;
  const std::wstring user = to_wide(identifier_);
  const std::size_t before = stored_part_count(*this, key);
  const std::size_t count = value.empty() ? 1 : (value.size() + kPartBytes - 1) / kPartBytes;
  // The later parts first, the first one last: its comment is what makes them count, so a write
  // that stops half-way reads as the check's failure, never as a wrong value.
  for (std::size_t n = 1; n < count; ++n) {
    Result<void> written =
        write_credential(part_target_name(key, n), user, value.substr(n * kPartBytes, kPartBytes), nullptr);
    if (!written) return written;
  }
  const std::wstring comment = parts_comment(count, value);
  if (Result<void> written = write_credential(target_name(key), user, value.substr(0, kPartBytes), &comment); !written)
    return written;
  return remove_parts_from(*this, key, count, before);
}

Result<void> CredentialStore::remove(const std::string& key) {
  const std::size_t before = stored_part_count(*this, key);
  std::wstring target = target_name(key);
  if (!CredDeleteW(target.c_str(), CRED_TYPE_GENERIC, 0)) {
    DWORD code = GetLastError();
    if (code != ERROR_NOT_FOUND) return Error{system_message(code)};
  }
  return remove_parts_from(*this, key, 1, before);
}

}  // namespace quorvel::platform
