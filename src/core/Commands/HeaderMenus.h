#pragma once
// What the header's pills do when pressed, as data: the state pill saves, the disk pill reloads,
// the type pill offers reopening in another encoding and converting to UTF-8, the connection pill
// disconnecting and reconnecting. Items are commands of the window's registry, read at the moment
// of the press, so they are titled, enabled and checked exactly as the same commands elsewhere; a
// command that is not registered gives no item. Main thread only.
#include <optional>
#include <string>
#include <vector>

#include "Commands/CommandRegistry.h"
#include "Encoding/DetectedEncoding.h"

namespace quarn {

// The document's situation when a pill is pressed, asked of the window each time.
struct HeaderMenuContext {
  // None while the window has no command registry: every pill then does nothing.
  const CommandRegistry* registry = nullptr;
  bool isRemote = false;
  bool hasFile = false;
  DetectedEncoding encoding;
  bool canSave = false;
};

// The window, as the pills' menus need it.
class HeaderMenuHost {
 public:
  virtual ~HeaderMenuHost() = default;
  virtual HeaderMenuContext headerMenuContext() const = 0;
  // Reads the document again in the encoding.
  virtual void reopen(DetectedEncoding encoding) = 0;
};

struct EncodingChoice {
  std::string title;
  DetectedEncoding encoding;
};

// Every field has an initialiser so that items can be written with designated initialisers.
struct HeaderMenuItem {
  std::string title{};
  // What choosing the item does: run the command, or reopen in the choice of that title. An item
  // with a submenu does neither.
  std::optional<CommandID> command{};
  std::optional<std::string> reopenChoice{};
  bool enabled = true;
  bool checked = false;
  std::vector<HeaderMenuItem> submenu{};
};

namespace HeaderMenus {

inline constexpr const char* kSave = "file.save";
inline constexpr const char* kReloadFromDisk = "file.reloadFromDisk";
inline constexpr const char* kDisconnect = "remote.disconnect";
inline constexpr const char* kConnect = "remote.connect";
inline constexpr const char* kConvertToUTF8 = "encoding.convertToUTF8";

// "UTF-8", "UTF-16 LE", "UTF-16 BE", "UTF-32 LE", "UTF-32 BE", "Latin-1", "Windows-1252".
std::vector<EncodingChoice> reopenChoices();

// The command's item, titled by the override, else its dynamic title, else its title; none
// without a registry or such a command.
std::optional<HeaderMenuItem> commandItem(const CommandID& id, const CommandRegistry* registry,
                                          const std::optional<std::string>& titleOverride = std::nullopt);
// "Reopen with Encoding", its submenu marking the current encoding.
HeaderMenuItem reopenItem(const std::vector<EncodingChoice>& choices, DetectedEncoding current);

// None when the pill pops nothing (a local document); otherwise the items, possibly none.
std::optional<std::vector<HeaderMenuItem>> connectionMenu(const HeaderMenuContext& context);
// None for a document without a file.
std::optional<std::vector<HeaderMenuItem>> typeMenu(const HeaderMenuContext& context,
                                                    const std::vector<EncodingChoice>& choices);

// The state pill: saves when the window would save now. The disk pill: runs the reload command,
// whose own enabled state decides. Both do nothing without a registry.
void pressState(const HeaderMenuContext& context);
void pressDisk(const HeaderMenuContext& context);

// What choosing an item does; a reopen title not among the choices does nothing.
void choose(const HeaderMenuItem& item, HeaderMenuHost& host, const std::vector<EncodingChoice>& choices);

}  // namespace HeaderMenus

}  // namespace quarn
