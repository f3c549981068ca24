#pragma once
// The user's order of text: the ICU collator of a locale at secondary strength with normalisation
// on, so case is ignored, accents are not, and canonically equivalent texts are equal. Sorting
// goes through sort keys, which compare with memcmp exactly as the collator compares the texts, so
// each text is collated once rather than once per comparison.
#include <memory>
#include <string>
#include <string_view>

struct UCollator;

namespace quarn {

class TextCollator {
 public:
  // The collation of the given ICU locale ("" is the root collation); the root collation when the
  // locale is unknown to ICU.
  explicit TextCollator(const std::string& locale);
  ~TextCollator();
  TextCollator(TextCollator&&) noexcept;
  TextCollator& operator=(TextCollator&&) noexcept;

  // The ICU locale of collation from the environment, in the order the C library reads it (LC_ALL,
  // LC_COLLATE, LANG); the root collation for "C", "POSIX" or nothing.
  static std::string currentLocale();

  // Appends the sort key of UTF-8 text (ill-formed bytes collate as U+FFFD) without its final
  // zero byte, so keys can be padded with zeros and keep their order. Appends the text's own bytes
  // when ICU cannot collate it.
  void appendSortKey(std::string_view text, std::string& out);
  std::string sortKey(std::string_view text);

 private:
  struct Closer {
    void operator()(UCollator* collator) const;
  };
  std::unique_ptr<UCollator, Closer> collator_;
  std::u16string scratch_;
  std::string key_;
};

}  // namespace quarn
