/*
 * Reads, writes and deletes secrets by key through libsecret's blocking calls. Each operation
 * builds the same schema from the identifier and passes the key as the lookup attribute, so get
 * and remove find what set stored. Library errors come back to the caller through failure.
 */
#include "secret_store_linux.hpp"

#include <libsecret/secret.h>

#include "glib_owners.hpp"

namespace quorvel::platform {

namespace {

using PasswordPtr = Owned<gchar, secret_password_free>;

// The schema points into the given string instead of copying it, so that string must outlive the
// schema; callers pass identifier_, which does.
SecretSchema make_schema(const std::string& name) {
  SecretSchema schema{};
  schema.name = name.c_str();
  schema.flags = SECRET_SCHEMA_NONE;
  schema.attributes[0] = {"key", SECRET_SCHEMA_ATTRIBUTE_STRING};
  // The null name ends the attribute list.
  schema.attributes[1] = {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING};
  return schema;
}

// The library's message names the failure (no bus, no provider, locked); it never holds the value.
Error failure(const GErrorPtr& error) {
  return Error{error && error->message ? error->message : "Secret Service failed"};
}

}  // namespace

LibsecretStore::LibsecretStore(std::string app_identifier) : identifier_(std::move(app_identifier)) {}

Result<std::optional<std::string>> LibsecretStore::get(const std::string& key) {
  const SecretSchema schema = make_schema(identifier_);
  GErrorPtr error;
  const PasswordPtr value(secret_password_lookup_sync(&schema, nullptr, out_param(error), "key", key.c_str(), nullptr));
  // A null value can mean failure or no entry, so the error is tested first; after that, null
  // means only that nothing is stored under the key.
  if (error) return failure(error);
  if (!value) return std::nullopt;
  return std::optional<std::string>(value.get());
}

Result<void> LibsecretStore::set(const std::string& key, const std::string& value) {
  const SecretSchema schema = make_schema(identifier_);
  // The label is what a keyring manager displays; lookups go by the "key" attribute.
  const std::string label = identifier_ + ": " + key;
  GErrorPtr error;
  const gboolean stored = secret_password_store_sync(&schema, SECRET_COLLECTION_DEFAULT, label.c_str(), value.c_str(),
                                                     nullptr, out_param(error), "key", key.c_str(), nullptr);
  if (error || !stored) return failure(error);
  return {};
}

Result<void> LibsecretStore::remove(const std::string& key) {
  const SecretSchema schema = make_schema(identifier_);
  GErrorPtr error;
  // FALSE without an error means there was nothing to remove, which is fine.
  secret_password_clear_sync(&schema, nullptr, out_param(error), "key", key.c_str(), nullptr);
  if (error) return failure(error);
  return {};
}

}  // namespace quorvel::platform
