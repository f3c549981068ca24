#pragma once
// The grammar packs of the 14 highlighted languages. JSON is linked in and always present; the
// others come from libraries loaded on first use, and a pack whose library cannot be loaded is
// absent (null) for the rest of the run.
#include <array>
#include <mutex>
#include <optional>
#include <string_view>

#include "Language/HighlightKind.h"
#include "Language/TreeSitter/GrammarLoader.h"
#include "Language/TreeSitter/GrammarPack.h"

namespace quarn {

// The packs one loader yields, each built once, thread-safely, on first use: the catalog's packs
// over the shared loader, or a test's over a loader of its own folders.
class GrammarPacks {
 public:
  enum class RunTime { yaml, toml, xml, go, bash, html, css, python, javascript, rust, c, cpp, swift };
  static constexpr size_t kRunTimeCount = 13;

  explicit GrammarPacks(GrammarLoading& loader) : loader_(loader) {}
  GrammarPacks(const GrammarPacks&) = delete;
  GrammarPacks& operator=(const GrammarPacks&) = delete;

  static const GrammarPack& json();
  const GrammarPack* pack(RunTime language);
  // The base name of the library that holds the language's grammar ("CGrammarYAML").
  static std::string_view library(RunTime language);

 private:
  struct Slot {
    std::once_flag once;
    std::optional<GrammarPack> pack;
  };
  GrammarLoading& loader_;
  std::array<Slot, kRunTimeCount> slots_;
};

namespace GrammarCatalog {

// The packs over the process's shared loader.
GrammarPacks& packs();

const GrammarPack& json();
const GrammarPack* yaml();
const GrammarPack* toml();
const GrammarPack* xml();
const GrammarPack* go();
const GrammarPack* bash();
const GrammarPack* html();
const GrammarPack* css();
const GrammarPack* python();
const GrammarPack* javascript();
const GrammarPack* rust();
const GrammarPack* c();
const GrammarPack* cpp();
const GrammarPack* swift();

// Capture names are compared whole: "string.special" is not "string".
std::optional<HighlightKind> codeCaptureKind(std::string_view captureName);
std::optional<HighlightKind> dataCaptureKind(std::string_view captureName);
std::optional<HighlightKind> jsonCaptureKind(std::string_view captureName);

}  // namespace GrammarCatalog

namespace JSONGrammar {
// The linked-in JSON language.
const TSLanguage* language();
}  // namespace JSONGrammar

}  // namespace quarn
