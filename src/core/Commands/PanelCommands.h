#pragma once
// The commands of the dock's panels: showing and hiding five of them, moving the two-sided ones to
// their other side, docking or floating each, and the folder tree's hidden files. They read what
// the dock stored at the moment they are evaluated, so check marks and titles follow changes made
// from the sidebars, floating windows and other windows; without the application they are off.
#include "Commands/CommandRegistry.h"
#include "Commands/CommandScope.h"

namespace quarn::PanelCommands {

// "view.outline", "ai.toggleChat".
void registerDocumentPanels(CommandRegistry& registry, const CommandScope& scope);
// "view.inspector", "view.perf", "view.shell".
void registerInspectionPanels(CommandRegistry& registry, const CommandScope& scope);
// "panel.<panel>.toggleSide" for each panel that may dock on the left or the right.
void registerSides(CommandRegistry& registry, const CommandScope& scope);
// "workspace.toggleHidden", then "panel.<panel>.toggleDocked" for every panel.
void registerPlacement(CommandRegistry& registry, const CommandScope& scope);

}  // namespace quarn::PanelCommands
