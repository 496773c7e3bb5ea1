#include "secret_store_linux.hpp"

#include <memory>

#include <libsecret/secret.h>

namespace quorvel::platform {

namespace {

struct ErrorFree {
  void operator()(GError* e) const { g_error_free(e); }
};
using ErrorPtr = std::unique_ptr<GError, ErrorFree>;

struct PasswordFree {
  void operator()(gchar* p) const { secret_password_free(p); }
};
using PasswordPtr = std::unique_ptr<gchar, PasswordFree>;

SecretSchema make_schema(const std::string& name) {
  SecretSchema schema{};
  schema.name = name.c_str();
  schema.flags = SECRET_SCHEMA_NONE;
  schema.attributes[0] = {"key", SECRET_SCHEMA_ATTRIBUTE_STRING};
  schema.attributes[1] = {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING};
  return schema;
}

// The library's message names the failure (no bus, no provider, locked); it never holds the value.
bridge::SecretResult failure(GError* raw) {
  ErrorPtr error(raw);
  return bridge::SecretResult::failure(error && error->message ? error->message : "Secret Service failed");
}

// Lives until the warm-up's last callback; the library may hold on to the schema until then.
struct WarmUp {
  explicit WarmUp(const std::string& identifier) : name(identifier), schema(make_schema(name)) {}
  std::string name;
  SecretSchema schema;
};

void warm_searched(GObject*, GAsyncResult* result, gpointer data) {
  std::unique_ptr<WarmUp> warm(static_cast<WarmUp*>(data));
  GError* error = nullptr;
  GList* found = secret_password_search_finish(result, &error);
  g_list_free_full(found, g_object_unref);
  g_clear_error(&error);
}

void warm_connected(GObject*, GAsyncResult* result, gpointer data) {
  auto* warm = static_cast<WarmUp*>(data);
  GError* error = nullptr;
  SecretService* service = secret_service_get_finish(result, &error);
  if (!service) {
    g_clear_error(&error);
    delete warm;
    return;
  }
  g_object_unref(service);
  // Neither loads nor unlocks anything; the service just has the collection ready for the first read.
  secret_password_search(&warm->schema, SECRET_SEARCH_NONE, nullptr, warm_searched, warm, nullptr);
}

}  // namespace

void LibsecretStore::warm_up() const {
  // The library keeps the connected service and its session for the process; the synchronous calls
  // on worker threads reuse them.
  secret_service_get(SECRET_SERVICE_OPEN_SESSION, nullptr, warm_connected, new WarmUp(identifier_));
}

LibsecretStore::LibsecretStore(std::string app_identifier) : identifier_(std::move(app_identifier)) {}

bridge::SecretResult LibsecretStore::get(const std::string& key) {
  const SecretSchema schema = make_schema(identifier_);
  GError* error = nullptr;
  PasswordPtr value(secret_password_lookup_sync(&schema, nullptr, &error, "key", key.c_str(), nullptr));
  if (error) return failure(error);
  if (!value) return bridge::SecretResult::success();
  return bridge::SecretResult::success(std::string(value.get()));
}

bridge::SecretResult LibsecretStore::set(const std::string& key, const std::string& value) {
  const SecretSchema schema = make_schema(identifier_);
  const std::string label = identifier_ + ": " + key;
  GError* error = nullptr;
  gboolean stored = secret_password_store_sync(&schema, SECRET_COLLECTION_DEFAULT, label.c_str(), value.c_str(),
                                               nullptr, &error, "key", key.c_str(), nullptr);
  if (error || !stored) return failure(error);
  return bridge::SecretResult::success();
}

bridge::SecretResult LibsecretStore::remove(const std::string& key) {
  const SecretSchema schema = make_schema(identifier_);
  GError* error = nullptr;
  // FALSE without an error means there was nothing to remove, which is fine.
  secret_password_clear_sync(&schema, nullptr, &error, "key", key.c_str(), nullptr);
  if (error) return failure(error);
  return bridge::SecretResult::success();
}

}  // namespace quorvel::platform
