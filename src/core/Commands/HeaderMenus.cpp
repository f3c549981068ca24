#include "Commands/HeaderMenus.h"

#include <algorithm>

namespace quarn::HeaderMenus {

std::vector<EncodingChoice> reopenChoices() {
  std::vector<EncodingChoice> choices;
  for (DetectedEncoding encoding :
       {DetectedEncoding::utf8(), DetectedEncoding::utf16(false), DetectedEncoding::utf16(true),
        DetectedEncoding::utf32(false), DetectedEncoding::utf32(true), DetectedEncoding::latin1(),
        DetectedEncoding::windows1252()}) {
    choices.push_back({std::string(encoding.displayName()), encoding});
  }
  return choices;
}

std::optional<HeaderMenuItem> commandItem(const CommandID& id, const CommandRegistry* registry,
                                          const std::optional<std::string>& titleOverride) {
  if (!registry) return std::nullopt;
  std::optional<Command> command = registry->command(id);
  if (!command) return std::nullopt;
  HeaderMenuItem item;
  item.title = titleOverride ? *titleOverride : command->currentTitle();
  item.command = id;
  item.enabled = !command->isEnabled || command->isEnabled();
  item.checked = command->isOn && command->isOn();
  return item;
}

HeaderMenuItem reopenItem(const std::vector<EncodingChoice>& choices, DetectedEncoding current) {
  HeaderMenuItem item{.title = "Reopen with Encoding"};
  for (const EncodingChoice& choice : choices) {
    item.submenu.push_back(
        HeaderMenuItem{.title = choice.title, .reopenChoice = choice.title, .checked = choice.encoding == current});
  }
  return item;
}

std::optional<std::vector<HeaderMenuItem>> connectionMenu(const HeaderMenuContext& context) {
  if (!context.isRemote) return std::nullopt;
  std::vector<HeaderMenuItem> items;
  if (auto item = commandItem(kDisconnect, context.registry, "Disconnect")) items.push_back(std::move(*item));
  if (auto item = commandItem(kConnect, context.registry, "Reconnect…")) items.push_back(std::move(*item));
  return items;
}

std::optional<std::vector<HeaderMenuItem>> typeMenu(const HeaderMenuContext& context,
                                                    const std::vector<EncodingChoice>& choices) {
  if (!context.hasFile) return std::nullopt;
  std::vector<HeaderMenuItem> items{reopenItem(choices, context.encoding)};
  if (auto item = commandItem(kConvertToUTF8, context.registry)) items.push_back(std::move(*item));
  return items;
}

void pressState(const HeaderMenuContext& context) {
  if (context.canSave && context.registry) context.registry->run(kSave);
}

void pressDisk(const HeaderMenuContext& context) {
  if (context.registry) context.registry->run(kReloadFromDisk);
}

void choose(const HeaderMenuItem& item, HeaderMenuHost& host, const std::vector<EncodingChoice>& choices) {
  if (item.command) {
    // Asked again: the registry is the window's at the moment of the choice.
    if (const CommandRegistry* registry = host.headerMenuContext().registry) registry->run(*item.command);
    return;
  }
  if (!item.reopenChoice) return;
  auto found = std::find_if(choices.begin(), choices.end(),
                            [&](const EncodingChoice& choice) { return choice.title == *item.reopenChoice; });
  if (found != choices.end()) host.reopen(found->encoding);
}

}  // namespace quarn::HeaderMenus
