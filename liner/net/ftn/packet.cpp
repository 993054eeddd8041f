// FidoNet node addresses and type-2+ packets.
//
// A packet is the 58-byte header of FSC-0039 / FSC-0048 followed by packed
// messages (FTS-0001 type 2) and two zero bytes. Every field is written
// little-endian at its place; nothing is cast from a struct.
//
// Header (offsets in bytes):
//    0 origin node        2 destination node    4 year (4 digits)
//    6 month (0-11)       8 day (1-31)         10 hour  12 minute  14 second
//   16 baud (0)          18 packet type (2)    20 origin net  22 destination net
//   24 product code, low byte   25 revision major
//   26 password, 8 bytes NUL-padded
//   34 origin zone       36 destination zone (the QMail copies)
//   38 auxiliary net     40 capability word, byte-swapped (validation copy)
//   42 product code, high byte  43 revision minor
//   44 capability word (bit 0: type 2+)
//   46 origin zone  48 destination zone  50 origin point  52 destination point
//   54 product data, 4 bytes
// A packet from a point carries, as FSC-0048 asks, 0xFFFF as its origin net
// and the real net in the auxiliary net field, so a type-2 reader sees a
// point and a type-2+ reader the full address.
//
// Packed message: 2 (type), origin node, destination node, origin net,
// destination net, attribute, cost (all 16-bit), the 20-byte date
// "DD Mon YY  HH:MM:SS" with its NUL, then To, From and Subject and the
// body, each NUL-terminated.
#include <algorithm>
#include <array>

#include "liner/net/ftn/ftn.h"
#include "platform/platform.h"
#include "textutil/textutil.h"

namespace liner::ftn {
namespace {

// The product code written in the header: 0xFE, "no code assigned".
constexpr uint16_t kProductCode = 0x00FE;
constexpr uint8_t kRevisionMajor = 1;
constexpr uint8_t kRevisionMinor = 0;
constexpr uint16_t kCapabilityWord = 0x0001;  // type 2+ supported

void Put16(std::string& out, uint16_t value) {
  out.push_back(static_cast<char>(value & 0xFF));
  out.push_back(static_cast<char>(value >> 8));
}

void Put8(std::string& out, uint8_t value) { out.push_back(static_cast<char>(value)); }

// The text up to max bytes (a NUL in it ends it there), then its NUL.
void PutText(std::string& out, std::string_view text, size_t max) {
  text = text.substr(0, std::min(text.find('\0'), max));
  out.append(text);
  out.push_back('\0');
}

// A year outside what the 16-bit header field holds is kept at its nearest end.
int ClampYear(int year) { return std::clamp(year, 0, 65535); }

void PutTwo(std::string& out, int value) {
  out.push_back(static_cast<char>('0' + value / 10 % 10));
  out.push_back(static_cast<char>('0' + value % 10));
}

// "DD Mon YY  HH:MM:SS" and its NUL: 20 bytes.
void PutMessageDate(std::string& out, int64_t written) {
  static constexpr std::array<const char*, 12> kMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  // The fields are the local time the caller already gave: read as they stand.
  const platform::DateTime c = platform::UtcTimeAt(written);
  PutTwo(out, c.day);
  out.push_back(' ');
  out.append(kMonths[static_cast<size_t>(c.month - 1)]);
  out.push_back(' ');
  PutTwo(out, (c.year % 100 + 100) % 100);
  out.append("  ");
  PutTwo(out, c.hour);
  out.push_back(':');
  PutTwo(out, c.minute);
  out.push_back(':');
  PutTwo(out, c.second);
  out.push_back('\0');
}

// A decimal number of 1 to 5 digits, at most 65535.
std::optional<uint16_t> Number(std::string_view text) {
  int64_t value = 0;
  if (text.size() > 5 || !textutil::ParseWholeNumber(text, 0, 65535, &value, nullptr))
    return std::nullopt;
  return static_cast<uint16_t>(value);
}

}  // namespace

bool operator==(const Address& a, const Address& b) {
  return a.zone == b.zone && a.net == b.net && a.node == b.node && a.point == b.point;
}

std::optional<Address> ParseAddress(std::string_view text) {
  if (const size_t at = text.find('@'); at != std::string_view::npos) {
    const std::string_view domain = text.substr(at + 1);
    if (domain.empty()) return std::nullopt;
    for (const char ch : domain) {
      if (ch <= ' ' || ch > '~' || ch == '@') return std::nullopt;
    }
    text = text.substr(0, at);
  }
  const size_t colon = text.find(':');
  const size_t slash = text.find('/');
  if (colon == std::string_view::npos || slash == std::string_view::npos || slash < colon) {
    return std::nullopt;
  }
  const size_t dot = text.find('.', slash);
  const auto zone = Number(text.substr(0, colon));
  const auto net = Number(text.substr(colon + 1, slash - colon - 1));
  const auto node =
      Number(text.substr(slash + 1, dot == std::string_view::npos ? dot : dot - slash - 1));
  std::optional<uint16_t> point = uint16_t{0};
  if (dot != std::string_view::npos) point = Number(text.substr(dot + 1));
  // Zone 0 names no network.
  if (!zone || !net || !node || !point || *zone == 0) return std::nullopt;
  return Address{*zone, *net, *node, *point};
}

std::string FormatAddress(const Address& address) {
  std::string out = std::to_string(address.zone) + ":" + std::to_string(address.net) + "/" +
                    std::to_string(address.node);
  if (address.point != 0) out += "." + std::to_string(address.point);
  return out;
}

std::string BuildPacket(const PacketHeader& header, const std::vector<PacketMessage>& messages) {
  std::string out;
  const platform::DateTime c = platform::UtcTimeAt(header.created);
  const bool from_point = header.from.point != 0;
  Put16(out, header.from.node);
  Put16(out, header.to.node);
  Put16(out, static_cast<uint16_t>(ClampYear(c.year)));
  Put16(out, static_cast<uint16_t>(c.month - 1));
  Put16(out, static_cast<uint16_t>(c.day));
  Put16(out, static_cast<uint16_t>(c.hour));
  Put16(out, static_cast<uint16_t>(c.minute));
  Put16(out, static_cast<uint16_t>(c.second));
  Put16(out, 0);  // baud
  Put16(out, 2);  // packet type
  Put16(out, from_point ? uint16_t{0xFFFF} : header.from.net);
  Put16(out, header.to.net);
  Put8(out, static_cast<uint8_t>(kProductCode & 0xFF));
  Put8(out, kRevisionMajor);
  std::string password = header.password.substr(0, std::min(header.password.find('\0'), size_t{8}));
  password.resize(8, '\0');
  out.append(password);
  Put16(out, header.from.zone);
  Put16(out, header.to.zone);
  Put16(out, from_point ? header.from.net : uint16_t{0});  // auxiliary net
  Put16(out, static_cast<uint16_t>(((kCapabilityWord & 0xFF) << 8) | (kCapabilityWord >> 8)));
  Put8(out, static_cast<uint8_t>(kProductCode >> 8));
  Put8(out, kRevisionMinor);
  Put16(out, kCapabilityWord);
  Put16(out, header.from.zone);
  Put16(out, header.to.zone);
  Put16(out, header.from.point);
  Put16(out, header.to.point);
  out.append(4, '\0');  // product data

  for (const PacketMessage& m : messages) {
    Put16(out, 2);
    Put16(out, header.from.node);
    Put16(out, header.to.node);
    Put16(out, header.from.net);
    Put16(out, header.to.net);
    Put16(out, 0);  // attribute
    Put16(out, 0);  // cost
    PutMessageDate(out, m.written);
    PutText(out, m.to, 35);
    PutText(out, m.from, 35);
    PutText(out, m.subject, 71);
    std::string body = "AREA:";
    body.append(m.area.substr(
        0, std::min(m.area.find_first_of(std::string_view("\r\n\0", 3)), m.area.size())));
    body.push_back('\r');
    body.append(m.body);
    PutText(out, body, body.size());
  }
  Put16(out, 0);
  return out;
}

}  // namespace liner::ftn
