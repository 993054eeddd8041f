// The service's packets: one JSON object on one line ended by CR LF, no
// blanks between tokens; several may come in one read, one across several.
//
//   {"scope":"ONELINERS","func":"QUERY","oper":OPER,"location":LOC,
//    "data":DATA,"lock":L,"timeout":T}                        a query
//   {"scope":"oneliners","func":"RESPONSE","oper":...,"location":...,
//    "data":...}                                              its answer
//   {"scope":"oneliners","func":"UPDATE","oper":"WRITE",
//    "location":"LATEST","data":{record}}                     a new line
//   {"scope":"SOCKET","func":"PING","data":<ms>}              keep-alive,
//   {"scope":"SOCKET","func":"PONG","data":<ms>}              its answer
//
// A line is kept only up to kPacketMax bytes: a longer one is skipped to
// its end as it comes, so a hub that never ends a line costs no memory.
#include <algorithm>

#include "liner/net/hub/hub.h"
#include "textutil/textutil.h"

namespace liner::hub {
namespace {

// No packet of the service nests deeper than a few levels; a deeper one
// is not parsed at all.
constexpr int kDepthMax = 16;

bool nests_too_deep(std::string_view line) {
  int depth = 0;
  bool in_string = false, escaped = false;
  for (char c : line) {
    if (in_string) {
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        in_string = false;
      }
      continue;
    }
    if (c == '"') {
      in_string = true;
    } else if (c == '{' || c == '[') {
      if (++depth > kDepthMax) return true;
    } else if (c == '}' || c == ']') {
      --depth;
    }
  }
  return false;
}

std::string string_of(const nlohmann::json& object, const char* key) {
  auto it = object.find(key);
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

std::string line_of(const nlohmann::ordered_json& packet) {
  // Control characters as \u escapes, every byte above 127 too: the text
  // is ASCII already, and so it stays whatever a field holds.
  return packet.dump(-1, ' ', true, nlohmann::ordered_json::error_handler_t::replace) + "\r\n";
}

nlohmann::ordered_json query(std::string_view oper, std::string_view location) {
  nlohmann::ordered_json q;
  q["scope"] = "ONELINERS";
  q["func"] = "QUERY";
  q["oper"] = oper;
  q["location"] = location;
  return q;
}

}  // namespace

void FeedPackets(PacketReader& reader, std::string_view bytes,
                 const std::function<void(std::string_view)>& packet) {
  while (!bytes.empty()) {
    size_t end = bytes.find('\n');
    std::string_view piece = bytes.substr(0, end);
    bool whole = end != std::string_view::npos;
    bytes = whole ? bytes.substr(end + 1) : std::string_view();
    if (!reader.skipping) {
      if (reader.partial.size() + piece.size() > kPacketMax + 1) {
        // Its room is kept for the next packet: at most the bound.
        reader.partial.clear();
        reader.skipping = true;
        ++reader.too_long;
      } else {
        reader.partial.append(piece);
      }
    }
    if (!whole) continue;
    if (!reader.skipping) {
      std::string_view line = reader.partial;
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
      if (!line.empty()) packet(line);
    }
    reader.partial.clear();
    reader.skipping = false;
  }
}

bool ParsePacket(std::string_view line, Packet& out) {
  out = Packet{};
  if (line.size() > kPacketMax || nests_too_deep(line)) return false;
  nlohmann::json j = nlohmann::json::parse(line, nullptr, false);
  if (j.is_discarded() || !j.is_object()) return false;
  out.scope = textutil::UpperAscii(string_of(j, "scope"));
  out.func = textutil::UpperAscii(string_of(j, "func"));
  out.oper = textutil::UpperAscii(string_of(j, "oper"));
  out.location = string_of(j, "location");
  if (auto it = j.find("data"); it != j.end()) {
    out.data = std::move(*it);
    out.has_data = true;
  }
  return !out.func.empty();
}

std::string SlicePacket(size_t newest) {
  nlohmann::ordered_json q = query("SLICE", "ONELINERS");
  q["data"] = {{"start", -static_cast<int64_t>(newest)}};
  q["lock"] = 1;
  q["timeout"] = -1;
  return line_of(q);
}

std::string SubscribePacket(const HubConfig& config) {
  nlohmann::ordered_json q;
  q["scope"] = "ONELINERS";
  q["func"] = "QUERY";
  q["oper"] = "SUBSCRIBE";
  q["nick"] = "liner";
  q["system"] = config.board;
  q["location"] = "LATEST";
  q["timeout"] = -1;
  return line_of(q);
}

std::string PushPacket(const HubConfig& config, const net::OutLine& line) {
  nlohmann::ordered_json q = query("PUSH", "ONELINERS");
  q["data"] = RecordOfLine(config, line);
  q["lock"] = 2;
  // 0: the hub answers, so the door knows the line is there.
  q["timeout"] = 0;
  return line_of(q);
}

std::string PongPacket(const nlohmann::json& data) {
  nlohmann::ordered_json p;
  p["scope"] = "SOCKET";
  p["func"] = "PONG";
  p["data"] = data;
  return line_of(p);
}

}  // namespace liner::hub
