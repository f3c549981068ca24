/*
 * Opens the terminal library at run time and keeps the addresses of its functions, through which
 * the public operations then go. Those operations, except loadedFile, begin with load(), so
 * whichever is called first does the search and later ones return from it at once. The search runs
 * under lock_; the pointers are then read without the lock, since only that one search writes
 * them.
 */
#include "App/TerminalLoader.h"

#include <dlfcn.h>

#include <cstdlib>
#include <memory>
#include <system_error>

#include "App/QuarnResources.h"

namespace quarn {

TerminalLoader::TerminalLoader(FolderSource folders) : folders_(std::move(folders)) {}

TerminalLoader& TerminalLoader::shared() {
  static TerminalLoader loader([] { return QuarnResources::nativeLibraryDirectories(); });
  return loader;
}

void TerminalLoader::load() {
  std::lock_guard guard(lock_);
  if (loaded_) return;
  // Set before the search, so one that finds nothing also counts and is not tried again.
  loaded_ = true;
  if (!folders_) return;
  for (const std::filesystem::path& folder : folders_()) {
    // A relative folder would be looked up from the working directory, which anyone may choose.
    if (!folder.is_absolute()) continue;
    std::filesystem::path file = folder / kLibraryFileName;
    std::error_code error;
    if (!std::filesystem::exists(file, error)) continue;
    // The library stays loaded for the life of the process: its views outlive any one call.
    void* handle = ::dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    // A file that does not open passes the search on to the next folder; the first that opens ends
    // it, even when it lacks some functions.
    if (!handle) continue;
    file_ = file;
    // dlsym gives null for a missing name, so each pointer can be null on its own and its caller
    // tests it.
    makeFn_ = reinterpret_cast<MakeFunction>(::dlsym(handle, "quarn_terminal_make"));
    releaseFn_ = reinterpret_cast<ReleaseFunction>(::dlsym(handle, "quarn_terminal_release"));
    textFn_ = reinterpret_cast<TextFunction>(::dlsym(handle, "quarn_terminal_text"));
    colorsFn_ = reinterpret_cast<ColorsFunction>(::dlsym(handle, "quarn_terminal_set_colors"));
    jobFn_ = reinterpret_cast<TextFunction>(::dlsym(handle, "quarn_terminal_foreground_job"));
    return;
  }
}

std::optional<TerminalLoader::Terminal> TerminalLoader::makeTerminal(
    const std::string& term, const std::optional<std::filesystem::path>& folder) {
  load();
  if (!makeFn_) return std::nullopt;
  std::string path = folder ? folder->string() : std::string();
  // Without a folder the library gets a null pointer, not an empty path.
  void* made = makeFn_(term.c_str(), folder ? path.c_str() : nullptr);
  if (!made) return std::nullopt;
  return Terminal{made, made};
}

void TerminalLoader::setColors(void* token, const SRGBAColor& background, const SRGBAColor& foreground,
                               const SRGBAColor& caret) {
  load();
  if (!colorsFn_) return;
  colorsFn_(token, background.red, background.green, background.blue, foreground.red, foreground.green, foreground.blue,
            caret.red, caret.green, caret.blue);
}

void TerminalLoader::release(void* token) {
  load();
  if (releaseFn_) releaseFn_(token);
}

namespace {

std::optional<std::string> takeString(char* string) {
  // Takes ownership, so the string is freed even if copying it throws. Null becomes nothing, while
  // an empty string stays a value.
  std::unique_ptr<char, decltype(&std::free)> owned(string, &std::free);
  if (!owned) return std::nullopt;
  return std::string(owned.get());
}

}  // namespace

std::optional<std::string> TerminalLoader::text(void* token) {
  load();
  return textFn_ ? takeString(textFn_(token)) : std::nullopt;
}

std::optional<std::string> TerminalLoader::foregroundJob(void* token) {
  load();
  return jobFn_ ? takeString(jobFn_(token)) : std::nullopt;
}

std::optional<std::filesystem::path> TerminalLoader::loadedFile() {
  std::lock_guard guard(lock_);
  return file_;
}

}  // namespace quarn
