#pragma once
// The selection's lines and characters as the inspector shows them, counted off the interface
// thread: they take up to a mebibyte of the document's bytes, and a remote provider's read is a
// round trip to its host. One count per state of the document and selection, kept until either
// changes; at most one runs at a time, and a newer selection asked for meanwhile is counted after it.
// Main thread.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "App/DocumentInspectorAssembler.h"
#include "Model/ByteRange.h"

namespace quarn {

class ContentProvider;
class PieceTableBuffer;

class SelectionCountSample {
 public:
  // The counts of `range` in the buffer at `revision` over `provider`; nothing while they are
  // counted, which starts on the pool the first time this state is asked about.
  std::optional<SelectionCounts> counts(const std::shared_ptr<PieceTableBuffer>& buffer,
                                        const std::shared_ptr<ContentProvider>& provider, int64_t revision,
                                        ByteRange range);

  // A count finished: the answer is there to show.
  std::function<void()> onReady;

 private:
  struct Key {
    std::weak_ptr<PieceTableBuffer> buffer;
    std::weak_ptr<ContentProvider> provider;
    int64_t revision = 0;
    ByteRange range;
  };
  static bool same(const Key& key, const std::shared_ptr<PieceTableBuffer>& buffer,
                   const std::shared_ptr<ContentProvider>& provider, int64_t revision, ByteRange range);
  void start(std::shared_ptr<const PieceTableBuffer> snapshot, ByteRange range);

  std::optional<Key> key_;
  std::optional<SelectionCounts> answer_;
  bool counting_ = false;
  // The newest state asked for while an older one was still counted.
  std::shared_ptr<const PieceTableBuffer> waiting_;
  uint64_t generation_ = 0;
  std::shared_ptr<const int> lifetime_ = std::make_shared<const int>(0);
};

}  // namespace quarn
