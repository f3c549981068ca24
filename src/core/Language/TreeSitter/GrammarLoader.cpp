/*
 * Finds a grammar library in the configured folders, loads it and calls the named function in it
 * to get a language. language() first asks open() for a handle, which comes from the table of
 * earlier loads or from a fresh dlopen, and then resolves the symbol. One mutex guards the
 * folders, handles and observer; it is released before the observer and the library's function
 * run.
 */
#include "Language/TreeSitter/GrammarLoader.h"

#include <dlfcn.h>

#include <chrono>
#include <system_error>

namespace quarn {

GrammarLoader::GrammarLoader(FolderSource folders) : folders_(std::move(folders)) {}

GrammarLoader& GrammarLoader::shared() {
  static GrammarLoader loader;
  return loader;
}

void GrammarLoader::setFolderSource(FolderSource folders) {
  std::lock_guard guard(lock_);
  folders_ = std::move(folders);
}

void GrammarLoader::setObserver(std::shared_ptr<GrammarLoadObserver> observer) {
  std::lock_guard guard(lock_);
  observer_ = std::move(observer);
}

std::shared_ptr<GrammarLoadObserver> GrammarLoader::observer() const {
  std::lock_guard guard(lock_);
  return observer_;
}

std::optional<GrammarLoader::Opened> GrammarLoader::open(const std::string& name) {
  std::lock_guard guard(lock_);
  if (auto found = handles_.find(name); found != handles_.end()) return Opened{found->second, std::nullopt};
  if (!folders_) return std::nullopt;
  const std::string fileName = "lib" + name + ".so";
  // The folder source runs with the lock held, so it must not call back into this loader.
  for (const std::filesystem::path& folder : folders_()) {
    std::filesystem::path file = folder / fileName;
    std::error_code error;
    if (!std::filesystem::exists(file, error)) continue;
    auto started = std::chrono::steady_clock::now();
    // Local binding: grammars all define the same helper names and must not see each other's.
    void* handle = ::dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    // A file that does not load does not end the search; a later folder may hold one that does.
    if (!handle) continue;
    std::chrono::duration<double, std::milli> elapsed = std::chrono::steady_clock::now() - started;
    handles_.emplace(name, handle);
    return Opened{handle, GrammarLoad{name, elapsed.count()}};
  }
  // A failure is not stored, so the next call for this name searches the folders again.
  return std::nullopt;
}

const TSLanguage* GrammarLoader::language(std::string_view dylib, std::string_view symbol) {
  std::optional<Opened> opened = open(std::string(dylib));
  if (!opened) return nullptr;
  if (opened->load) {
    // observer() copies the shared pointer under the lock, which keeps the receiver alive here
    // even if setObserver replaces it meanwhile.
    if (std::shared_ptr<GrammarLoadObserver> receiver = observer()) receiver->record(*opened->load);
  }
  void* entry = ::dlsym(opened->handle, std::string(symbol).c_str());
  if (!entry) return nullptr;
  auto function = reinterpret_cast<const TSLanguage* (*)()>(entry);
  return function();
}

}  // namespace quarn
