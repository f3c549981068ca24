// Drops a file on a window the way a file manager does, through the X drag-and-drop protocol
// (version 5): a source window of its own owns XdndSelection and offers text/uri-list, sends
// XdndEnter and XdndPosition at a point of the target window, waits for its XdndStatus, sends
// XdndDrop and serves the target's requests for the data until XdndFinished arrives. The program
// under test therefore receives the drop through its toolkit's own drop handling, as it would from
// any desktop.
//   XdndDrop <window id> <x> <y> <file>     (x and y inside the window)
// Exits 0 once the target accepted the drop and finished it; otherwise 1 with the reason.
#include <poll.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>

namespace {

constexpr uint32_t kVersion = 5;
// Everything the target says comes well within this, even on a loaded machine.
constexpr auto kPatience = std::chrono::seconds(60);

[[noreturn]] void fail(const std::string& reason) {
  std::cerr << "XdndDrop: " << reason << "\n";
  std::exit(1);
}

template <class Reply>
using Owned = std::unique_ptr<Reply, decltype(&std::free)>;

template <class Reply>
Owned<Reply> own(Reply* reply) {
  return Owned<Reply>(reply, &std::free);
}

xcb_atom_t atom(xcb_connection_t* connection, const char* name) {
  auto reply = own(xcb_intern_atom_reply(
      connection, xcb_intern_atom(connection, 0, uint16_t(std::strlen(name)), name), nullptr));
  if (!reply) fail(std::string("the X server did not name the atom ") + name);
  return reply->atom;
}

struct Atoms {
  explicit Atoms(xcb_connection_t* c)
      : aware(atom(c, "XdndAware")),
        enter(atom(c, "XdndEnter")),
        position(atom(c, "XdndPosition")),
        status(atom(c, "XdndStatus")),
        leave(atom(c, "XdndLeave")),
        drop(atom(c, "XdndDrop")),
        finished(atom(c, "XdndFinished")),
        selection(atom(c, "XdndSelection")),
        copy(atom(c, "XdndActionCopy")),
        uriList(atom(c, "text/uri-list")),
        timestamp(atom(c, "QUARN_XDND_TIMESTAMP")) {}
  xcb_atom_t aware, enter, position, status, leave, drop, finished, selection, copy, uriList, timestamp;
};

// "file://" and the path with every byte outside the unreserved set and "/" escaped.
std::string fileURI(const std::filesystem::path& file) {
  static const char* hex = "0123456789ABCDEF";
  std::string uri = "file://";
  for (unsigned char byte : file.native()) {
    if (std::isalnum(byte) || std::strchr("-._~/", byte)) {
      uri += char(byte);
    } else {
      uri += '%';
      uri += hex[byte >> 4];
      uri += hex[byte & 15];
    }
  }
  return uri + "\r\n";
}

// The next event, waiting at most until the deadline; none once it has passed.
Owned<xcb_generic_event_t> nextEvent(xcb_connection_t* connection, std::chrono::steady_clock::time_point deadline) {
  for (;;) {
    if (xcb_generic_event_t* event = xcb_poll_for_event(connection)) return own(event);
    if (xcb_connection_has_error(connection)) fail("the connection to the X server broke");
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return own<xcb_generic_event_t>(nullptr);
    pollfd readable{xcb_get_file_descriptor(connection), POLLIN, 0};
    poll(&readable, 1, int(std::min<long long>(left.count(), 1000)));
  }
}

uint8_t kind(const xcb_generic_event_t& event) { return event.response_type & 0x7f; }

// A server time for the selection: the time of a property change on our own window.
xcb_timestamp_t serverTime(xcb_connection_t* connection, xcb_window_t source, const Atoms& atoms) {
  xcb_change_property(connection, XCB_PROP_MODE_APPEND, source, atoms.timestamp, XCB_ATOM_STRING, 8, 0, nullptr);
  xcb_flush(connection);
  const auto deadline = std::chrono::steady_clock::now() + kPatience;
  while (auto event = nextEvent(connection, deadline)) {
    if (kind(*event) != XCB_PROPERTY_NOTIFY) continue;
    auto* change = reinterpret_cast<xcb_property_notify_event_t*>(event.get());
    if (change->window == source) return change->time;
  }
  fail("the X server sent no time");
}

void send(xcb_connection_t* connection, xcb_window_t target, xcb_window_t source, xcb_atom_t type,
          uint32_t l1 = 0, uint32_t l2 = 0, uint32_t l3 = 0, uint32_t l4 = 0) {
  xcb_client_message_event_t message{};
  message.response_type = XCB_CLIENT_MESSAGE;
  message.format = 32;
  message.window = target;
  message.type = type;
  message.data.data32[0] = source;
  message.data.data32[1] = l1;
  message.data.data32[2] = l2;
  message.data.data32[3] = l3;
  message.data.data32[4] = l4;
  xcb_send_event(connection, 0, target, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&message));
  xcb_flush(connection);
}

// Hands the data to a request for it; anything but the offered type is refused.
void answer(xcb_connection_t* connection, const xcb_selection_request_event_t& request, const Atoms& atoms,
            const std::string& data) {
  xcb_selection_notify_event_t reply{};
  reply.response_type = XCB_SELECTION_NOTIFY;
  reply.requestor = request.requestor;
  reply.selection = request.selection;
  reply.target = request.target;
  reply.time = request.time;
  reply.property = XCB_NONE;
  if (request.selection == atoms.selection && request.target == atoms.uriList) {
    const xcb_atom_t property = request.property != XCB_NONE ? request.property : request.target;
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, request.requestor, property, atoms.uriList, 8,
                        uint32_t(data.size()), data.data());
    reply.property = property;
  }
  xcb_send_event(connection, 0, request.requestor, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&reply));
  xcb_flush(connection);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) fail("usage: XdndDrop <window id> <x> <y> <file>");
  const auto target = xcb_window_t(std::strtoul(argv[1], nullptr, 0));
  const auto x = int16_t(std::atoi(argv[2]));
  const auto y = int16_t(std::atoi(argv[3]));
  const std::string data = fileURI(std::filesystem::absolute(argv[4]));

  int screenNumber = 0;
  xcb_connection_t* connection = xcb_connect(nullptr, &screenNumber);
  if (xcb_connection_has_error(connection)) fail("cannot open the display");
  xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
  for (int skip = 0; skip < screenNumber && screens.rem; ++skip) xcb_screen_next(&screens);
  const xcb_screen_t& screen = *screens.data;
  const Atoms atoms(connection);

  // The target must speak the protocol; its version caps ours.
  auto aware = own(xcb_get_property_reply(
      connection, xcb_get_property(connection, 0, target, atoms.aware, XCB_ATOM_ATOM, 0, 1), nullptr));
  if (!aware || aware->type != XCB_ATOM_ATOM || xcb_get_property_value_length(aware.get()) < 4)
    fail("window " + std::string(argv[1]) + " takes no drops (no XdndAware)");
  const uint32_t version = std::min(kVersion, *static_cast<const uint32_t*>(xcb_get_property_value(aware.get())));

  auto onRoot = own(xcb_translate_coordinates_reply(
      connection, xcb_translate_coordinates(connection, target, screen.root, x, y), nullptr));
  if (!onRoot) fail("window " + std::string(argv[1]) + " is gone");

  const xcb_window_t source = xcb_generate_id(connection);
  const uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
  xcb_create_window(connection, XCB_COPY_FROM_PARENT, source, screen.root, -10, -10, 1, 1, 0,
                    XCB_WINDOW_CLASS_INPUT_OUTPUT, screen.root_visual, XCB_CW_EVENT_MASK, &events);
  const xcb_timestamp_t time = serverTime(connection, source, atoms);
  xcb_set_selection_owner(connection, source, atoms.selection, time);
  auto owner = own(
      xcb_get_selection_owner_reply(connection, xcb_get_selection_owner(connection, atoms.selection), nullptr));
  if (!owner || owner->owner != source) fail("could not own XdndSelection");

  send(connection, target, source, atoms.enter, version << 24, atoms.uriList);
  send(connection, target, source, atoms.position, 0, (uint32_t(uint16_t(onRoot->dst_x)) << 16) | uint16_t(onRoot->dst_y),
       time, atoms.copy);

  bool dropped = false;
  const auto deadline = std::chrono::steady_clock::now() + kPatience;
  while (auto event = nextEvent(connection, deadline)) {
    if (kind(*event) == XCB_SELECTION_REQUEST) {
      answer(connection, *reinterpret_cast<xcb_selection_request_event_t*>(event.get()), atoms, data);
      continue;
    }
    if (kind(*event) != XCB_CLIENT_MESSAGE) continue;
    const auto& message = *reinterpret_cast<xcb_client_message_event_t*>(event.get());
    if (message.data.data32[0] != target) continue;
    if (message.type == atoms.status && !dropped) {
      if (!(message.data.data32[1] & 1)) {
        send(connection, target, source, atoms.leave);
        fail("the window refused the drop at " + std::to_string(x) + "," + std::to_string(y));
      }
      send(connection, target, source, atoms.drop, 0, time);
      dropped = true;
    } else if (message.type == atoms.finished && dropped) {
      // Before version 5 a finish carries no verdict.
      if (version >= 5 && !(message.data.data32[1] & 1)) fail("the window did not take the dropped file");
      xcb_disconnect(connection);
      return 0;
    }
  }
  fail(dropped ? "the window never finished the drop" : "the window never answered the drag");
}
