/*
 * Turns a client message into one flat JSON object. write opens the object, and std::visit picks
 * the Write overload for the active alternative, which puts the type tag first and then that
 * message's fields. A new alternative needs its own overload here, or the visit does not compile.
 */
#include "ostrel_protocol/client_message.hpp"
#include "platform/json/writer.hpp"

namespace ostrel_protocol {

namespace {

struct Write {
  // Held by reference, so the fields land in the same writer that write takes the text from.
  platform::json::Writer& out;

  void operator()(const ClientMessage::Hello& m) const {
    out.key("type").string("hello");
    out.key("protocol_version").unsigned_integer(m.protocol_version);
    out.key("client_version").unsigned_integer(m.client_version);
    out.key("layout_revision").unsigned_integer(m.layout_revision);
    out.key("catalog_revision").unsigned_integer(m.catalog_revision);
  }
  void operator()(const ClientMessage::Look& m) const {
    out.key("type").string("look");
    out.key("sequence").unsigned_integer(m.sequence);
    out.key("yaw").float32(m.yaw);
  }
  void operator()(const ClientMessage::SelectAvatar& m) const {
    out.key("type").string("select_avatar");
    out.key("avatar").string(avatar_name(m.avatar));
  }
  // No payload: the tag is the whole message.
  void operator()(const ClientMessage::ToggleDoor&) const { out.key("type").string("toggle_door"); }
  void operator()(const ClientMessage::Move& m) const {
    out.key("type").string("move");
    out.key("sequence").unsigned_integer(m.sequence);
    out.key("x").float32(m.x);
    out.key("z").float32(m.z);
  }
};

}  // namespace

std::string write(const ClientMessage& message) {
  platform::json::Writer out;
  out.reserve(128);  // every client message fits
  out.begin_object();
  std::visit(Write{out}, message.value);
  out.end_object();
  return out.take();
}

}  // namespace ostrel_protocol
