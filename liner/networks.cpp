// The door's side of the networks: each network's settings read at
// start-up and its new lines taken before the wall is loaded; on Quit the
// line this run saved handed to each network, and what they still have to
// do run once the credits are shown; `liner --net-import` for the sysop's
// event; and `liner --hub-follow`, the hub followed live, each of its steps
// given the wall locked. The wall is locked, read and added to here alone.
//
// Nothing here may cost the caller the wall or the Quit: every failure is
// one log line and the door goes on as it would without a network.
#include "liner/networks.h"

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <unordered_set>

#include "door/door.h"
#include "liner/net/hub/hub.h"
#include "liner/net/ibol/ibol.h"
#include "platform/platform.h"
#include "textutil/textutil.h"

namespace liner::net {
namespace {

// At start-up no more messages are looked at than this: a large backlog is
// taken over the next calls (or by --net-import) and no caller waits for it.
constexpr size_t kStartupLimit = 200;
// --net-import reads the base in steps of this many messages, and no more
// steps than kImportSteps in one run.
constexpr size_t kImportStep = 1000;
constexpr int kImportSteps = 1000;

constexpr const Network* kNetworks[] = {&ibol::kIbolNetwork, &hub::kHubNetwork};

// The networks whose settings are on this run, in the order of the list,
// and whether each one waits for the sysop's review of our lines.
std::vector<const Network*> networks_on;
std::vector<bool> reviewed;

void log_line(std::string_view text) { door::WriteLog("LINER: " + std::string(text)); }

std::string summary(const Network& n, const Intake& r, const std::string& source) {
  std::string text = std::string(n.name) + ": " + std::to_string(r.taken) + " line" +
                     (r.taken == 1 ? "" : "s") + " taken from " + source;
  if (r.malformed)
    text += ", " + std::to_string(r.malformed) + " malformed message" +
            (r.malformed == 1 ? "" : "s") + " skipped";
  if (r.damaged) text += ", " + std::to_string(r.damaged) + " damaged in the base";
  if (r.more) text += ", more left for the next run";
  return text;
}

// A wall line as what tells it apart: its signature and its cells.
std::string wall_key(std::span<const uint8_t, kLineSize> line) {
  size_t length = std::min<size_t>(line[kAuthor], kAuthorMax);
  std::string key(reinterpret_cast<const char*>(line.data()) + kAuthor + 1, length);
  key.push_back('\0');
  key.append(reinterpret_cast<const char*>(line.data()) + kCells, size_t{kCellsPerLine} * 2);
  return key;
}

// The lines on a wall, as what tells them apart.
std::unordered_set<std::string> lines_on_wall(std::span<const uint8_t, kWallSize> wall) {
  std::unordered_set<std::string> keys;
  for (int i = 0; i < kWallLines; ++i) {
    std::span<const uint8_t, kLineSize> line(wall.data() + static_cast<size_t>(i) * kLineSize,
                                             kLineSize);
    if (LineInUse(line)) keys.insert(wall_key(line));
  }
  return keys;
}

// The wall on disk while a network takes its lines: TESKORN.DAT locked as
// the Quit merge locks it, until the network's step is over, and the
// network's place as the store keeps it under "<network>.place".
struct LockedWall {
  std::string dir;
  std::string network;              // the network's name in lower case: "ibol"
  std::vector<RemoteBlock> blocks;  // TWIT.LST's remote writers
  size_t blocked = 0;               // their posts left out
  int per_board_daily = 0;          // posts of one board in 24 hours, 0 any
  size_t over = 0;                  // posts left out over that count
  platform::DosFile dat;
  std::array<uint8_t, kWallSize> wall{};
  std::optional<std::string> place;
};

std::string place_key(const LockedWall& w) { return w.network + ".place"; }

std::string lock_wall(LockedWall& w) {
  int error = LockWallFile(w.dat);
  if (error != platform::kOk)
    return w.dir + "TESKORN.DAT cannot be locked (error " + std::to_string(error) + ")";
  error = ReadLockedWall(w.dat, w.wall);
  if (error != platform::kOk)
    return w.dir + "TESKORN.DAT cannot be read (error " + std::to_string(error) + ")";
  std::string why;
  if (!ReadNetworkValue(w.dir, place_key(w), &w.place, &why)) return why;
  return {};
}

// The times of the last 24 hours' posts taken of each board, as the store
// keeps them ("limits.board.BOARD", upper case): read while the wall is
// locked and written in the take's own store unit, so every node's import
// counts in turn.
constexpr std::string_view kBoardKey = "limits.board.";
constexpr int64_t kDay = 24 * 60 * 60;

std::string board_key(std::string_view board) {
  std::string key(kBoardKey);
  for (char c : board) key.push_back(c >= 'a' && c <= 'z' ? static_cast<char>(c - 0x20) : c);
  return key;
}

struct BoardCounts {
  store::Store db;
  std::vector<std::pair<std::string, std::vector<int64_t>>> boards;  // key, times
  bool open = false;
};

std::vector<int64_t>& board_times(BoardCounts& c, std::string_view board, int64_t now) {
  std::string key = board_key(board);
  for (auto& [k, times] : c.boards)
    if (k == key) return times;
  std::vector<int64_t> times;
  std::optional<std::string> value;
  if (c.open && store::GetMeta(c.db, key, &value).ok() && value) {
    std::string_view text = *value;
    while (!text.empty()) {
      size_t end = text.find(' ');
      int64_t t = std::atoll(std::string(text.substr(0, end)).c_str());
      if (t > now - kDay) times.push_back(t);
      text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
    }
  }
  c.boards.emplace_back(key, std::move(times));
  return c.boards.back().second;
}

// Whether a post was taken before: such a one is left out by the take and
// does not count for its board again.
bool taken_before(BoardCounts& c, const store::Taken& taken) {
  bool before = false;
  return c.open && !taken.msgid.empty() && store::IsTaken(c.db, taken, &before).ok() && before;
}

void board_meta(const BoardCounts& c, NetworkTake& take) {
  for (const auto& [key, times] : c.boards) {
    std::string value;
    for (int64_t t : times) value += (value.empty() ? "" : " ") + std::to_string(t);
    take.meta.emplace_back(key, std::move(value));
  }
}

Added add_posts(LockedWall& w, std::span<const InLine> posts, bool again, std::string_view place,
                int lines_per_post) {
  Added added;
  BoardCounts counts;
  int64_t now = platform::ClockNow() / 1'000'000'000;
  if (w.per_board_daily > 0 || !w.blocks.empty()) {
    const StorePlace& at = WallStorePlace(w.dir);
    counts.open = !at.path.empty() && store::OpenStore(counts.db, at.path).ok();
  }
  std::unordered_set<std::string> on_wall;
  if (again) on_wall = lines_on_wall(w.wall);
  NetworkTake take;
  take.network = w.network;
  std::unordered_set<std::string> batch;
  for (const InLine& post : posts) {
    NetworkPost p;
    p.taken.network = w.network;
    p.taken.msgid = post.msgid;
    p.taken.author = post.author;
    for (const Cell& c : post.text) p.taken.text.push_back(static_cast<char>(c.ch));
    // A message offered again (in this batch, or taken before) is left out
    // by the take: it is neither blocked nor counted for its board again.
    if (!p.taken.msgid.empty() &&
        (!batch.insert(p.taken.msgid + '\0' + p.taken.author + '\0' + p.taken.text).second ||
         taken_before(counts, p.taken)))
      continue;
    if (IsBlockedPost(w.blocks, post.author, post.board)) {
      ++w.blocked;
      continue;
    }
    for (const auto& row : WallLinesOf(post, WallLineLength(), lines_per_post))
      p.rows.push_back(row);
    // A post is told by its first line, as stored.
    if (p.rows.empty() || (!on_wall.empty() && on_wall.contains(wall_key(p.rows.front()))))
      continue;
    p.signature = SignatureOf(post);
    for (const Cell& c : post.text) p.text.push_back({c.ch, c.colour});
    p.time = post.time >= 1 && post.time <= kLatestTime ? post.time : 0;
    p.board = post.board;
    p.msgid = post.msgid;
    if (w.per_board_daily > 0 && !post.board.empty()) {
      std::vector<int64_t>& taken_at = board_times(counts, post.board, now);
      if (taken_at.size() >= static_cast<size_t>(w.per_board_daily)) {
        ++w.over;
        continue;
      }
      taken_at.push_back(now);
    }
    take.posts.push_back(std::move(p));
  }
  // A network that keeps its place in a file of its own (the hub) gives none.
  if (!place.empty()) take.meta.emplace_back(place_key(w), std::string(place));
  if (counts.open) {
    board_meta(counts, take);
    store::CloseStore(counts.db);
  }
  bool no_store = false;
  int error = AddNetworkTake(w.dat, w.wall, take, &no_store, &added.taken);
  if (error != platform::kOk)
    added.error =
        no_store ? "the wall's store " + platform::ResolvePath(WallStorePlace(w.dir).path) +
                       " cannot keep what is taken"
                 : w.dir + "TESKORN.DAT cannot be written (error " + std::to_string(error) + ")";
  return added;
}

// What a network's step leaves out by the sysop's rules: TWIT.LST's remote
// writers and, with per_board_daily, the posts of a board over its count;
// blocked and over add up what was left out.
struct TakeRules {
  int lines_per_post = 1;
  int per_board_daily = 0;
  size_t* blocked = nullptr;
  size_t* over = nullptr;
};

// The wall of the door directory dir, locked and added to for one step of
// a network (its take, or one of the hub follower's); a post takes at most
// lines_per_post wall lines.
Intake with_wall(std::string_view network, std::string_view dir, const TakeRules& rules,
                 const std::function<Intake(const WallSide&)>& step) {
  LockedWall w;
  w.dir = std::string(dir);
  w.network = textutil::LowerAscii(network);
  w.blocks = RemoteBlocks(dir);
  w.per_board_daily = rules.per_board_daily;
  WallSide side;
  side.lock = [&w] { return lock_wall(w); };
  side.place = [&w] { return w.place; };
  side.add = [&w, &rules](std::span<const InLine> posts, bool again, std::string_view place) {
    return add_posts(w, posts, again, place, rules.lines_per_post);
  };
  Intake r = step(side);
  if (rules.blocked) *rules.blocked += w.blocked;
  if (rules.over) *rules.over += w.over;
  return r;
}

// One step of a network's import into the wall of the door directory dir;
// *blocked counts the posts of TWIT.LST's remote writers left out, *over
// those over per_board_daily.
Intake take_into_wall(const Network& n, const Setup& setup, std::string_view dir, size_t limit,
                      size_t* blocked = nullptr, size_t* over = nullptr) {
  TakeRules rules{setup.lines_per_post, setup.per_board_daily, blocked, over};
  return with_wall(n.name, dir, rules,
                   [&](const WallSide& side) { return n.take(dir, limit, side); });
}

std::string over_text(const Network& n, const Setup& setup, size_t over) {
  return std::string(n.name) + ": " + std::to_string(over) + " post" + (over == 1 ? "" : "s") +
         " left out over per_board_daily (" + std::to_string(setup.per_board_daily) +
         " a board in 24 hours)";
}

// The wall's lines of blocked writers taken off it, and what was left out:
// the log's line, empty when there was nothing to tell.
std::string blocked_text(const Network& n, std::string_view dir, size_t left_out) {
  std::vector<RemoteBlock> blocks = RemoteBlocks(dir);
  if (blocks.empty()) return {};
  std::string message;
  int removed = RemoveBlockedLines(dir, blocks, &message);
  if (removed < 0)
    return std::string(n.name) + ": blocked writers' lines cannot be taken off the wall (" +
           message + ")";
  if (removed == 0 && left_out == 0) return {};
  return std::string(n.name) + ": " + std::to_string(left_out) + " post" +
         (left_out == 1 ? "" : "s") + " of blocked writers left out, " + std::to_string(removed) +
         " line" + (removed == 1 ? "" : "s") + " taken off the wall";
}

}  // namespace

std::string SignatureOf(const InLine& post) {
  if (post.board.empty()) {
    std::string alone = textutil::Fit(post.author, kAuthorMax);
    if (alone == kAnonymousName) alone += '@';
    return alone;
  }
  size_t room = kAuthorMax - 1;  // the "@" always stands
  size_t name =
      std::min(post.author.size(), std::max(room > post.board.size() ? room - post.board.size() : 0,
                                            std::min(post.author.size(), kNameKept)));
  std::string signed_as = post.author.substr(0, name) + "@";
  signed_as += post.board.substr(0, room - name);
  return signed_as;
}

std::vector<std::array<uint8_t, kLineSize>> WallLinesOf(const InLine& post, int length,
                                                        int max_lines) {
  std::vector<std::array<uint8_t, kLineSize>> lines;
  std::string signed_as = SignatureOf(post);
  const std::vector<Cell>& text = post.text;
  size_t width = static_cast<size_t>(std::clamp(length, 1, kCellsPerLine));
  size_t at = 0;
  while (at < text.size() && lines.size() < static_cast<size_t>(std::max(max_lines, 1))) {
    // A continued line's mark, where the line has room for text after it.
    size_t indent = lines.empty() || width <= size_t{kContinued} ? 0 : size_t{kContinued};
    size_t room = width - indent;
    size_t end = std::min(text.size(), at + room);
    if (end < text.size() && text[end].ch != ' ') {
      // Back to the last blank, unless the word fills the whole line.
      size_t blank = end;
      while (blank > at && text[blank - 1].ch != ' ') --blank;
      if (blank > at) end = blank;
    }
    size_t shown_end = end;
    while (shown_end > at && text[shown_end - 1].ch == ' ') --shown_end;
    std::array<uint8_t, kLineSize> line{};
    for (int j = 1; j <= kCellsPerLine; ++j) SetCell(line, j, kEmptyCell, 0);
    int j = 1;
    for (size_t k = 0; k < indent; ++k) SetCell(line, j++, ' ', text[at].colour);
    for (size_t k = at; k < shown_end; ++k) SetCell(line, j++, text[k].ch, text[k].colour);
    textutil::SetText(line, kAuthor, kAuthorMax, signed_as);
    lines.push_back(line);
    at = end;
    while (at < text.size() && text[at].ch == ' ') ++at;
  }
  return lines;
}

OutLine OutLineOf(const Line& line, int length) {
  OutLine out;
  out.author = Signature(line);
  out.time = line.time;
  size_t shown = static_cast<size_t>(std::clamp(length, 0, kCellsPerLine));
  for (size_t j = 0; j < shown && line.cells[j].ch != kEmptyCell; ++j)
    out.text.push_back({line.cells[j].ch, line.cells[j].colour});
  return out;
}

void NetworkAtStartup() {
  networks_on.clear();
  reviewed.clear();
  for (const Network* n : kNetworks) {
    Setup setup = n->configure(door::state.ProgramDir);
    if (setup.status == Setup::kNone) continue;
    if (setup.status == Setup::kBad) {
      platform::ReportOnStderr("liner: " + setup.message);
      log_line(setup.message);
      continue;
    }
    networks_on.push_back(n);
    reviewed.push_back(setup.review);
    if (setup.review) ReviewSavedLine = true;
    size_t blocked = 0;
    size_t over = 0;
    Intake r = take_into_wall(*n, setup, door::state.ProgramDir, kStartupLimit, &blocked, &over);
    if (over) log_line(over_text(*n, setup, over));
    if (!r.usable)
      log_line(std::string(n->name) + ": " + r.error + "; no lines taken");
    else if (r.taken || r.malformed || r.damaged || r.more)
      log_line(summary(*n, r, setup.source));
    if (std::string text = blocked_text(*n, door::state.ProgramDir, blocked); !text.empty())
      log_line(text);
  }
}

void NetworkAtQuit() {
  const Line* saved = SavedLine();
  if (networks_on.empty() || !saved) return;
  // The line as the Quit merge saved it, with the moment the merge gave it:
  // what goes out tells the same time as TESKORN.TIM.
  OutLine line = OutLineOf(*saved, WallLineLength());
  for (size_t i = 0; i < networks_on.size(); ++i) {
    const Network* n = networks_on[i];
    if (reviewed[i])
      log_line(std::string(n->name) + ": the line waits for the sysop's review (liner --approve)");
    else
      n->send(line, log_line);
  }
}

void NetworkTossAfterQuit() {
  for (size_t i = 0; i < networks_on.size(); ++i)
    if (!reviewed[i]) networks_on[i]->after_quit(log_line);
}

namespace {

void print_line(std::string_view text) {
  std::printf("liner: %.*s\n", static_cast<int>(text.size()), text.data());
  std::fflush(stdout);
}

// The sysop's answer for a line waiting for review, in one store unit:
// the line as it stands afterwards in *line. False with a message.
bool answer_review(const std::string& dir, int64_t id, store::Review answer, store::Line* line,
                   std::string* message) {
  const StorePlace& place = WallStorePlace(dir);
  if (place.path.empty()) return (*message = place.message, false);
  store::Store db;
  store::StoreResult r = store::OpenStore(db, place.path);
  if (r.ok()) r = store::BeginUnit(db);
  if (r.ok()) r = store::LineById(db, id, *line);
  if (!r.ok()) {
    *message = r.error == store::StoreError::kNotFound
                   ? "no line " + std::to_string(id)
                   : "the wall's store cannot be used (" + r.message + ")";
    return false;
  }
  if (line->review != store::Review::kPending) {
    *message = "line " + std::to_string(id) + " is not waiting for review";
    return false;
  }
  // A removed line never goes out: it can only be rejected.
  if (answer == store::Review::kApproved && line->state == store::State::kRemoved) {
    *message = "line " + std::to_string(id) + " is removed from the wall and is never sent";
    return false;
  }
  r = store::SetReview(db, id, answer);
  if (r.ok()) r = store::CommitUnit(db);
  if (!r.ok()) return (*message = r.message, false);
  line->review = answer;
  return true;
}

}  // namespace

int ReviewCommand(const OfflineRun& offline, bool approve) {
  int64_t id = std::stoll(offline.value);
  store::Line line;
  std::string message;
  if (!answer_review(offline.dir, id, approve ? store::Review::kApproved : store::Review::kRejected,
                     &line, &message))
    return OfflineFailure(message);
  if (!approve) {
    print_line("line " + std::to_string(id) + " is rejected: it is never sent");
    return 0;
  }
  OutLine out;
  out.author = line.author;
  out.time = line.time.value_or(0);
  size_t shown = static_cast<size_t>(std::clamp(WallLineLength(), 0, kCellsPerLine));
  for (size_t j = 0; j < line.cells.size() && j < shown; ++j)
    out.text.push_back({line.cells[j].ch, line.cells[j].colour});
  bool any = false;
  for (const Network* n : kNetworks) {
    Setup setup = n->configure(offline.dir);
    if (setup.status != Setup::kOn) continue;
    any = true;
    n->send(out, print_line);
    n->after_quit(print_line);
  }
  print_line("line " + std::to_string(id) + " is approved" +
             (any ? "" : "; no network is on to send it to"));
  return 0;
}

int NetImportCommand(const OfflineRun& offline) {
  const std::string& dir = offline.dir;
  auto fail = [](const std::string& message) { return OfflineFailure(message); };
  std::string none;
  bool any = false;
  for (const Network* n : kNetworks) {
    Setup setup = n->configure(dir);
    if (setup.status == Setup::kBad) return fail(setup.message);
    if (setup.status == Setup::kNone) {
      none += (none.empty() ? "" : ", ") + setup.message;
      continue;
    }
    any = true;
    Intake total;
    size_t blocked = 0;
    size_t over = 0;
    for (int step = 0; step < kImportSteps; ++step) {
      Intake r = take_into_wall(*n, setup, dir, kImportStep, &blocked, &over);
      if (!r.usable) return fail(r.error);
      total.taken += r.taken;
      total.malformed += r.malformed;
      total.damaged += r.damaged;
      total.more = r.more;
      if (!r.more) break;
    }
    std::printf("liner: %s\n", summary(*n, total, setup.source).c_str());
    if (std::string text = blocked_text(*n, dir, blocked); !text.empty())
      std::printf("liner: %s\n", text.c_str());
    if (over) std::printf("liner: %s\n", over_text(*n, setup, over).c_str());
    std::fflush(stdout);
  }
  if (!any) return fail(none + ": no network to import from");
  return 0;
}

int HubFollowCommand(const OfflineRun& offline) {
  const std::string& dir = offline.dir;
  hub::HubConfigRead read = hub::ReadHubConfig(dir);
  if (read.status == hub::HubConfigRead::kBad) return OfflineFailure(read.message);
  if (read.status == hub::HubConfigRead::kNone)
    return OfflineFailure("no [hub] section in " + dir + std::string(hub::kIniName) +
                          ": no hub to follow");
  // A hub line takes one wall line: [hub] has no setting for more.
  return hub::FollowHub(
      read.config, dir,
      [&dir](const auto& step) { return with_wall(hub::kNetworkName, dir, TakeRules{}, step); },
      print_line);
}

}  // namespace liner::net
