/*
 * Answers a page's request for the build's identity: the handler takes a default-constructed
 * DesktopInfo, turns it into a JSON object and resolves the reply.
 */
#include "bridge/desktop_info.hpp"

#include <string>

namespace norvane::bridge {

vellum::Json to_json(const DesktopInfo& info) {
  vellum::Json json = vellum::Json::object();
  json["app"] = std::string(info.app);
  json["version"] = std::string(info.version);
  json["chunk_size_bytes"] = info.chunk_size_bytes;
  json["os"] = std::string(info.os);
  return json;
}

void get_desktop_info(vellum::CommandRequest request) {
  request.reply.resolve(to_json(DesktopInfo{}));
}

}  // namespace norvane::bridge
