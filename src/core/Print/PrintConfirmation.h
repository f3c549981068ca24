#pragma once
// The question before a long print: printing the whole document on this many pages or more asks
// first; a selection or the current page never asks, however many pages it fills.
#include <cstdint>
#include <optional>

#include "Print/PrintSettings.h"
#include "platform/WindowPrompter.h"

namespace quarn::PrintConfirmation {

inline constexpr int64_t kAskFromPages = 21;

// "Print all N pages?" with "Print" (go on) and "Cancel"; nothing when no question is due.
std::optional<AlertRequest> question(PrintScope scope, int64_t pages);

}  // namespace quarn::PrintConfirmation
