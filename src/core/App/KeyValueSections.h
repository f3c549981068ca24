#pragma once
// What the inspector and performance panels show: titled sections of labelled values, in order.
#include <string>
#include <vector>

namespace quarn {

struct KeyValueSections {
  struct Row {
    std::string label;
    std::string value;
    // The value is a sentence: it wraps in the panel's width instead of being shortened.
    bool wraps = false;
    friend bool operator==(const Row&, const Row&) = default;
  };
  struct Section {
    std::string title;
    std::vector<Row> rows;
    friend bool operator==(const Section&, const Section&) = default;
  };

  std::vector<Section> sections;
  friend bool operator==(const KeyValueSections&, const KeyValueSections&) = default;
};

}  // namespace quarn
