#pragma once
// Well-known values in the visible text, decorated: a swatch before hexadecimal colours, the UTC
// date after Unix time stamps, an underline under URLs, UUIDs and IPv4 addresses, and the decoded
// payload after JSON Web Tokens. Each kind is one fixed regular expression, compiled once per
// thread, run over a bounded window; where values overlap, the earlier-starting one wins, and on
// equal starts the earlier kind.
#include <array>
#include <memory>
#include <set>

#include "Decorations/DecorationProvider.h"
#include "Model/DocumentByteReader.h"

namespace quarn {

class ValueRecognizer final : public DecorationProvider {
 public:
  enum class Kind { hexColor, unixTimestamp, url, uuid, ipv4, jwt };
  static constexpr std::array<Kind, 6> kAllKinds = {Kind::hexColor, Kind::unixTimestamp, Kind::url,
                                                    Kind::uuid,     Kind::ipv4,          Kind::jwt};

  ValueRecognizer(std::shared_ptr<DocumentByteReader> reader, std::set<Kind> enabledKinds)
      : reader(std::move(reader)), enabledKinds(std::move(enabledKinds)) {}

  // Values inside the first 256 KiB from the range's start.
  std::vector<Decoration> decorations(ByteRange in) override;

  const std::shared_ptr<DocumentByteReader> reader;
  const std::set<Kind> enabledKinds;
};

}  // namespace quarn
