// Test tool: the door's FidoNet pieces from the command line.
//
//   liner_ftn_probe pack OUT key=value... [msg key=value...]...
//     writes BuildPacket's bytes to OUT. Header keys: from, to (addresses),
//     password, created (seconds). Each "msg" starts a message; its keys:
//     area, from, to, subject, written (seconds), body (hex bytes).
//   liner_ftn_probe jam BASE AFTER LIMIT
//     prints ReadJamBase's result as one JSON object; every string holds the
//     bytes as read, each byte one character (\u00XX past ASCII and below
//     space), so json.loads(...).encode("latin-1") gives them back.
// Exit status 0, or 1 with a line on standard error.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "liner/net/ftn/ftn.h"

namespace {

using namespace liner::ftn;

std::string Json(std::string_view bytes) {
  std::string out = "\"";
  for (const char ch : bytes) {
    const auto b = static_cast<unsigned char>(ch);
    if (b == '"' || b == '\\') {
      out.push_back('\\');
      out.push_back(ch);
    } else if (b < 0x20 || b >= 0x7F) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", b);
      out.append(buf);
    } else {
      out.push_back(ch);
    }
  }
  return out + "\"";
}

bool FromHex(std::string_view hex, std::string& out) {
  if (hex.size() % 2 != 0) return false;
  auto digit = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  for (size_t i = 0; i < hex.size(); i += 2) {
    const int hi = digit(hex[i]), lo = digit(hex[i + 1]);
    if (hi < 0 || lo < 0) return false;
    out.push_back(static_cast<char>(hi * 16 + lo));
  }
  return true;
}

int Fail(const std::string& why) {
  std::fprintf(stderr, "liner_ftn_probe: %s\n", why.c_str());
  return 1;
}

int Pack(int argc, char** argv) {
  if (argc < 3) return Fail("pack OUT key=value...");
  PacketHeader header;
  std::vector<PacketMessage> messages;
  for (int i = 3; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "msg") {
      messages.emplace_back();
      continue;
    }
    const size_t eq = arg.find('=');
    if (eq == std::string::npos) return Fail("not key=value: " + arg);
    const std::string key = arg.substr(0, eq), value = arg.substr(eq + 1);
    if (messages.empty()) {
      if (key == "from" || key == "to") {
        const auto address = ParseAddress(value);
        if (!address) return Fail("bad address " + value);
        (key == "from" ? header.from : header.to) = *address;
      } else if (key == "password") {
        header.password = value;
      } else if (key == "created") {
        header.created = std::strtoll(value.c_str(), nullptr, 10);
      } else {
        return Fail("unknown header key " + key);
      }
      continue;
    }
    PacketMessage& m = messages.back();
    if (key == "area")
      m.area = value;
    else if (key == "from")
      m.from = value;
    else if (key == "to")
      m.to = value;
    else if (key == "subject")
      m.subject = value;
    else if (key == "written")
      m.written = std::strtoll(value.c_str(), nullptr, 10);
    else if (key == "body") {
      if (!FromHex(value, m.body)) return Fail("body is not hex");
    } else {
      return Fail("unknown message key " + key);
    }
  }
  const std::string packet = BuildPacket(header, messages);
  std::FILE* f = std::fopen(argv[2], "wb");
  if (!f) return Fail(std::string("cannot write ") + argv[2]);
  const bool ok = std::fwrite(packet.data(), 1, packet.size(), f) == packet.size();
  return std::fclose(f) == 0 && ok ? 0 : Fail("write failed");
}

int Jam(int argc, char** argv) {
  if (argc != 5) return Fail("jam BASE AFTER LIMIT");
  JamRead read;
  std::string error;
  const auto after = static_cast<uint32_t>(std::strtoul(argv[3], nullptr, 10));
  const auto limit = static_cast<size_t>(std::strtoul(argv[4], nullptr, 10));
  if (!ReadJamBase(argv[2], after, limit, read, error)) return Fail(error);
  std::string out = "{\"base_msg_num\":" + std::to_string(read.info.base_msg_num) +
                    ",\"date_created\":" + std::to_string(read.info.date_created) +
                    ",\"mod_counter\":" + std::to_string(read.info.mod_counter) +
                    ",\"active_msgs\":" + std::to_string(read.info.active_msgs) +
                    ",\"slots\":" + std::to_string(read.info.slots) +
                    ",\"last_number\":" + std::to_string(read.last_number) +
                    ",\"damaged\":" + std::to_string(read.damaged) +
                    ",\"more\":" + (read.more ? "true" : "false") + ",\"messages\":[";
  for (size_t i = 0; i < read.messages.size(); ++i) {
    const JamMessage& m = read.messages[i];
    if (i) out += ",";
    out += "{\"number\":" + std::to_string(m.number) +
           ",\"attribute\":" + std::to_string(m.attribute) +
           ",\"date_written\":" + std::to_string(m.date_written) +
           ",\"date_processed\":" + std::to_string(m.date_processed) + ",\"from\":" + Json(m.from) +
           ",\"to\":" + Json(m.to) + ",\"subject\":" + Json(m.subject) +
           ",\"msgid\":" + Json(m.msgid) + ",\"reply_id\":" + Json(m.reply_id) +
           ",\"pid\":" + Json(m.pid) + ",\"orig_address\":" + Json(m.orig_address) +
           ",\"kludges\":[";
    for (size_t k = 0; k < m.kludges.size(); ++k) out += (k ? "," : "") + Json(m.kludges[k]);
    out += "],\"text\":" + Json(m.text) + "}";
  }
  out += "]}\n";
  std::fwrite(out.data(), 1, out.size(), stdout);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string command = argc > 1 ? argv[1] : "";
  if (command == "pack") return Pack(argc, argv);
  if (command == "jam") return Jam(argc, argv);
  return Fail("usage: liner_ftn_probe pack OUT ... | jam BASE AFTER LIMIT");
}
