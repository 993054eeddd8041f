// What the wall needs from a network, and nothing more: lines that come in
// from other boards with their time and where they came from, and the line
// a caller wrote here going out. A network is one Network entry (its name
// and four functions); the door's side (liner/networks.cpp) holds the list
// and walks it at start-up, on Quit and for `liner --net-import`.
//
// Nothing here knows the wall's file or a network's transport: a network
// works in cells and texts, the door's side turns them into wall lines and
// back. Each network keeps its own settings and state in its own folder
// (liner/net/ibol/ for IBOL over an FTN echo).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace liner::net {

// One character of a line with its colour (0..15 on black). A network's
// cells hold no character below 32, no DEL and no 255.
struct Cell {
  uint8_t ch = ' ';
  uint8_t colour = 7;
};

// A post from another board, as the wall is to show it.
struct InLine {
  std::vector<Cell> text;  // the whole post, no blanks at either end
  std::string author;      // the writer's name, plain text
  std::string board;       // the board it was written on, plain text
  std::string msgid;       // the network's id of the post
  int64_t time = 0;        // seconds since 1970 (UTC); 0 when unknown
  std::string_view network;
};

// The line this board's caller saved, going out.
struct OutLine {
  std::string author;      // as signed on the wall
  std::vector<Cell> text;  // the line's cells up to the wall's line length
  int64_t time = 0;        // when it was saved: seconds since 1970 (UTC)
};

// A network's one-line log texts go through this.
using Log = void (*)(std::string_view text);

// What a network's settings say: not there (the network is off, silently),
// on, or bad (off, with one line naming the file, the key and the value).
struct Setup {
  enum Status { kNone, kOn, kBad } status = kNone;
  std::string message;  // for kBad
  std::string source;   // for kOn: where its lines come from, for log lines
  // For kOn: the wall lines one post may take at most, wrapped at words.
  int lines_per_post = 1;
  // For kOn: this board's lines go out only once the sysop approves them.
  bool review = false;
  // For kOn: posts taken of one board in any 24 hours at most; 0 any.
  int per_board_daily = 0;
};

// What the wall made of a network's posts.
struct Added {
  std::string error;  // empty, or why the wall could not be written
  size_t taken = 0;   // posts taken (those already on the wall left out)
};

// The wall, as a network taking lines sees it: the door's side locks the
// wall for it and adds its lines, and the network's own place (how far it
// got in its source) is kept in the wall's store with them, so that the
// lines and the place are committed together or not at all.
struct WallSide {
  // Locks the wall and reads it and the network's place; an empty text, or
  // why it cannot be had (also when there is no store to keep the place
  // and the messages taken in: an import that cannot remember what it took
  // takes nothing). The lock is held until the network's take returns.
  std::function<std::string()> lock;
  // The network's place as its last take left it (read by lock), none when
  // it has never kept one in the store.
  std::function<std::optional<std::string>()> place;
  // Adds the posts (oldest first) as the newest lines of the locked wall
  // and keeps place as the network's new place, all in one unit; a post
  // taken before (the same MSGID, author and text) is left out, and of a
  // long run only the newest lines stay. again: the network looked at posts
  // it may have taken before, so one that stands on the wall already is
  // left out too.
  std::function<Added(std::span<const InLine> posts, bool again, std::string_view place)> add;
};

// One step of taking a network's new posts.
struct Intake {
  bool usable = true;  // false: nothing could be taken (error says why)
  std::string error;
  size_t taken = 0;      // posts taken (the newest of them stay on the wall)
  size_t malformed = 0;  // posts skipped as malformed
  size_t damaged = 0;    // records the network's store could not give
  bool more = false;     // posts remain for the next step
};

struct Network {
  std::string_view name;  // "IBOL": the start of its log lines
  // Reads its settings from the door directory (with its separator) and
  // keeps them for the calls below.
  Setup (*configure)(std::string_view dir) = nullptr;
  // Takes new posts, at most limit of them looked at, into the wall.
  Intake (*take)(std::string_view dir, size_t limit, const WallSide& wall) = nullptr;
  // Quit: the caller's line goes out. Failures are log lines; the line
  // stays on this wall whatever happens.
  void (*send)(const OutLine& line, Log log) = nullptr;
  // After the door's last screen: what the network still has to do for a
  // line sent (a tosser to run), so that a slow one costs the caller
  // nothing to look at.
  void (*after_quit)(Log log) = nullptr;
};

}  // namespace liner::net
