#pragma once
// The registrars of the application's commands, in the order the document controller calls them:
// each adds its commands (titles, menu places, default chords) to the registry, acting through the
// scope. Main thread.
#include "Commands/CodeCommands.h"
#include "Commands/CommandRegistry.h"
#include "Commands/CommandScope.h"
#include "Commands/FileCommands.h"
#include "Commands/FindCommands.h"
#include "Commands/NavigationCommands.h"

namespace quarn {

// The registrars below are not built yet: they register nothing (CommandRegistrarStandIns.cpp).
namespace AppMenuCommands {
void registerAppMenu(CommandRegistry& registry, const CommandScope& scope);
void registerHelp(CommandRegistry& registry);
}  // namespace AppMenuCommands
namespace ViewCommands {
void registerLayout(CommandRegistry& registry, const CommandScope& scope);
void registerStructureToggles(CommandRegistry& registry, const CommandScope& scope);
void registerChromeToggles(CommandRegistry& registry, const CommandScope& scope);
void registerChangeTracking(CommandRegistry& registry, const CommandScope& scope);
}  // namespace ViewCommands
namespace PanelCommands {
void registerDocumentPanels(CommandRegistry& registry, const CommandScope& scope);
void registerInspectionPanels(CommandRegistry& registry, const CommandScope& scope);
void registerSides(CommandRegistry& registry, const CommandScope& scope);
void registerPlacement(CommandRegistry& registry, const CommandScope& scope);
}  // namespace PanelCommands
namespace LensCommands {
void registerViewModes(CommandRegistry& registry, const CommandScope& scope);
void registerTableCommands(CommandRegistry& registry, const CommandScope& scope);
void registerLogCommands(CommandRegistry& registry, const CommandScope& scope);
void registerByteOptions(CommandRegistry& registry, const CommandScope& scope);
}  // namespace LensCommands
namespace AICommands {
void registerCommands(CommandRegistry& registry, const CommandScope& scope);
}  // namespace AICommands

}  // namespace quarn
