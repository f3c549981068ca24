#pragma once
// The registrars of the application's commands, in the order the document controller calls them:
// each adds its commands (titles, menu places, default chords) to the registry, acting through the
// scope. Main thread.
#include "Commands/CommandRegistry.h"
#include "Commands/CommandScope.h"
#include "Commands/FileCommands.h"

namespace quarn {

namespace FileCommands {
void registerOpening(CommandRegistry& registry, const CommandScope& scope);
// registerSaving is declared in Commands/FileCommands.h.
void registerWindows(CommandRegistry& registry, const CommandScope& scope);
}  // namespace FileCommands
namespace FindCommands {
void registerCommands(CommandRegistry& registry, const CommandScope& scope);
}  // namespace FindCommands
namespace NavigationCommands {
void registerGoTo(CommandRegistry& registry, const CommandScope& scope);
void registerMultiCursor(CommandRegistry& registry, const CommandScope& scope);
void registerReveal(CommandRegistry& registry, const CommandScope& scope);
}  // namespace NavigationCommands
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
namespace CodeCommands {
void registerFolding(CommandRegistry& registry, const CommandScope& scope);
void registerEncoding(CommandRegistry& registry, const CommandScope& scope);
void registerFormatting(CommandRegistry& registry, const CommandScope& scope);
void registerTransforms(CommandRegistry& registry, const CommandScope& scope);
void registerSelectionTransforms(CommandRegistry& registry, const CommandScope& scope);
}  // namespace CodeCommands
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
