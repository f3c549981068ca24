#pragma once
// What the ribbon under the find bar holds: the lens switcher, the active lens's own controls, the
// font size buttons, the actions of the current lens and a fixed trailing group of panel toggles,
// decided from the lens, a coarse document type and four flags of the window. Pure: no views, no
// global state; the ribbon builder turns the entries into controls and skips commands the registry
// does not know.
#include <string>
#include <unordered_map>
#include <vector>

#include "Commands/CommandID.h"
#include "Model/DocumentViewMode.h"

namespace quarn {

struct RibbonLens {
  DocumentViewMode mode = DocumentViewMode::text;
  std::string title;       // the lens's display name
  std::string symbolName;  // its button's icon

  bool operator==(const RibbonLens&) const = default;
};

struct RibbonEntry {
  enum class Kind {
    command,        // a push button that runs `id`
    toggle,         // a button that also shows `id`'s on-state
    lensSwitch,     // one button per lens of `lenses`
    lensControls,   // where the active lens's own controls go
    separator,      // a thin vertical divider
    flexibleSpace,  // splits the ribbon into a leading and a trailing group
  };

  Kind kind = Kind::separator;
  CommandID id;
  std::vector<RibbonLens> lenses;

  static RibbonEntry command(CommandID id) { return {Kind::command, std::move(id), {}}; }
  static RibbonEntry toggle(CommandID id) { return {Kind::toggle, std::move(id), {}}; }
  static RibbonEntry lensSwitch(std::vector<RibbonLens> lenses) { return {Kind::lensSwitch, {}, std::move(lenses)}; }
  static RibbonEntry lensControls() { return {Kind::lensControls, {}, {}}; }
  static RibbonEntry separator() { return {Kind::separator, {}, {}}; }
  static RibbonEntry flexibleSpace() { return {Kind::flexibleSpace, {}, {}}; }

  bool operator==(const RibbonEntry&) const = default;
};

enum class RibbonDocType { json, xml, toml, csv, ndjson, markdown, plainText, binary, unknown };

struct RibbonState {
  bool isDirty = false;       // unsaved changes
  bool canFold = false;       // text lens, no wrapping, at least one foldable region
  bool hasOutline = false;    // not read here; part of the ribbon's layout key only
  bool hasSelection = false;  // the primary selection is not empty

  bool operator==(const RibbonState&) const = default;
};

namespace RibbonModel {

// The entries left to right.
std::vector<RibbonEntry> resolve(DocumentViewMode viewMode, RibbonDocType docType, const RibbonState& state,
                                 const std::vector<RibbonLens>& availableLenses);

// The icon of each command that can appear on the ribbon, for commands that name none themselves.
const std::unordered_map<std::string, std::string>& commandSymbols();

}  // namespace RibbonModel

}  // namespace quarn
