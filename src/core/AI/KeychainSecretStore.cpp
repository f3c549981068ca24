/*
 * Keeps API keys in the keyring through libsecret, which is opened at run time and reached through
 * a table of function pointers. The two factories at the end pair the fixed service name with the
 * account keyAccount gives, so a reader and a writer for the same kind reach the same item. Both
 * read and save first turn away the no-key account, then fetch the shared table, then take the
 * keyring lock. The owners of libsecret's results are declared after the lock, so they are
 * released while it is still held.
 */
#include "AI/KeychainSecretStore.h"

#include <libsecret/secret.h>

#include <memory>
#include <mutex>
#include <span>

#include "Encoding/UTF8Decoding.h"
#include "platform/SystemLibrary.h"

namespace quarn {

namespace {

constexpr const char* kNoKeyAccount = "ollama-no-key";

// libsecret, opened at the first keyring call instead of at the program's start, with the GLib
// calls that free what it returns.
#define QUARN_SECRET_FUNCTIONS(X)                                                                       \
  X(secret_password_lookup_binary_sync) X(secret_value_get) X(secret_value_unref) X(secret_value_new)    \
  X(secret_service_get_sync) X(secret_attributes_build) X(secret_service_search_sync)                     \
  X(secret_service_store_sync) X(secret_item_set_secret_sync) X(secret_item_delete_sync) X(g_error_free) \
  X(g_list_free_full) X(g_object_unref) X(g_hash_table_unref)

// One pointer per listed function, typed from the libsecret header by decltype, so a new function
// only has to be added to the list to be declared and bound.
struct SecretLibrary {
#define QUARN_SECRET_MEMBER(name) decltype(&::name) name = nullptr;
  QUARN_SECRET_FUNCTIONS(QUARN_SECRET_MEMBER)
#undef QUARN_SECRET_MEMBER

  // Null when libsecret is not installed.
  static const SecretLibrary* shared() {
    // The static runs its initializer once, even with several threads calling, and keeps a null
    // result too: a library installed later is found only after a restart.
    static const SecretLibrary* library = []() -> const SecretLibrary* {
      void* handle = openSystemLibrary("libsecret-1.so.0");
      if (!handle) return nullptr;
      auto loaded = std::make_unique<SecretLibrary>();
// A single missing function makes the whole library count as absent, so callers that get a table
// need not test its pointers.
#define QUARN_SECRET_BIND(name) \
  if (!bindSystemFunction(handle, #name, loaded->name)) return nullptr;
      QUARN_SECRET_FUNCTIONS(QUARN_SECRET_BIND)
#undef QUARN_SECRET_BIND
      return loaded.release();
    }();
    return library;
  }
};

constexpr const char* kNoLibraryMessage = "the keyring library (libsecret) is not installed";

// The attributes are matched without the schema's name, so an item stored by other means (for
// example `secret-tool store ... service org.quarn.Quarn account anthropic-api-key`) is found too.
const SecretSchema* schema() {
  // The static gives the returned pointer a lifetime beyond each call. Zero-initializing the
  // schema leaves the attribute after "account" without a name, which is how libsecret finds the
  // end of the list.
  static const SecretSchema value = [] {
    SecretSchema schema{};
    schema.name = KeychainSecretStore::kSchemaName;
    schema.flags = SECRET_SCHEMA_DONT_MATCH_NAME;
    schema.attributes[0] = {"service", SECRET_SCHEMA_ATTRIBUTE_STRING};
    schema.attributes[1] = {"account", SECRET_SCHEMA_ATTRIBUTE_STRING};
    return schema;
  }();
  return &value;
}

// Owns one GError and turns it into the failed step's sentence.
struct ErrorSlot {
  // GLib expects the error pointer to be null when a call starts. save can pass one slot to
  // several calls because it returns as soon as one of them has failed.
  const SecretLibrary& secret;
  GError* error = nullptr;
  ~ErrorSlot() {
    if (error) secret.g_error_free(error);
  }
  std::string failure(const char* step) const {
    // A call can fail without filling in the error, hence the fallback text.
    return std::string(step) + " failed: " + (error && error->message ? error->message : "unknown error");
  }
};

struct ValueRef {
  const SecretLibrary& secret;
  SecretValue* value;
  ~ValueRef() {
    if (value) secret.secret_value_unref(value);
  }
};

// Owns both the list and a reference to each item in it; an empty list is null, which
// g_list_free_full accepts.
struct ItemList {
  const SecretLibrary& secret;
  GList* items = nullptr;
  ~ItemList() { secret.g_list_free_full(items, secret.g_object_unref); }
};

struct ServiceRef {
  const SecretLibrary& secret;
  SecretService* service = nullptr;
  ~ServiceRef() {
    if (service) secret.g_object_unref(service);
  }
};

struct AttributeTable {
  const SecretLibrary& secret;
  GHashTable* table;
  ~AttributeTable() { secret.g_hash_table_unref(table); }
};

constexpr const char* kSaveStep = "Saving the API key in the keyring";

// One keyring call at a time: they run off the interface thread, and one may wait for the user
// to unlock the keyring.
std::mutex& keyringTurn() {
  static std::mutex turn;
  return turn;
}

}  // namespace

std::string KeychainSecretStore::keyAccount(AIProviderKind kind) {
  switch (kind) {
    case AIProviderKind::anthropic: return "anthropic-api-key";
    case AIProviderKind::openai: return "openai-api-key";
    case AIProviderKind::ollama: return kNoKeyAccount;
  }
  // A value outside the enumerators gets the no-key account, so nothing is looked up or stored for
  // it.
  return kNoKeyAccount;
}

std::optional<std::string> KeychainSecretStore::read() const {
  // Tested before shared(), so a provider without a key does not cause libsecret to be loaded.
  if (account == kNoKeyAccount) return std::nullopt;
  const SecretLibrary* secret = SecretLibrary::shared();
  if (!secret) return std::nullopt;
  const std::lock_guard turn(keyringTurn());
  ErrorSlot slot{*secret};
  // The last null ends the name and value pairs; the one after the schema is the unused
  // cancellable. A failed lookup and a missing item both come back as null, and the error text is
  // dropped with the slot.
  const ValueRef found{*secret, secret->secret_password_lookup_binary_sync(schema(), nullptr, &slot.error, "service",
                                                                           service.c_str(), "account", account.c_str(),
                                                                           nullptr)};
  if (!found.value) return std::nullopt;
  gsize length = 0;
  const gchar* data = secret->secret_value_get(found.value, &length);
  if (!data || length == 0) return std::nullopt;
  const std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(data), length);
  if (!isValidUTF8(bytes)) return std::nullopt;
  // Built with the explicit length, so a zero byte inside the secret does not cut it short.
  return std::string(data, length);
}

std::optional<std::string> KeychainSecretStore::save(const std::string& secret) {
  // The returned optional is the sentence describing a failure; an empty one means the key was
  // saved.
  if (account == kNoKeyAccount) return std::string(displayName(AIProviderKind::ollama)) + " needs no API key";
  const SecretLibrary* library = SecretLibrary::shared();
  if (!library) return std::string(kSaveStep) + " failed: " + kNoLibraryMessage;
  const SecretLibrary& lib = *library;
  const std::lock_guard turn(keyringTurn());
  ErrorSlot slot{lib};
  const ServiceRef connection{lib, lib.secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &slot.error)};
  if (!connection.service) return slot.failure(kSaveStep);
  const AttributeTable attributes{
      lib, lib.secret_attributes_build(schema(), "service", service.c_str(), "account", account.c_str(), nullptr)};
  const ValueRef value{lib, lib.secret_value_new(secret.data(), gssize(secret.size()), "text/plain")};
  // SECRET_SEARCH_ALL is needed to see duplicates, as the search otherwise stops at the first
  // match. SECRET_SEARCH_UNLOCK may prompt the user, so this call can block with the lock held.
  const ItemList existing{lib, lib.secret_service_search_sync(connection.service, schema(), attributes.table,
                                                              SecretSearchFlags(SECRET_SEARCH_ALL | SECRET_SEARCH_UNLOCK),
                                                              nullptr, &slot.error)};
  // A failed search also gives a null list. Without this test before the next one, it would pass
  // for "no item yet" and a new item would be stored.
  if (slot.error) return slot.failure(kSaveStep);
  if (!existing.items) {
    const std::string label = std::string("Quarn ") + account;
    if (!lib.secret_service_store_sync(connection.service, schema(), attributes.table, SECRET_COLLECTION_DEFAULT,
                                   label.c_str(), value.value, nullptr, &slot.error)) {
      return slot.failure(kSaveStep);
    }
    return std::nullopt;
  }
  // Replace in place, and leave one item per account.
  auto* first = static_cast<SecretItem*>(existing.items->data);
  // The new secret is written before the duplicates are deleted, so a failed write leaves every
  // existing item in place.
  if (!lib.secret_item_set_secret_sync(first, value.value, nullptr, &slot.error)) return slot.failure(kSaveStep);
  for (GList* rest = existing.items->next; rest; rest = rest->next) {
    // A fresh slot for each deletion keeps the error pointer null at the start of the call. A
    // failure here is not reported, because the key itself has already been saved.
    ErrorSlot ignored{lib};
    lib.secret_item_delete_sync(static_cast<SecretItem*>(rest->data), nullptr, &ignored.error);
  }
  return std::nullopt;
}

std::shared_ptr<SecretStore> KeychainSecretStores::store(AIProviderKind kind) const {
  return std::make_shared<KeychainSecretStore>(KeychainSecretStore::kService, KeychainSecretStore::keyAccount(kind));
}

std::shared_ptr<SecretWriting> KeychainSecretWriters::writer(AIProviderKind kind) const {
  return std::make_shared<KeychainSecretStore>(KeychainSecretStore::kService, KeychainSecretStore::keyAccount(kind));
}

}  // namespace quarn
