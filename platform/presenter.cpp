// The presenter: video memory shown on a terminal through ncursesw.
//
// DOOR_CONSOLE chooses the terminal: unset or "auto" the controlling
// terminal (/dev/tty) unless it is the caller's line, "none" nobody, else the
// named device; a TERM the terminfo database does not know is drawn as
// "ansi" (and said so on standard error at the end). The 80 x 25 cells are
// drawn at the terminal's top left as their CP437 glyphs in Unicode, with
// the PC's 16 foreground and 8 background colours (colours 8-15 where the terminal has 16, else bold)
// and blink. A shadow copy of the cells last drawn means only changed cells
// are handed to ncurses; that happens when the program waits and at most
// every ~20 ms while it writes, never per character.
//
// The keys typed on that terminal are terminal_input.cpp's, on a
// descriptor of their own. The terminal is owned by a Terminal that closes
// itself; its modes are saved at start and put back on every way out, from
// a fatal signal too (emergency_restore).
#include "platform/console_internal.h"
#include "platform/platform.h"

#include <curses.h>
#include <fcntl.h>
#include <langinfo.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

namespace platform {

namespace {

// The terminal type the console falls back to when TERM names one the
// terminfo database does not know.
constexpr const char* kFallbackTerm = "ansi";

// Whether the terminfo database has an entry for term, looked up where
// ncurses looks: $TERMINFO, ~/.terminfo, $TERMINFO_DIRS and the system's
// directories, under the name's first letter or its hex code.
bool terminfo_knows(const char* term) {
  if (term[0] == '\0' || std::strchr(term, '/') != nullptr) return false;
  std::string dirs;
  if (const char* d = std::getenv("TERMINFO")) dirs += std::string(d) + ":";
  if (const char* h = std::getenv("HOME")) dirs += std::string(h) + "/.terminfo:";
  if (const char* d = std::getenv("TERMINFO_DIRS")) dirs += std::string(d) + ":";
  dirs += "/etc/terminfo:/lib/terminfo:/usr/share/terminfo:/usr/lib/terminfo";
  char hex[3];
  std::snprintf(hex, sizeof hex, "%02x", static_cast<unsigned char>(term[0]));
  size_t start = 0;
  while (start <= dirs.size()) {
    size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    std::string dir = dirs.substr(start, end - start);
    if (!dir.empty()) {
      for (const std::string& sub : {std::string(1, term[0]), std::string(hex)})
        if (access((dir + "/" + sub + "/" + term).c_str(), R_OK) == 0) return true;
    }
    start = end + 1;
  }
  return false;
}

constexpr int64_t kRedrawNs = 20 * 1000000LL;
// PC colour number to curses colour number (blue and red, cyan and brown
// swap places).
constexpr short kCursesColour[8] = {COLOR_BLACK, COLOR_BLUE,    COLOR_GREEN,  COLOR_CYAN,
                                    COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};

enum class Colours { kNone, kEight, kSixteen };

// The terminal the console is drawn on, owned: its descriptor, the curses
// screen on it with the two streams under that (output on the descriptor,
// input on a copy of it) and the modes the terminal had. Closing it (the
// destructor, or an empty Terminal assigned) puts those modes back where
// curses had the terminal, frees the screen and closes the streams and the
// descriptor; a move hands all of it over.
struct Terminal {
  int out_fd = -1;
  SCREEN* screen = nullptr;
  FILE* out = nullptr;
  FILE* in = nullptr;
  struct termios saved {};
  bool saved_valid = false;

  Terminal() = default;
  explicit Terminal(int fd) : out_fd(fd) {}
  Terminal(Terminal&& other) noexcept { take(other); }
  Terminal& operator=(Terminal&& other) noexcept {
    if (this != &other) {
      close_all();
      take(other);
    }
    return *this;
  }
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;
  ~Terminal() { close_all(); }

 private:
  void take(Terminal& other) {
    out_fd = std::exchange(other.out_fd, -1);
    screen = std::exchange(other.screen, nullptr);
    out = std::exchange(other.out, nullptr);
    in = std::exchange(other.in, nullptr);
    saved = other.saved;
    saved_valid = std::exchange(other.saved_valid, false);
  }
  void close_all() {
    if (screen != nullptr) {
      if (saved_valid) tcsetattr(out_fd, TCSADRAIN, &saved);
      delscreen(screen);
      screen = nullptr;
    }
    saved_valid = false;
    if (in) fclose(in);
    if (out)
      fclose(out);
    else if (out_fd >= 0)
      close(out_fd);
    in = out = nullptr;
    out_fd = -1;
  }
};

struct Presenter {
  bool decided = false;
  bool active = false;     // a terminal shows the console
  bool suspended = false;  // given back around an external program
  Terminal term;
  Colours colours = Colours::kNone;
  uint8_t shadow[kVideoBytes];
  bool shadow_valid = false;
  int shadow_x = -1, shadow_y = -1;
  int shadow_cursor = -1;  // curs_set value last given
  int64_t last_present = 0;
  // For the fatal-signal path: what puts the screen back.
  char reset_seq[128] = {0};
  size_t reset_len = 0;
};

Presenter pr;
volatile sig_atomic_t resized = 0;

void on_winch(int) { resized = 1; }

// ncursesw writes wide characters in the locale's encoding: make sure that
// is UTF-8 even when the environment names none.
void use_utf8_locale() {
  if (std::setlocale(LC_CTYPE, "") && std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0) return;
  for (const char* name : {"C.UTF-8", "C.utf8", "en_US.UTF-8"})
    if (std::setlocale(LC_CTYPE, name)) return;
}

void add_reset(const char* cap) {
  const char* s = tigetstr(const_cast<char*>(cap));
  // tigetstr answers (char*)-1 for a name that is no string capability.
  // NOLINTNEXTLINE(performance-no-int-to-ptr)
  if (s == nullptr || s == reinterpret_cast<char*>(-1)) return;
  size_t n = std::strlen(s);
  if (pr.reset_len + n >= sizeof pr.reset_seq) return;
  std::memcpy(pr.reset_seq + pr.reset_len, s, n);
  pr.reset_len += n;
}

void setup_colours() {
  if (!has_colors() || start_color() == ERR) return;
  if (COLORS >= 16 && COLOR_PAIRS >= 129) {
    // Pair 1 + bg * 16 + fg, every pair with explicit colours.
    pr.colours = Colours::kSixteen;
    for (int bg = 0; bg < 8; ++bg)
      for (int fg = 0; fg < 16; ++fg)
        init_pair(static_cast<short>(1 + bg * 16 + fg),
                  static_cast<short>(kCursesColour[fg & 7] + (fg & 8)), kCursesColour[bg]);
  } else if (COLORS >= 8 && COLOR_PAIRS >= 64) {
    // 64 pairs: bg * 8 + (fg xor 7), so grey on black is pair 0, which
    // assume_default_colors makes grey on black.
    pr.colours = Colours::kEight;
    assume_default_colors(COLOR_WHITE, COLOR_BLACK);
    for (int bg = 0; bg < 8; ++bg)
      for (int fg = 0; fg < 8; ++fg) {
        int pair = bg * 8 + (fg ^ 7);
        if (pair) init_pair(static_cast<short>(pair), kCursesColour[fg], kCursesColour[bg]);
      }
  }
}

void set_cell(int x, int y, uint8_t ch, uint8_t attr) {
  wchar_t text[2] = {static_cast<wchar_t>(internal::kCp437Glyphs[ch]), 0};
  attr_t a = (attr & 0x80) ? A_BLINK : A_NORMAL;
  int fg = attr & 0x0F, bg = (attr >> 4) & 0x07;
  short pair = 0;
  switch (pr.colours) {
    case Colours::kSixteen: pair = static_cast<short>(1 + bg * 16 + fg); break;
    case Colours::kEight:
      pair = static_cast<short>(bg * 8 + ((fg & 7) ^ 7));
      if (fg & 8) a |= A_BOLD;
      break;
    case Colours::kNone:
      if (fg & 8) a |= A_BOLD;
      if (bg != 0 && (fg & 7) == 0) a |= A_REVERSE;
      break;
  }
  cchar_t cc;
  setcchar(&cc, text, a, pair, nullptr);
  mvadd_wch(y, x, &cc);
}

// Where the hardware cursor should be, and how: curs_set's 0, 1 (normal) or
// 2 (block: the shape starts at the top scan line).
int cursor_mode() {
  if (!console.cursor_visible || (console.cursor_start & 0x20)) return 0;
  return console.cursor_start == 0 ? 2 : 1;
}

void handle_resize() {
  resized = 0;
  struct winsize ws {};
  if (ioctl(pr.term.out_fd, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0)
    resizeterm(ws.ws_row, ws.ws_col);
  clearok(curscr, TRUE);
  pr.shadow_valid = false;
}

void draw(bool force) {
  if (resized) handle_resize();
  bool changed = force || !pr.shadow_valid;
  int rows = LINES < kScreenRows ? LINES : kScreenRows;
  int cols = COLS < kScreenCols ? COLS : kScreenCols;
  const uint8_t* video = VideoBytes().data();
  for (int y = 0; y < rows; ++y) {
    for (int x = 0; x < cols; ++x) {
      size_t at = static_cast<size_t>(CellNumber(x, y)) * 2;
      if (pr.shadow_valid && !force && pr.shadow[at] == video[at] &&
          pr.shadow[at + 1] == video[at + 1])
        continue;
      set_cell(x, y, video[at], video[at + 1]);
      changed = true;
    }
  }
  std::memcpy(pr.shadow, video, kVideoBytes);
  pr.shadow_valid = true;

  int mode = cursor_mode();
  bool inside = console.cursor_x < cols && console.cursor_y < rows;
  if (!inside) mode = 0;
  if (mode != pr.shadow_cursor) {
    curs_set(mode);
    pr.shadow_cursor = mode;
    changed = true;
  }
  if (console.cursor_x != pr.shadow_x || console.cursor_y != pr.shadow_y) changed = true;
  if (inside) move(console.cursor_y, console.cursor_x);
  pr.shadow_x = console.cursor_x;
  pr.shadow_y = console.cursor_y;
  if (changed) refresh();
  console.dirty = false;
  pr.last_present = ClockNow();
}

}  // namespace

void OpenConsole() {
  if (pr.decided) return;
  pr.decided = true;
  const char* choice = std::getenv("DOOR_CONSOLE");
  bool automatic = choice == nullptr || *choice == '\0' || std::strcmp(choice, "auto") == 0;
  if (!automatic && std::strcmp(choice, "none") == 0) return;
  const char* path = automatic ? "/dev/tty" : choice;

  int fd = open(path, O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    if (!automatic) std::fprintf(stderr, "Console terminal %s: %s\n", path, std::strerror(errno));
    return;
  }
  Terminal t(fd);
  // Never draw the local screen on the caller's terminal.
  if (!isatty(fd) || IsCallersLine(fd)) return;
  bool input = internal::start_terminal_input(path);
  t.saved_valid = tcgetattr(fd, &t.saved) == 0;

  use_utf8_locale();
  const char* term = std::getenv("TERM");
  if (term == nullptr || *term == '\0' || std::strcmp(term, "dumb") == 0) term = "xterm";
  t.out = fdopen(fd, "w");
  t.in = fdopen(fcntl(fd, F_DUPFD_CLOEXEC, 0), "r");
  // Handle resizes ourselves: ncurses only notices them inside getch.
  struct sigaction sa {};
  sa.sa_handler = on_winch;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGWINCH, &sa, nullptr);
  // A terminal type the terminfo database does not know (a board's "pc3")
  // would leave the console blind: PC ANSI draws on those terminals. The
  // database is looked at first, since ncurses keeps part of a screen it
  // could not set up for good.
  bool known = terminfo_knows(term);
  t.screen = t.out && t.in && input && known ? newterm(term, t.out, t.in) : nullptr;
  if (t.screen == nullptr && t.out && t.in && input && std::strcmp(term, kFallbackTerm) != 0) {
    t.screen = newterm(kFallbackTerm, t.out, t.in);
    if (t.screen != nullptr)
      ReportOnStderr("Console: terminal type " + std::string(term) + " is unknown, drawn as " +
                     kFallbackTerm + ".");
  }
  if (t.screen == nullptr) {
    internal::stop_terminal_input();
    return;
  }
  pr.term = std::move(t);
  set_term(pr.term.screen);
  raw();
  noecho();
  nonl();
  intrflush(stdscr, FALSE);
  keypad(stdscr, FALSE);
  meta(stdscr, TRUE);
  setup_colours();
  add_reset("sgr0");
  add_reset("cnorm");
  add_reset("rmcup");
  pr.active = true;
  pr.shadow_valid = false;
  pr.shadow_cursor = -1;
  draw(true);
}

bool ConsolePresented() { return pr.active; }

void PresentConsole() {
  if (!pr.active || pr.suspended) return;
  if (!console.dirty && pr.shadow_valid && !resized) return;
  draw(false);
}

void SuspendConsole() {
  if (!pr.active || pr.suspended) return;
  def_prog_mode();
  endwin();
  pr.suspended = true;
  internal::hold_terminal_input(true);
}

void ResumeConsole() {
  if (!pr.active || !pr.suspended) return;
  pr.suspended = false;
  internal::hold_terminal_input(false);
  reset_prog_mode();
  clearok(curscr, TRUE);
  pr.shadow_cursor = -1;
  draw(true);
}

void CloseConsole() {
  if (pr.term.screen == nullptr) return;
  if (pr.active && !pr.suspended) {
    draw(false);  // the last frame, for terminals that keep it after the end
    endwin();
  }
  pr.active = false;
  pr.term = Terminal();
  internal::stop_terminal_input();
}

void internal::terminal_lost() { pr.active = false; }

int64_t internal::console_deadline() {
  if (!pr.active || pr.suspended) return INT64_MAX;
  int64_t due = internal::terminal_input_deadline();
  if (console.dirty && pr.last_present + kRedrawNs < due) due = pr.last_present + kRedrawNs;
  return due;
}

void internal::present_if_due() {
  if (!pr.active || pr.suspended || !console.dirty) return;
  int64_t now = ClockNow();
  if (now - pr.last_present >= kRedrawNs || now < pr.last_present) draw(false);
}

void internal::ring_bell() {
  if (!pr.active || pr.suspended) return;
  beep();
}

void internal::emergency_restore() {
  if (!pr.active || pr.suspended || pr.term.out_fd < 0) return;
  if (pr.reset_len) {
    ssize_t r = write(pr.term.out_fd, pr.reset_seq, pr.reset_len);
    (void)r;
  }
  if (pr.term.saved_valid) tcsetattr(pr.term.out_fd, TCSANOW, &pr.term.saved);
}

}  // namespace platform
