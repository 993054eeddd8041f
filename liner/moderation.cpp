// The sysop's hand on the network's side of the wall: TWIT.LST's entries
// for remote writers. A line "name@board" keeps one writer of another board
// off the wall, "@board" every writer of that board; both match whole and
// ignoring case, against the post's name and board as the network gives
// them. Such posts are not taken in, and the lines of theirs that the wall
// shows already are taken off it (marked "blocked" in the archive, by the
// sysop). The local rules of TWIT.LST (a caller's whole name) are
// data_files.cpp's and stay as they are.
#include <algorithm>

#include "door/door.h"
#include "liner/liner.h"
#include "platform/platform.h"
#include "textutil/textutil.h"

namespace liner {
namespace {

// Enough rounds for a wall of blocked lines to be emptied whole.
constexpr int kMaxRounds = 64;

std::string upper(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 0x20);
  return out;
}

bool blocked_by(const RemoteBlock& b, std::string_view author, std::string_view board) {
  if (upper(board) != b.board) return false;
  return b.name.empty() || upper(author) == b.name;
}

// A wall line of the network, as signed ("Name@Board", cut to the
// signature's room), against one entry: the name part whole, the board
// part as far as the signature kept it.
bool signature_blocked(const RemoteBlock& b, std::string_view signature,
                       const std::optional<std::string>& board) {
  size_t at = signature.rfind('@');
  if (at == std::string_view::npos) return false;
  std::string name = upper(signature.substr(0, at));
  if (board) return blocked_by(b, name, *board);
  std::string kept = upper(signature.substr(at + 1));
  if (kept.empty() || kept.size() > b.board.size()) return false;
  bool whole = kept.size() == b.board.size();
  if (kept != b.board.substr(0, kept.size())) return false;
  if (!whole && signature.size() < kAuthorMax) return false;
  if (b.name.empty()) return true;
  // A cut signature cut the name first: the name kept is a start of it.
  return whole ? name == b.name : b.name.starts_with(name);
}

}  // namespace

std::vector<RemoteBlock> RemoteBlocks(std::string_view dir) {
  std::vector<RemoteBlock> blocks;
  std::vector<uint8_t> data;
  if (platform::DosReadFile(std::string(dir) + "TWIT.LST", data, platform::OpenMode::kReadShared,
                            platform::kTextReadCap) != platform::kOk)
    return blocks;
  std::string_view text(reinterpret_cast<const char*>(data.data()), data.size());
  if (size_t end = text.find('\x1A'); end != std::string_view::npos) text = text.substr(0, end);
  while (!text.empty()) {
    size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty() || line.front() == ';') continue;
    size_t at = line.rfind('@');
    if (at == std::string_view::npos || at + 1 == line.size()) continue;
    blocks.push_back(
        {upper(textutil::Fit(line.substr(0, at))), upper(textutil::Fit(line.substr(at + 1)))});
  }
  return blocks;
}

bool IsBlockedPost(std::span<const RemoteBlock> blocks, std::string_view author,
                   std::string_view board) {
  if (board.empty()) return false;
  return std::any_of(blocks.begin(), blocks.end(),
                     [&](const RemoteBlock& b) { return blocked_by(b, author, board); });
}

int RemoveBlockedLines(std::string_view dir, std::span<const RemoteBlock> blocks,
                       std::string* message) {
  if (blocks.empty()) return 0;
  int removed = 0;
  for (int round = 0; round < kMaxRounds; ++round) {
    int now_removed = 0;
    bool done = ChangeWallLines(
        dir,
        [&](store::Store& db, bool* changed, std::string* why) {
          std::vector<store::Line> shown;
          if (store::StoreResult r = store::NewestShown(db, WallMaxLines(), shown); !r.ok()) {
            *why = r.message;
            return false;
          }
          int64_t when = platform::ClockNow() / 1'000'000'000;
          for (const store::Line& l : shown) {
            if (l.kind != store::Kind::kNetwork) continue;
            bool hit = std::any_of(blocks.begin(), blocks.end(), [&](const RemoteBlock& b) {
              return signature_blocked(b, l.author, l.board);
            });
            if (!hit) continue;
            if (store::StoreResult r = store::RemoveLine(db, l.id, when, "sysop", "blocked");
                !r.ok()) {
              *why = r.message;
              return false;
            }
            ++now_removed;
          }
          *changed = now_removed > 0;
          return true;
        },
        message);
    if (!done) return -1;
    removed += now_removed;
    if (now_removed == 0) break;
  }
  return removed;
}

}  // namespace liner
