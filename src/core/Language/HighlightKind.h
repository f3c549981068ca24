#pragma once
// The token classes a highlighter assigns; the theme gives each its colour.
namespace quarn {

enum class HighlightKind {
  string,
  number,
  constant,
  key,
  punctuation,
  comment,
  error,
  plain,
  keyword,
  type,
  function,
  identifier,
  operator_,
};

}  // namespace quarn
