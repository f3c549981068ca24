/*
 * Describes the Code menu's items as records whose closures ask the current window's code
 * operations at the time of use. Tests and actions that need the window hold their own copy of the
 * scope and look it up again on each call, so nothing a test found is reused by the action. The
 * actions check for the code operations themselves and do nothing without them, even if the window
 * changed after the test. Commands that set runsAtOnce keep their closures as written; the
 * registry may put the others behind waiting input and have their test asked again.
 */
#include "Commands/CodeCommands.h"

#include "Commands/CommandClosures.h"
#include "Format/TextTransform.h"
#include "Language/LanguageDetector.h"
#include "platform/Dispatch.h"

namespace quarn::CodeCommands {

namespace {

using CommandClosures::ask;
using CommandClosures::perform;

// Copied into each record's menuPath; a single title puts the items directly in the Code menu,
// without a submenu.
const std::vector<std::string> kCodeMenu{"Code"};

// The test shared by commands that work on the document's text: an open document, then the text
// lens, then a window with code operations. The last is a pointer of which only the presence
// counts. The scope is captured by value because the closure lives on in the registry after the
// registering function has returned.
std::function<bool()> textDocument(const CommandScope& scope) {
  return [scope] { return scope.hasDocument() && scope.isTextLens() && scope.code(); };
}

// Folds only exist in the text lens without soft wrap, and only where the structure gave some.
std::function<bool()> foldable(const CommandScope& scope) {
  return [scope] {
    // Any other lens answers here, before the code operations are looked up.
    if (!scope.isTextLens()) return false;
    const CodeCommandActions* code = scope.code();
    // The pointer test must come first, since a window may have no code operations and the next
    // two questions go through it. Turning soft wrap on disables the three folding commands even
    // where foldable regions exist.
    return code && !code->isWrapEnabled() && code->hasFoldableRegions();
  };
}

// perform binds only operations without arguments, so the transform's kind is captured here. The
// operations are looked up when the action runs, not when the command is registered.
std::function<void()> transform(const CommandScope& scope, TextTransform kind) {
  return [scope, kind] {
    if (CodeCommandActions* code = scope.code()) code->applyTextTransform(kind);
  };
}

}  // namespace

// The group spans two menu sections, 1 for folding and 3 for highlight rules, with the transforms'
// section 2 between them, so registration order is not menu order.
void registerFolding(CommandRegistry& registry, const CommandScope& scope) {
  // The test asks whether there are foldable regions at all, not whether the caret is in one, so
  // the command can be enabled with the caret outside every region.
  registry.registerCommand({.id = "fold.toggle",
                            .title = "Fold / Unfold",
                            .subtitle = "Collapse or expand the region at the cursor",
                            .defaultChord = KeyChord::parse("opt+cmd+."),
                            .menuPath = kCodeMenu,
                            .menuSection = foldingSection,
                            .isEnabled = foldable(scope),
                            .run = perform(scope, &CommandScope::code, &CodeCommandActions::toggleFoldAtCaret)});
  registry.registerCommand({.id = "fold.all",
                            .title = "Fold All",
                            .subtitle = "Collapse every foldable region",
                            .menuPath = kCodeMenu,
                            .menuSection = foldingSection,
                            .isEnabled = foldable(scope),
                            .run = perform(scope, &CommandScope::code, &CodeCommandActions::foldAll)});
  registry.registerCommand({.id = "fold.unfoldAll",
                            .title = "Unfold All",
                            .subtitle = "Expand every collapsed region",
                            .menuPath = kCodeMenu,
                            .menuSection = foldingSection,
                            .isEnabled = foldable(scope),
                            .run = perform(scope, &CommandScope::code, &CodeCommandActions::unfoldAll)});
  // Uses textDocument rather than foldable, so it stays available under soft wrap and in text
  // without regions. It may run at once because it only opens a prompt.
  registry.registerCommand({.id = "decorations.addRule",
                            .title = "Add Highlight Rule…",
                            .subtitle = "Color text matching a regex (saved, applies everywhere)",
                            .menuPath = kCodeMenu,
                            .menuSection = highlightRuleSection,
                            .isEnabled = textDocument(scope),
                            .run = perform(scope, &CommandScope::code, &CodeCommandActions::promptAddHighlightRule),
                            .runsAtOnce = true});
  // The rules are everybody's: whether there are any does not depend on the window.
  registry.registerCommand({.id = "decorations.clearRules",
                            .title = "Clear Highlight Rules",
                            .subtitle = "Remove all user highlight rules",
                            .menuPath = kCodeMenu,
                            .menuSection = highlightRuleSection,
                            .isEnabled =
                                [app = scope.app] {
                                  // The lock keeps the application alive while it is asked; once
                                  // the application is gone the command is disabled.
                                  std::shared_ptr<CommandApplication> application = app.lock();
                                  return application && application->hasHighlightRules();
                                },
                            .run = perform(scope, &CommandScope::code, &CodeCommandActions::clearHighlightRules)});
}

// Only the first of the two commands runs at once: it opens a prompt, while the conversion changes
// the document and so takes its turn behind earlier input.
void registerEncoding(CommandRegistry& registry, const CommandScope& scope) {
  registry.registerCommand({.id = "encoding.reopen",
                            .title = "Reopen with Encoding…",
                            .subtitle = "Re-decode the file as a chosen text encoding",
                            .menuPath = kCodeMenu,
                            .menuSection = encodingSection,
                            .isEnabled =
                                [scope] {
                                  // The file belongs to the window, so the window is fetched
                                  // itself instead of going through scope.code(). A document
                                  // without a file has nothing to decode again and leaves the
                                  // command disabled. The lens is not asked.
                                  CommandTarget* window = scope.current();
                                  return window && window->fileURL() && window->codeActions();
                                },
                            .run = perform(scope, &CommandScope::code, &CodeCommandActions::promptReopenWithEncoding),
                            .runsAtOnce = true});
  // Asked off the main thread it answers false without touching the window.
  registry.registerCommand({.id = "encoding.convertToUTF8",
                            .title = "Convert to UTF-8",
                            .subtitle = "Transcode a legacy/UTF-16 file to editable UTF-8",
                            .menuPath = kCodeMenu,
                            .menuSection = encodingSection,
                            .isEnabled =
                                [scope] {
                                  // Must stay ahead of scope.code(), which already reaches for the
                                  // window.
                                  if (!MainQueue::isMainThread()) return false;
                                  const CodeCommandActions* code = scope.code();
                                  return code && code->canConvertToUTF8();
                                },
                            .run = perform(scope, &CommandScope::code, &CodeCommandActions::convertToUTF8)});
}

// Both commands rewrite the text and leave runsAtOnce off. When the registry has a turn set, their
// test is asked again once their turn comes, because the input before them may have changed
// whether the document can be formatted.
void registerFormatting(CommandRegistry& registry, const CommandScope& scope) {
  registry.registerCommand({.id = "format.document",
                            .title = "Format Document",
                            .subtitle = "Pretty-print JSON / XML / TOML",
                            .defaultChord = KeyChord::parse("shift+opt+f"),
                            .menuPath = kCodeMenu,
                            .menuSection = formattingSection,
                            .isEnabled =
                                [scope] {
                                  // Fetched once, so the null test and canFormat below see the
                                  // same object. canFormat is asked last, only for a document
                                  // shown in the text lens.
                                  const CodeCommandActions* code = scope.code();
                                  return scope.hasDocument() && scope.isTextLens() && code && code->canFormat();
                                },
                            .run = perform(scope, &CommandScope::code, &CodeCommandActions::formatDocument)});
  registry.registerCommand({.id = "format.minify",
                            .title = "Minify Document",
                            .subtitle = "Compact JSON / XML",
                            .menuPath = kCodeMenu,
                            .menuSection = formattingSection,
                            .isEnabled =
                                [scope] {
                                  // Minifying needs its own question: the subtitles offer TOML for
                                  // formatting but not for minifying, so canFormat could not stand
                                  // in for canMinify.
                                  const CodeCommandActions* code = scope.code();
                                  return scope.hasDocument() && scope.isTextLens() && code && code->canMinify();
                                },
                            .run = perform(scope, &CommandScope::code, &CodeCommandActions::minifyDocument)});
}

// The three commands differ in the TextTransform value they bind and share one test. None runs at
// once: a transform changes the text, so keys typed before it have to reach the document first.
void registerTransforms(CommandRegistry& registry, const CommandScope& scope) {
  registry.registerCommand({.id = "transform.trimTrailing",
                            .title = "Trim Trailing Whitespace",
                            .subtitle = "Remove spaces/tabs at the end of every line",
                            .menuPath = kCodeMenu,
                            .menuSection = transformSection,
                            .isEnabled = textDocument(scope),
                            .run = transform(scope, TextTransform::trimTrailingWhitespace)});
  // Although it confirms first, it is not marked runsAtOnce, so the confirmation also waits for
  // its turn.
  registry.registerCommand({.id = "transform.collapseWhitespace",
                            .title = "Collapse Whitespace",
                            .subtitle = "Collapse runs of spaces/tabs to one space (confirms first)",
                            .menuPath = kCodeMenu,
                            .menuSection = transformSection,
                            .isEnabled = textDocument(scope),
                            .run = transform(scope, TextTransform::collapseWhitespace)});
  registry.registerCommand({.id = "transform.joinLines",
                            .title = "Join Lines",
                            .subtitle = "Remove all line breaks (confirms first)",
                            .menuPath = kCodeMenu,
                            .menuSection = transformSection,
                            .isEnabled = textDocument(scope),
                            .run = transform(scope, TextTransform::joinLines)});
}

// The group uses three kinds of test: selected text for the first two commands, a text document
// for the filter and a JSON file for the validation.
void registerSelectionTransforms(CommandRegistry& registry, const CommandScope& scope) {
  // With a caret and no selection this is disabled instead of falling back to the whole document.
  registry.registerCommand({.id = "lines.sort",
                            .title = "Sort Selected Lines",
                            .subtitle = "Sort the selected lines A→Z (case-insensitive)",
                            .menuPath = kCodeMenu,
                            .menuSection = transformSection,
                            .isEnabled = [scope] { return scope.hasSelectedText() && scope.code(); },
                            .run = perform(scope, &CommandScope::code, &CodeCommandActions::sortSelectedLines)});
  registry.registerCommand(
      {.id = "lines.dedup",
       .title = "Remove Duplicate Lines",
       .subtitle = "Drop repeated lines in the selection, keeping the first",
       .menuPath = kCodeMenu,
       .menuSection = transformSection,
       .isEnabled = [scope] { return scope.hasSelectedText() && scope.code(); },
       .run = perform(scope, &CommandScope::code, &CodeCommandActions::removeDuplicateSelectedLines)});
  // Tested without regard to the selection, since the whole document is piped when nothing is
  // selected.
  registry.registerCommand(
      {.id = "transform.filterCommand",
       .title = "Filter Through Command…",
       .subtitle = "Pipe the selection (or document) through a shell command, replacing it with the output",
       .menuPath = kCodeMenu,
       .menuSection = transformSection,
       .isEnabled = textDocument(scope),
       .run = perform(scope, &CommandScope::code, &CodeCommandActions::filterThroughCommand)});
  // By the file's name: an untitled document or JSON under another extension is not validated.
  registry.registerCommand({.id = "schema.validate",
                            .title = "Validate Against JSON Schema…",
                            .subtitle = "Check the open JSON against a schema you choose",
                            .menuPath = kCodeMenu,
                            .menuSection = schemaSection,
                            .isEnabled =
                                [scope] {
                                  // The window is kept in a local because it is asked for its
                                  // document, its code operations and its file; each check guards
                                  // the ones after it.
                                  CommandTarget* window = scope.current();
                                  if (!window || !window->hasDocument() || !window->codeActions()) return false;
                                  std::optional<std::filesystem::path> url = window->fileURL();
                                  // The optional is tested before it is dereferenced, so a
                                  // document without a file answers false. Only the path is
                                  // passed, not the window's text, so unsaved edits do not change
                                  // the answer.
                                  return url && LanguageDetector::language(*url) == DocumentLanguage::json;
                                },
                            .run = perform(scope, &CommandScope::code, &CodeCommandActions::validateAgainstSchema)});
}

}  // namespace quarn::CodeCommands
