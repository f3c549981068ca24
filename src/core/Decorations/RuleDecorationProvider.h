#pragma once
// The user's highlight rules as decorations of one document. The model's list is read on every
// request, so a rule added in one window shows in every other at its next redraw.
#include <memory>

#include "Decorations/DecorationProvider.h"
#include "Decorations/RuleModel.h"
#include "Model/DocumentByteReader.h"

namespace quarn {

class RuleDecorationProvider final : public DecorationProvider {
 public:
  RuleDecorationProvider(std::shared_ptr<RuleModel> model, std::shared_ptr<DocumentByteReader> reader)
      : model(std::move(model)), reader(std::move(reader)) {}

  // Matches inside the first 256 KiB from the range's start.
  std::vector<Decoration> decorations(ByteRange in) override;

  const std::shared_ptr<RuleModel> model;
  const std::shared_ptr<DocumentByteReader> reader;
};

}  // namespace quarn
