#pragma once
// The languages the editor recognises from a file's name.
namespace quarn {

enum class DocumentLanguage {
  json,
  xml,
  toml,
  markdown,
  python,
  javascript,
  rust,
  c,
  cpp,
  yaml,
  go,
  shell,
  html,
  css,
  swift,
  plain,
};

}  // namespace quarn
