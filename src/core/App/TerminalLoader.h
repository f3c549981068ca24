#pragma once
// Finds libQuarnTerminal.so in the program's library folders, once per loader, and wraps its four
// entry points and the optional one that names a terminal's running job. The library is not part
// of the program: a missing file, one that does not open or one without some entry point leaves
// those operations doing nothing, and the search is not repeated while the program runs. A terminal is an opaque pointer to a view object of the
// interface's toolkit, made and released by the library.
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Color/SRGBAColor.h"

namespace quarn {

class TerminalLoader {
 public:
  static constexpr std::string_view kLibraryFileName = "libQuarnTerminal.so";

  // The folders to search, in order; asked once, at the first use.
  using FolderSource = std::function<std::vector<std::filesystem::path>()>;

  // A mounted terminal: its view, which is also the token the library knows it by.
  struct Terminal {
    void* view = nullptr;
    void* token = nullptr;
  };

  explicit TerminalLoader(FolderSource folders);
  ~TerminalLoader() = default;
  TerminalLoader(const TerminalLoader&) = delete;
  TerminalLoader& operator=(const TerminalLoader&) = delete;

  // The process's loader, searching QuarnResources' library folders.
  static TerminalLoader& shared();

  // A new terminal of the type, started in `folder` when one is given; nothing without a library,
  // without its make function or when the library makes none.
  std::optional<Terminal> makeTerminal(const std::string& term, const std::optional<std::filesystem::path>& folder);
  // Background, foreground and caret, as sRGB red, green and blue; alpha is not passed.
  void setColors(void* token, const SRGBAColor& background, const SRGBAColor& foreground, const SRGBAColor& caret);
  void release(void* token);
  // The terminal's text; nothing when the library cannot give it.
  std::optional<std::string> text(void* token);

  // The program the terminal's shell waits for, by name (empty when it has none); nothing while the
  // shell waits for a command, or when the library cannot tell.
  std::optional<std::string> foregroundJob(void* token);

  // The file that was loaded; nothing before the search or when none opened.
  std::optional<std::filesystem::path> loadedFile();

 private:
  using MakeFunction = void* (*)(const char*, const char*);
  using ReleaseFunction = void (*)(void*);
  using TextFunction = char* (*)(void*);
  using ColorsFunction = void (*)(void*, double, double, double, double, double, double, double, double, double);

  void load();

  FolderSource folders_;
  MakeFunction makeFn_ = nullptr;
  ReleaseFunction releaseFn_ = nullptr;
  TextFunction textFn_ = nullptr;
  ColorsFunction colorsFn_ = nullptr;
  // Optional: a library without it never reports a running job.
  TextFunction jobFn_ = nullptr;
  bool loaded_ = false;
  std::optional<std::filesystem::path> file_;
  std::mutex lock_;
};

}  // namespace quarn
