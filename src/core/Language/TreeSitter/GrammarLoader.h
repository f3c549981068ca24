#pragma once
// Opens the grammar libraries shipped beside the program, once each: a library's handle is kept
// for the life of the process, since the languages it returns are used until the program ends.
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

struct TSLanguage;

namespace quarn {

// One library opened: its base name ("CGrammarYAML") and how long the dynamic loader took.
struct GrammarLoad {
  std::string name;
  double milliseconds = 0;
  friend bool operator==(const GrammarLoad&, const GrammarLoad&) = default;
};

class GrammarLoadObserver {
 public:
  virtual ~GrammarLoadObserver() = default;
  virtual void record(const GrammarLoad& load) = 0;
};

class GrammarLoading {
 public:
  virtual ~GrammarLoading() = default;
  // The language returned by `symbol` of the library "lib" + dylib + ".so"; null when the library
  // cannot be found or opened or lacks the symbol.
  virtual const TSLanguage* language(std::string_view dylib, std::string_view symbol) = 0;
};

class GrammarLoader final : public GrammarLoading {
 public:
  // The folders to search, in order, asked each time a library is first opened.
  using FolderSource = std::function<std::vector<std::filesystem::path>()>;

  explicit GrammarLoader(FolderSource folders = {});

  // The process's loader. It searches no folder until the application gives it its folders, which
  // it does at launch, before any document asks for a grammar.
  static GrammarLoader& shared();

  const TSLanguage* language(std::string_view dylib, std::string_view symbol) override;

  void setFolderSource(FolderSource folders);
  // Told about each library opened, outside the loader's lock.
  void setObserver(std::shared_ptr<GrammarLoadObserver> observer);
  std::shared_ptr<GrammarLoadObserver> observer() const;

 private:
  struct Opened {
    void* handle = nullptr;
    std::optional<GrammarLoad> load;  // only when the library was opened by this call
  };
  std::optional<Opened> open(const std::string& name);

  mutable std::mutex lock_;
  FolderSource folders_;
  std::unordered_map<std::string, void*> handles_;
  std::shared_ptr<GrammarLoadObserver> observer_;
};

}  // namespace quarn
