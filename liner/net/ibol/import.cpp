// Taking other boards' one-liners from the echo's JAM base into the wall.
//
// The base is only ever read. How far the door got (its place) is kept in
// the wall's store with the lines it took, one unit, through the wall side
// (liner/net/network.h); its text is:
//
//   LINERNET 1
//   last <the last message number looked at>
//   at <the last message read: its number> <its date> <its MSGID, or ->
//   seen <8 hex> <MSGID>     posts taken before the store kept them: its
//                            MSGID and a hash of its author and text
//   taken <MSGID>            older still: a MSGID taken, whatever its text
//
// Posts taken are remembered by the store itself (MSGID, author and text:
// one board gives two posts written in the same second one MSGID); the
// seen and taken lines are what a cursor file LINERNET.CUR of an older
// door held. Such a file is taken over once, when the store has no place
// for IBOL yet: its text becomes the place, and once that is committed the
// file is renamed LINERNET.OLD, so that it is never read again.
//
// The next run goes on after "last" when the message named by "at" still
// stands at its number with that MSGID and date. When it does not (the base
// was packed and renumbered, or made anew), when no message was read yet,
// or when there is no place, the run looks at the newest messages of the
// base instead; the posts already taken, and the lines standing on the
// wall, keep it from taking any line twice. The base header's DateCreated is no help here: tossers rewrite it.
//
// Everything happens under the wall's lock, the lock the Quit merge takes:
// two imports never take the same messages, and a node that quits
// meanwhile replays its own line on the wall as the import left it.
#include <algorithm>
#include <cstdio>
#include <optional>
#include <unordered_set>

#include "liner/net/ibol/ibol.h"
#include "platform/platform.h"
#include "textutil/textutil.h"

namespace liner::ibol {
namespace {

constexpr std::string_view kCursorTag = "LINERNET 1";

bool number_of(std::string_view text, uint32_t& value) {
  int64_t v = 0;
  if (text.size() > 10 || !textutil::ParseWholeNumber(text, 0, UINT32_MAX, &v, nullptr))
    return false;
  value = static_cast<uint32_t>(v);
  return true;
}

std::string_view next_word(std::string_view& text) {
  size_t end = text.find(' ');
  std::string_view word = text.substr(0, end);
  text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
  return word;
}

// The address a MSGID names: its first word.
bool own_msgid(std::string_view msgid, const ftn::Address& own) {
  std::string_view rest = msgid;
  auto address = ftn::ParseAddress(next_word(rest));
  return address && *address == own;
}

// What tells a post apart: its MSGID after the hash (FNV-1a, 32 bits) of
// its author and the characters of its text.
std::string seen_key(const net::InLine& post) {
  uint32_t hash = 2166136261u;
  auto mix = [&hash](uint8_t b) { hash = (hash ^ b) * 16777619u; };
  for (char c : post.author) mix(static_cast<uint8_t>(c));
  mix(0);
  for (const net::Cell& c : post.text) mix(c.ch);
  char hex[16];
  std::snprintf(hex, sizeof hex, "%08x", hash);
  return std::string(hex) + " " + post.msgid;
}

bool hex8(std::string_view word) {
  return word.size() == 8 && std::all_of(word.begin(), word.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
         });
}

}  // namespace

std::string JamCursorText(const JamCursor& cursor) {
  std::string text(kCursorTag);
  text += "\nlast " + std::to_string(cursor.last) + "\n";
  text += "at " + std::to_string(cursor.at) + " " + std::to_string(cursor.at_date) + " " +
          (cursor.at_msgid.empty() ? std::string("-") : cursor.at_msgid) + "\n";
  for (const std::string& id : cursor.taken) text += "taken " + id + "\n";
  for (const std::string& key : cursor.seen) text += "seen " + key + "\n";
  return text;
}

bool ParseJamCursor(std::string_view text, JamCursor& cursor) {
  cursor = JamCursor{};
  // Line by line, each on its own: a damaged line costs only itself, and
  // the MSGIDs taken are kept whatever else is wrong with the file, since
  // they are what keeps a line from coming onto the wall twice.
  bool tagged = false, placed = false, lasted = false, bad = false, first = true;
  while (!text.empty()) {
    size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t'))
      line.remove_suffix(1);
    if (first) {
      first = false;
      if (line == kCursorTag) {
        tagged = true;
        continue;
      }
    }
    std::string_view rest = line;
    std::string_view key = next_word(rest);
    if (key == "last") {
      if (number_of(rest, cursor.last)) {
        lasted = true;
      } else {
        bad = true;
      }
    } else if (key == "at") {
      uint32_t at = 0, date = 0;
      if (number_of(next_word(rest), at) && number_of(next_word(rest), date) && !rest.empty()) {
        cursor.at = at;
        cursor.at_date = date;
        cursor.at_msgid = rest == "-" ? std::string() : std::string(rest);
        placed = true;
      } else {
        bad = true;
      }
    } else if (key == "taken") {
      if (!rest.empty() && cursor.taken.size() < kCursorMsgids * 2) cursor.taken.emplace_back(rest);
    } else if (key == "seen") {
      std::string_view id = rest;
      if (hex8(next_word(id)) && !id.empty() && cursor.seen.size() < kCursorMsgids * 2)
        cursor.seen.emplace_back(rest);
    }
  }
  if (tagged && placed && lasted && !bad && cursor.at <= cursor.last) return true;
  cursor.last = 0;
  cursor.at = 0;
  cursor.at_date = 0;
  cursor.at_msgid.clear();
  return false;
}

net::Intake ImportIbol(const IbolConfig& config, std::string_view dir, size_t limit,
                       const net::WallSide& wall) {
  net::Intake result;
  limit = std::max<size_t>(limit, 1);
  auto unusable = [&](const std::string& why) {
    result.usable = false;
    result.error = why;
    return result;
  };

  // The base is opened once, before the wall is locked, and every read
  // below goes through these files: a tosser holding one of them locked
  // costs no wait at all, and never while the wall is locked. A base that
  // cannot be opened leaves the wall alone: not even locked.
  ftn::JamBase base;
  ftn::JamRead peek;
  std::string why;
  if (!ftn::OpenJamBase(config.jam, base, why) ||
      !ftn::ReadJamMessages(base, UINT32_MAX, 0, peek, why))
    return unusable(why);

  if (std::string error = wall.lock(); !error.empty()) return unusable(error);

  // The place the store keeps; without one, a cursor file an older door
  // left is taken over (a file that is no regular one is passed over: a
  // FIFO would hang the read). A text that is no cursor keeps what it can:
  // ParseJamCursor leaves the MSGIDs taken of a damaged one.
  std::string cursor_path = std::string(dir) + std::string(kCursorName);
  JamCursor cursor;
  std::optional<std::string> kept = wall.place();
  bool take_over = false;
  if (!kept) {
    platform::FileKind kind = platform::FileKind::kMissing;
    std::vector<uint8_t> data;
    if (platform::DosFileKind(cursor_path, kind) == platform::kOk &&
        kind == platform::FileKind::kRegular &&
        platform::DosReadFile(cursor_path, data, platform::OpenMode::kReadShared, 1 << 20) ==
            platform::kOk) {
      kept = std::string(reinterpret_cast<const char*>(data.data()), data.size());
      take_over = true;
    }
  }
  if (kept) ParseJamCursor(*kept, cursor);

  // Where to go on from: after the cursor's message while it still stands
  // where the cursor saw it, else the newest `limit` slots of the base (as
  // the base's header said when it was opened).
  const ftn::JamBaseInfo& info = peek.info;
  bool go_on = false;
  uint64_t newest = uint64_t{info.base_msg_num} + info.slots;  // one past the last number
  if (cursor.at != 0 && cursor.last < newest) {
    ftn::JamRead at;
    if (ftn::ReadJamMessages(base, cursor.at - 1, 1, at, why) && !at.messages.empty()) {
      const ftn::JamMessage& m = at.messages.front();
      go_on =
          m.number == cursor.at && m.msgid == cursor.at_msgid && m.date_written == cursor.at_date;
    }
  }
  int64_t after = cursor.last;
  if (!go_on) {
    after = newest > limit
                ? static_cast<int64_t>(std::min<uint64_t>(newest - 1 - limit, UINT32_MAX))
                : ftn::kFromTheStart;
  }

  ftn::JamRead read;
  if (!ftn::ReadJamMessages(base, after, limit, read, why)) return unusable(why);
  result.damaged = read.damaged;
  result.more = read.more;

  std::unordered_set<std::string> taken(cursor.taken.begin(), cursor.taken.end());
  std::unordered_set<std::string> seen(cursor.seen.begin(), cursor.seen.end());
  std::vector<net::InLine> posts;
  int local_zone = LocalMinutesEast(platform::ClockNow() / 1'000'000'000);
  for (const ftn::JamMessage& m : read.messages) {
    net::InLine line;
    switch (ParseIbol(m, local_zone, line)) {
      case Parsed::kOther: continue;
      case Parsed::kMalformed: ++result.malformed; continue;
      case Parsed::kLine: break;
    }
    // This board's own lines come back through the echo: never taken.
    if (own_msgid(line.msgid, config.address)) continue;
    if (auto origin = ftn::ParseAddress(m.orig_address); origin && *origin == config.address)
      continue;
    if (taken.contains(line.msgid)) continue;
    if (seen.contains(seen_key(line))) continue;
    posts.push_back(std::move(line));
  }
  cursor.last = read.last_number;
  if (!read.messages.empty()) {
    const ftn::JamMessage& last = read.messages.back();
    cursor.at = last.number;
    cursor.at_msgid = last.msgid;
    cursor.at_date = last.date_written;
  } else if (!go_on) {
    cursor.at = 0;
    cursor.at_msgid.clear();
    cursor.at_date = 0;
  }
  // The older files' lines are kept as they came (the store remembers every
  // post taken since), at most kCursorMsgids of them, the newest.
  if (cursor.seen.size() > kCursorMsgids)
    cursor.seen.erase(cursor.seen.begin(),
                      cursor.seen.end() - static_cast<std::ptrdiff_t>(kCursorMsgids));
  size_t room = kCursorMsgids - cursor.seen.size();
  if (cursor.taken.size() > room)
    cursor.taken.erase(cursor.taken.begin(),
                       cursor.taken.end() - static_cast<std::ptrdiff_t>(room));
  // MSGIDs are one line each in the text: one with a line end in it (a
  // damaged header) cannot be kept, and such a message is not IBOL anyway.
  auto one_line = [](const std::string& id) {
    return id.find_first_of("\r\n") != std::string::npos;
  };
  std::erase_if(cursor.taken, one_line);
  std::erase_if(cursor.seen, one_line);
  if (cursor.at_msgid.find_first_of("\r\n") != std::string::npos) cursor.at_msgid = "?";

  // Without a place to go on from, the newest messages were looked at
  // again, and the MSGIDs of an older cursor may be gone with it: the wall
  // leaves out what stands on it already. The posts and the new place are
  // one unit in the store.
  net::Added added = wall.add(posts, !go_on, JamCursorText(cursor));
  if (!added.error.empty()) return unusable(added.error);
  result.taken = added.taken;
  // The old cursor file has been taken over: never to be read again.
  if (take_over) {
    std::string old_path = platform::ResolvePath(cursor_path);
    std::string aside = std::string(dir) + std::string(kCursorTakenOver);
    std::rename(old_path.c_str(), aside.c_str());
  }
  return result;
}

}  // namespace liner::ibol
