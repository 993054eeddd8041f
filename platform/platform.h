// The machine under both programs: the PC text screen and keyboard, the BIOS
// timer, the multitasker's time slice, the FOSSIL serial driver and the DOS
// services, all rebuilt on Linux. Nothing above this layer calls POSIX.
//
//   console.cpp    window and cursor, the console text output, the key
//                  queue, delay and sound; the headless console
//   console_video.cpp   video memory: its cells, runs, rectangles, segments
//   console_glyphs.cpp  the code page 437 glyphs and UTF-8
//   presenter.cpp  video memory shown on a terminal through ncursesw
//   terminal_input.cpp  the keys typed on that terminal
//   keydecode.cpp  terminal key sequences to PC keys
//   clock.cpp      wall clock (replaceable by tests), BIOS ticks, date, time,
//                  the calendar's day count
//   wait.cpp       ReleaseTimeSlice: sleep until a key, a line event, a tick
//                  or the caller's deadline
//   fossil.cpp     the FOSSIL driver over stdio, descriptors, devices
//   telnet.cpp     the telnet side of a FOSSIL line
//   dos.cpp        paths, files with sharing modes, atomic replace
//   process.cpp    the environment, the program path, running a program
//   halt.cpp       Halt, run-time errors, the exit procedure, the main wrapper
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// ---------------------------------------------------------------------------
// Console: the 80 x 25 PC text screen and the keyboard.

constexpr int kScreenCols = 80;
constexpr int kScreenRows = 25;
constexpr int kScreenCells = kScreenCols * kScreenRows;  // 2000
constexpr size_t kVideoBytes = kScreenCells * 2;         // 4000

// The console's state beside video memory (which the functions below own).
struct Console {
  // Text window, 1-based and inclusive, in screen coordinates.
  int win_left = 1, win_top = 1, win_right = kScreenCols, win_bottom = kScreenRows;
  // Cursor in screen coordinates, 0-based.
  int cursor_x = 0, cursor_y = 0;
  // Current text attribute: foreground + 16 * background, bit 7 blink.
  uint8_t attr = 0x07;
  // Cursor shape as start and end scan lines; hidden when start has bit 5.
  uint8_t cursor_start = 6, cursor_end = 7;
  bool cursor_visible = true;
  // BIOS video mode (3 colour text, 7 monochrome text).
  uint8_t mode = 3;
  // The direct-video switch: the text utilities and the door's start-up set
  // it; text goes to video memory whatever it says.
  bool direct_video = true;
  // Keys waiting to be read, already in PC form (0 + scan code for
  // extended keys).
  std::deque<uint8_t> keys;
  // Set by every change of video memory or cursor; the presenter clears it.
  bool dirty = true;
  // Number of bells rung (BEL written, Sound); headless tests read it.
  int bells = 0;
};

extern Console console;

// Video memory: 80 x 25 cells, row-major, each a character byte and an
// attribute byte. Cell (x, y), both from 0 in screen coordinates (never
// window-relative), is cell number y * 80 + x, at byte y * 160 + x * 2.
// Everything outside the console reads and writes it through the functions
// here; every write marks the console dirty for the presenter.
struct Cell {
  uint8_t ch = ' ';
  uint8_t attr = 0x07;
  bool operator==(const Cell&) const = default;
};

// The real-mode segments of PC video memory: colour text modes, and the
// monochrome text mode 7. Both name the one video memory here.
constexpr uint16_t kColourVideoSegment = 0xB800;
constexpr uint16_t kMonoVideoSegment = 0xB000;
// The segment for the current video mode.
uint16_t VideoSegment();

// The number of cell (x, y) in memory order.
constexpr int CellNumber(int x, int y) { return y * kScreenCols + x; }

// One cell, by number (0 .. kScreenCells - 1) or by place (on the screen).
Cell CellAt(int number);
Cell CellAt(int x, int y);
void PutCell(int number, Cell cell);
void PutCell(int x, int y, Cell cell);
// The character of cell (x, y); its attribute stays.
void PutChar(int x, int y, uint8_t ch);
// The characters in one attribute from cell number `first` on, in memory
// order (past column 80 the run goes on in the next row), as far as video
// memory goes. A run starting outside it writes nothing.
void PutCells(int first, std::string_view chars, uint8_t attr);
// Every cell of the rectangle from (x0, y0) to (x1, y1), inclusive, the
// part of it on the screen.
void FillRect(int x0, int y0, int x1, int y1, Cell cell);
// The rectangle of width x height cells at (x, y), first cut to the screen:
// SaveRect appends its cells, row by row, character then attribute, to out;
// RestoreRect puts such cells back, row by row, as far as whole rows of
// them go. The same rectangle cuts the same way for both.
void SaveRect(int x, int y, int width, int height, std::vector<uint8_t>& out);
void RestoreRect(int x, int y, int width, int height, std::span<const uint8_t> cells);
// Within row y: the cells from column x to the next to last move one cell
// right (the last column's cell is lost; cell x keeps what it had), or the
// cells after column x move one cell left over it and the last column
// becomes fill.
void InsertCell(int x, int y);
void DeleteCell(int x, int y, Cell fill);
// All of video memory, as the bytes it holds, and replaced by an image.
std::span<const uint8_t, kVideoBytes> VideoBytes();
void LoadVideo(std::span<const uint8_t, kVideoBytes> image);

// Puts the console back to its start state: a blank screen in attribute 07h,
// full window, cursor home, no keys. Does not touch the presenter.
void ResetConsole();

// Opens the presenter as DOOR_CONSOLE asks (unset or "auto": /dev/tty when it
// opens and is not the caller's line; "none": headless; a path: that
// terminal). Safe to call more than once; the first call decides.
void OpenConsole();
// True when a terminal shows the console.
bool ConsolePresented();
// Draws the changed cells now (the waits call it; so may a program).
void PresentConsole();
// Gives the terminal back in its normal mode (around an external program) and
// takes it again afterwards, redrawing everything.
void SuspendConsole();
void ResumeConsole();
// Restores the terminal for good; every way out of the program calls it.
void CloseConsole();

// Console library operations with PC semantics. Coordinates are 1-based and
// relative to the text window.
void Window(int left, int top, int right, int bottom);
void GotoXY(int x, int y);
int WhereX();
int WhereY();
void TextAttr(uint8_t attr);
uint8_t TextAttr();
// The console's own text output: the character at the cursor in the current
// attribute; BEL rings, BS moves left unless at the window's left edge, CR,
// LF; the last column wraps and passing the last row scrolls the window.
void ConsoleWrite(uint8_t ch);
void ConsoleWrite(std::string_view text);
void ClrScr();
void ClrEol();
void InsLine();
void DelLine();
// Scrolls the window's rows top..bottom (window-relative) by n lines up
// (n > 0) or down (n < 0), filling with blanks in the current attribute.
void ScrollWindow(int top, int bottom, int n);
void SetCursorShape(uint8_t start, uint8_t end);
void HideCursor();
void ShowCursor();
bool KeyPressed();
// Waits (without spinning) for a key and returns it.
uint8_t ReadKey();
// Queues keys as if typed on the local keyboard (tests, the key decoder).
void PushKeys(std::string_view keys);

// Keys as a PC keyboard gives them: a character is its code page 437 byte;
// an extended key is 00h followed by its scan code.
constexpr uint8_t kExtendedKey = 0x00;
constexpr uint8_t kCtrlZ = 0x1A;  // also DOS's end-of-file mark in a text file
// Scan codes of the extended keys the programs act on.
constexpr uint8_t kScanShiftTab = 0x0F;
constexpr uint8_t kScanAltQ = 0x10, kScanAltE = 0x12, kScanAltO = 0x18, kScanAltD = 0x20,
                  kScanAltS = 0x1F, kScanAltG = 0x22, kScanAltH = 0x23, kScanAltJ = 0x24,
                  kScanAltL = 0x26, kScanAltN = 0x31;
constexpr uint8_t kScanF1 = 0x3B, kScanF2 = 0x3C, kScanF3 = 0x3D, kScanF4 = 0x3E, kScanF5 = 0x3F,
                  kScanF6 = 0x40, kScanF7 = 0x41, kScanF8 = 0x42, kScanF9 = 0x43, kScanF10 = 0x44,
                  kScanF11 = 0x85, kScanF12 = 0x86;
constexpr uint8_t kScanHome = 0x47, kScanUp = 0x48, kScanPgUp = 0x49, kScanLeft = 0x4B,
                  kScanCenter = 0x4C, kScanRight = 0x4D, kScanEnd = 0x4F, kScanDown = 0x50,
                  kScanPgDn = 0x51, kScanIns = 0x52, kScanDel = 0x53;
constexpr uint8_t kScanAltF1 = 0x68, kScanCtrlLeft = 0x73, kScanCtrlRight = 0x74,
                  kScanCtrlPgDn = 0x76, kScanCtrlPgUp = 0x84;
void Delay(unsigned ms);
void Sound(unsigned hz);
void NoSound();
uint8_t LastMode();

// The bytes the console text output acts on (BEL, BS, LF, CR); it draws
// every other byte as its glyph.
bool ConsoleActsOn(uint8_t ch);

// Code page 437: the glyph a PC screen shows for a byte (00h shows a blank,
// FFh a no-break space), the byte that shows a code point (ASCII as itself;
// -1 when no byte does), and a code point appended to a text as UTF-8.
char32_t Cp437Glyph(uint8_t ch);
int Cp437FromCodePoint(char32_t cp);
void AppendUtf8(std::string& out, char32_t cp);

// Terminal key sequences to PC keys: feeds bytes read from the local terminal
// and returns the keys they complete. A lone ESC stays pending until
// KeyDecoderTimeout reports that about 50 ms passed without more bytes.
struct KeyDecoder {
  std::string pending;
  int64_t pending_since_ns = 0;
};
std::string DecodeKeys(KeyDecoder& decoder, std::string_view bytes, int64_t now_ns);
std::string KeyDecoderTimeout(KeyDecoder& decoder, int64_t now_ns);

// ---------------------------------------------------------------------------
// Clock and BIOS timer.

// Wall clock in nanoseconds since the epoch (CLOCK_REALTIME). Tests replace
// it; everything that tells time (ticks, delays, dates) reads it.
extern int64_t (*ClockNow)();
int64_t SystemClockNow();
// A clock the test sets and advances. Under it ReleaseTimeSlice does not
// sleep: it moves the clock on to the next timer tick.
void UseTestClock(int64_t start_ns);
void AdvanceTestClock(int64_t ns);
void UseSystemClock();
bool TestClockActive();
// Run by a wait under the test clock before it moves the clock on, when
// set: a test whose other party runs on a thread of its own (a caller's
// terminal reading the line) lets it catch up there, so that test time
// never passes while only real time would have let it act.
extern void (*TestClockWaitHook)();

constexpr uint32_t kTicksPerDay = 1573040;  // 0 .. 1573039
// Ticks since local midnight at 1193182 / 65536 Hz.
uint32_t BiosTicks();
// Nanoseconds from now until the tick count next changes.
int64_t NanosToNextTick();
// The clock reading (ClockNow) at which the tick count will have moved on
// by n ticks (across midnight, where it starts again from 0, too); now for
// n = 0. A wait that knows the next tick that matters sleeps until then.
int64_t TicksAhead(uint32_t n);
// How much faster than real time the clock runs: 1, unless the whole run
// is sped up with libfaketime (FAKETIME "x<rate>" with the library in
// LD_PRELOAD), as tests do. The caller's line is real: what is timed on it
// (a sleep's length, how long the line has been busy) is real time.
double ClockRate();

struct DateTime {
  int year, month, day, day_of_week;  // day_of_week 0 = Sunday
  int hour, minute, second, hundredths;
};
DateTime LocalNow();
// The local date and time of a moment given in seconds since 1970 (UTC);
// hundredths are 0.
DateTime LocalTimeAt(int64_t seconds);

// The proleptic Gregorian calendar, counted in days from 1970-01-01: the day
// count of a date (month 1-12, day 1-31; other values give some day count,
// never a fault) and the date of any day an int64_t second count reaches.
struct CivilDate {
  int64_t year;
  int month, day;
};
int64_t DaysFromCivil(int year, int month, int day);
CivilDate CivilFromDays(int64_t days);
// A moment in seconds since 1970 as the date and time it is in UTC (or, for
// a count already in local time, as it stands), hundredths 0; and back, from
// the date and time alone (day_of_week and hundredths are not read). A year
// that does not fit an int is cut to its low bits.
DateTime UtcTimeAt(int64_t seconds);
int64_t UtcSecondsOf(const DateTime& t);

// ---------------------------------------------------------------------------
// Multitasker.

// Gives the processor back until a key arrives from the local terminal, the
// caller's line has something to read (or room to write pending output), or
// the timer ticks, whichever comes first. Redraws the console first.
void ReleaseTimeSlice();
// The same, with the caller's deadline (a clock reading) instead of the
// next tick: for a wait that knows the next moment that matters to it.
// Under the test clock the clock moves on to the deadline.
void ReleaseTimeSliceUntil(int64_t deadline_ns);
// The same sleep for the exit procedure's waits, which must run to their
// end: a termination signal only wakes it (TerminateRequested tells) and
// never ends the program from here. It sleeps until the next tick, or until
// the deadline given.
void ReleaseTimeSliceInExit(int64_t deadline_ns = 0);

// ---------------------------------------------------------------------------
// FOSSIL driver. Port p (0 = COM1) serves the line the program named for it
// (FossilNameLine), else the one FOSSIL_COM<p+1> names: "stdio", "fd:N", a
// device path, each optionally after "telnet:".

constexpr uint16_t kFossilSignature = 0x1954;
// Status word of function 03h: AH line status, AL modem status.
constexpr uint16_t kStatusDataReady = 0x0100;  // receive buffer has data
constexpr uint16_t kStatusOverrun = 0x0200;
constexpr uint16_t kStatusRoom = 0x2000;     // transmit buffer has room
constexpr uint16_t kStatusTxEmpty = 0x4000;  // transmit buffer empty
constexpr uint16_t kStatusCarrier = 0x0080;  // DCD
constexpr uint16_t kStatusAlways = 0x0008;   // always set by FOSSILs

// The caller's line as the program names it for a port: nothing (the port's
// FOSSIL_COM<n> variable has its say), standard input and output, an
// inherited descriptor or a device to open; each may speak telnet.
struct CallerLine {
  enum class Kind : uint8_t { kNone, kStdio, kDescriptor, kDevice };
  Kind kind = Kind::kNone;
  bool telnet = false;
  int fd = -1;         // kDescriptor
  std::string device;  // kDevice: an absolute path
  bool operator==(const CallerLine&) const = default;
};
// The line a FOSSIL_COM<n> value names ("stdio", "fd:N", a path, each
// optionally after "telnet:"); kind kNone for a value that names none.
CallerLine ParseCallerLine(std::string_view text);
// Names the line of a port, used instead of its FOSSIL_COM<n> variable; the
// program does so for a line that a drop file or its command line names. A
// line of kind kNone gives the variable back its say. No effect on an open
// port.
void FossilNameLine(int port, const CallerLine& line);
// What an inherited descriptor is, for a line a drop file names.
enum class LineKind { kNone, kSocket, kPipe, kTerminal };
LineKind DescriptorKind(int fd);
// 04h: initialise; returns 1954h when a driver serves the port.
uint16_t FossilInitPort(int port);
// 05h: release; the descriptor is kept for a later initialisation.
void FossilDeinitPort(int port);
// 03h: status word.
uint16_t FossilPortStatus(int port);
// 01h: transmit with wait; returns once the byte is in the driver's buffer
// (or at once when carrier is gone).
void FossilTransmit(int port, uint8_t ch);
// Block transmit: the same as 01h for each byte, without a call per byte.
void FossilTransmitBlock(int port, std::string_view bytes);
// 19h: block transmit without wait: takes the bytes the driver's buffer has
// room for and returns how many that were (0 when carrier is gone).
size_t FossilWriteBlock(int port, std::string_view bytes);
// 1Bh in part: how far the output has got. written counts the bytes handed
// to the system since the port was set up; held the bytes still in the
// driver's buffer; queued the bytes the system has not sent yet, where it
// tells (a socket, a pipe, a serial device; a pty tells nothing; on TCP the
// bytes not yet sent, those awaiting acknowledgement aside); busy_ns how
// long, in real time, the line has had bytes waiting in either place
// without being seen idle: 0 when nothing waits now.
struct FossilOutput {
  uint64_t written = 0;
  size_t held = 0;
  size_t queued = 0;
  int64_t busy_ns = 0;
};
FossilOutput FossilOutputState(int port);
// For a wait for an empty transmitter: writes what the driver holds as far
// as the system takes it now; then, while only the system's queue holds
// bytes for the line (no poll event tells when it has emptied), how long to
// sleep before looking again: the time the rest takes at the pace the line
// has shown, at least 1 ms and at most a tick. 0 when the driver's buffer
// still holds bytes (the line's descriptor wakes the wait) or nothing is
// queued.
int64_t FossilDrainNapNs(int port);
// The end of a piece of output: what the driver holds goes to the system
// now when the line had been quiet for about 20 ms before it (the caller
// waits for exactly these bytes); during continuous output it waits for the
// usual batching.
void FossilPush(int port);
// The program gives the line up (it stopped taking bytes): from now on it
// reads as carrier lost and what the driver holds is dropped. The
// descriptor is left as it is; the connection is the BBS's.
void FossilLineLost(int port);
// 02h: receive with wait; 0 when carrier is gone and nothing is left.
uint8_t FossilReceive(int port);
// 06h: raise or lower DTR. Lowering closes a socket line.
void FossilDtr(int port, bool raise);
// 09h: purge the transmit buffer: what the driver holds, and a serial
// device's output queue; never what a socket, pipe or pty already took.
void FossilPurgeTransmit(int port);
// 0Ah: purge the receive buffer.
void FossilPurgeReceive(int port);
// 1Ah: start (true) or end (false) a break.
void FossilBreak(int port, bool on);
// The line's descriptor for a program run with the port kept; -1 for none.
int FossilLineFd(int port);
// Descriptors the multitasker wait watches, used by wait.cpp: what to watch
// for, and what the wait saw (input or an error; room or an error).
struct WaitFd {
  int fd;
  bool want_read, want_write;
  bool readable = false, writable = false;
};
std::vector<WaitFd> FossilWaitFds();
// Called by the waits before they sleep: writes what each line's driver
// holds, as far as the system takes it now.
void FossilWritePending();
// Called by the waits after the sleep with what it saw: reads the lines it
// found readable, writes pending output.
void FossilService(std::span<const WaitFd> waited);
// Services every line without a wait: reads, writes pending output.
void FossilService();
// Forgets every port (tests).
void FossilReset();
// True when fd is the same terminal as a line that a FOSSIL_COM<n> variable
// names (so the presenter never draws the console on the caller's line).
bool IsCallersLine(int fd);

// ---------------------------------------------------------------------------
// DOS services.

// DOS error numbers kept as run-time error numbers.
enum DosError : int {
  kOk = 0,
  kFileNotFound = 2,
  kPathNotFound = 3,
  kTooManyOpenFiles = 4,
  kAccessDenied = 5,
  kInvalidHandle = 6,
  kFileExists = 80,
  kDiskReadError = 100,
  kDiskWriteError = 101,
  kFileNotOpen = 103,
  kInvalidNumericFormat = 106,
};

// Resolves a DOS-style name: "\" reads as "/", and each component is matched
// against the directory ignoring ASCII case; a component without a match is
// kept as written (so a new file gets the program's spelling). The name as
// written is looked at first, whole; only a directory that lacks the next
// component as written is read, once, for it in another case.
std::string ResolvePath(std::string_view name);
// The names in a directory (resolved case-blind), as stored; none when it
// cannot be read. For a search that tries several names in one directory.
std::vector<std::string> DosDirectoryNames(std::string_view dir);
// The entry of such a listing that a name finds, as ResolvePath finds it in
// that directory: the name as written, else the smallest entry equal to it
// ignoring ASCII case; empty when there is none.
std::string DosNameIn(const std::vector<std::string>& names, std::string_view want);

enum class OpenMode {
  kRead,             // read, writers denied: shared lock
  kReadShared,       // read, full sharing: no lock
  kReadNoWait,       // as kRead, but a lock not free at once is error 5 without a wait
  kReadWrite,        // read and write an existing file: exclusive lock
  kReadWriteShared,  // read and write, full sharing: no lock (records in place)
  kCreate,           // create or truncate, write: exclusive lock
  kAppend,           // append, creating the file: exclusive lock
};

// An open file. It closes itself (and so gives up its lock) when it goes
// out of scope, also when Halt unwinds through its owner.
struct DosFile {
  int fd = -1;
  std::string path;  // resolved

  DosFile() = default;
  DosFile(DosFile&& other) noexcept;
  DosFile& operator=(DosFile&& other) noexcept;
  DosFile(const DosFile&) = delete;
  DosFile& operator=(const DosFile&) = delete;
  ~DosFile();
};

// Opens a file; returns a DOS error number, 0 on success. A file still open
// in file is closed first. A lock that cannot be had within about 2 s (at
// once for kReadNoWait) is error 5; LockWaitHook runs between the tries of
// a wait. An exclusive lock, once
// held, is on the file that the path names at that moment (a file replaced
// while waiting is opened again). Only a regular file opens, and no open
// waits: a FIFO, device or socket is error 2 for reading and error 5 for the
// modes that write; a directory is error 5. Reading follows links; the
// modes that write never do: a link under the name is error 5 for them, so
// nothing outside the directory named is ever written or created. A file
// that a mode creates gets 0666 less the umask.
int DosOpen(DosFile& file, std::string_view name, OpenMode mode);
// Called between the tries of every lock wait (a few to 50 ms apart), so a
// program that waits for another's lock still sees its caller hang up or a
// signal arrive: it may end the program there through Halt, and the file
// being opened is closed as the stack unwinds. Unset, the wait only sleeps.
extern void (*LockWaitHook)();
// Reads up to size bytes; *got tells how many came. Returns a DOS error.
int DosRead(DosFile& file, void* data, size_t size, size_t* got);
int DosWrite(DosFile& file, const void* data, size_t size);
int DosSeek(DosFile& file, int64_t offset);
int64_t DosFileSize(DosFile& file);
int DosTruncate(DosFile& file);
void DosClose(DosFile& file);
// Deletes a file; a name that is no regular file (a link too, whatever it
// points to) is error 5 and stays.
int DosDelete(std::string_view name);
// True when the name, resolved case-blind, is itself a symbolic link.
bool DosIsLink(std::string_view name);
// True when the name is a file or a directory (after following links), as a
// DOS search with any attributes finds it; never for a FIFO, device or socket.
bool DosExists(std::string_view name);
// The most of a text file that the programs read, whole or line by line
// (TWIT.LST, drop files, PAGESTAT.RA, node messages): 1 MiB, far beyond any
// real one. What lies beyond it is not read.
constexpr size_t kTextReadCap = size_t{1} << 20;
// Reads a whole file, at most max_bytes of it (the rest is left unread);
// returns a DOS error.
int DosReadFile(std::string_view name, std::vector<uint8_t>& data, OpenMode mode = OpenMode::kRead,
                size_t max_bytes = kTextReadCap);
// Replaces a whole file atomically: a temporary file ".<name>.XXXXXX" in the
// same directory (made with O_EXCL, so never through a link), flushed,
// renamed over the old one. The new file keeps the old one's read and write
// bits (never execute, set-id or sticky bits) and, where allowed, its owner;
// a file that did not exist gets 0666 less the umask. Temporary files of the
// same name that earlier saves left when they were killed (unlocked, and no
// newer than this save's own) are removed. A file the program may not
// write, or a name that is no regular file (a link, whatever it points to,
// a device, FIFO, socket or directory), fails with error 5 and stays as it
// was: a link is never followed, so nothing outside the directory named is
// written or created. In a directory the program may not write, a file it
// may write is written over in place instead (the only way left to save
// it); *in_place then tells the caller so. That write never makes the file
// shorter than the new contents: a file that is too short grows to their
// size at once, the contents go over the old bytes from the start, are
// flushed, and only then is a longer file cut to their size. A crash in the
// middle leaves a file of the right size (or as long as it was) holding the
// new contents up to some point and the old ones after it.
int ReplaceFile(std::string_view name, std::span<const uint8_t> data, bool* in_place = nullptr);
// Writes a new file whole under a name that must be free: a temporary file
// ".<name>.XXXXXX" beside it, flushed, then linked to the name, which never
// replaces anything: a name already taken (in any case of its letters) is
// error 80 and stays as it was. The temporary file is gone either way, so a
// reader of the directory only ever sees the whole file. It gets 0666 less
// the umask.
int CreateNewFile(std::string_view name, std::span<const uint8_t> data);
// Replaces the file while holding the exclusive lock of an open DosFile on it.
int ReplaceLockedFile(DosFile& locked, std::span<const uint8_t> data, bool* in_place = nullptr);
// What a name stands for, resolved case-blind with links followed, found
// without opening it (so a FIFO is never waited on). Returns a DOS error:
// 2 or 3 when nothing is there (a dangling link too), 5 when it cannot be
// looked at; kind stays kMissing unless it succeeds.
enum class FileKind { kMissing, kRegular, kDirectory, kOther };  // kOther: FIFO, device, socket
int DosFileKind(std::string_view name, FileKind& kind);
// Which file a name stands for and whether it was written since: its device,
// inode, size and change times as one text; empty when nothing is there. A
// file replaced, or written in place, gets another identity.
std::string DosFileIdentity(std::string_view name);

std::string GetEnv(std::string_view name);
// The program's own path: argv[0] made absolute against the start-up
// directory, symlinks kept; a bare name is looked up in PATH.
void SetProgramArgs(int argc, char** argv);
std::string ProgramPath();
std::vector<std::string> ProgramArgs();  // argv[1..]
std::string GetCurrentDir();
int ChangeDir(std::string_view dir);
// COMSPEC, else SHELL, else /bin/sh.
std::string CommandProcessor();

// Runs a program with its parameters (already split), never through a shell
// unless the program is one, and waits for it. The local terminal is in its
// normal mode meanwhile. With line_port >= 0 the program gets that FOSSIL
// port's line as standard input and output. Returns the exit status, or -1
// with *dos_error set when it could not be started.
int RunProgram(std::string_view program, const std::vector<std::string>& params, int line_port,
               int* dos_error);

// Runs a program in the background of the call: no terminal, standard
// input from /dev/null, standard output and error collected (the first
// max_output bytes kept, the rest read and dropped). The program and
// everything it starts are killed when it has not ended within timeout_ns.
// Returns the exit status (128 + the signal when a signal ended it), -1
// with *dos_error set when it could not be started (or its end could not
// be watched: it is then killed with all it started, and the error is 6),
// or -2 when it was killed at the timeout.
int RunCaptured(std::string_view program, const std::vector<std::string>& params,
                int64_t timeout_ns, size_t max_output, std::string* output, int* dos_error);

// ---------------------------------------------------------------------------
// Ending the program.

// Thrown by Halt; only the programs' main (RunMain) catches it.
struct HaltSignal {
  int code;
};

// The exit procedure registered by the program; runs exactly once.
extern void (*ExitProc)();
// Exit code and, after a run-time error, the error's location (0 for none).
// An exit procedure may clear ErrorAddr to suppress the standard report.
extern int ExitCode;
extern uint32_t ErrorAddr;

// A message that must stay readable after the program has ended (a
// start-up failure drawn on a console that is about to be restored): kept
// and written, code page 437 shown as UTF-8, one line each, on standard
// error once the terminal is restored.
void ReportOnStderr(std::string_view cp437_text);

[[noreturn]] void Halt(int code);
// Fatal run-time error: ExitCode := code, ErrorAddr := site, then ends the
// program like Halt. RunMain prints "Runtime error N at XXXX:YYYY." on
// standard error when ErrorAddr is still set after the exit procedure.
[[noreturn]] void RunError(int code, uint32_t site);

// A stable location for a failing call site: the high half from the file
// name, the low half the line.
constexpr uint32_t SiteOf(const char* file, int line) {
  uint32_t h = 0x811C;
  const char* base = file;
  for (const char* p = file; *p; ++p)
    if (*p == '/') base = p + 1;
  for (const char* p = base; *p; ++p) h = (h * 31 + static_cast<uint8_t>(*p)) & 0xFFFF;
  return (h << 16) | (static_cast<uint32_t>(line) & 0xFFFF);
}
#define PLATFORM_SITE (::platform::SiteOf(__FILE__, __LINE__))

// The programs' main: records argv, installs the signal handling (SIGTERM
// ends through Halt(0) at the next poll, SIGHUP is carrier loss, SIGPIPE is
// ignored), runs body, then the exit procedure once, restores the terminal,
// prints the run-time error report if one is due and returns the exit code.
int RunMain(int argc, char** argv, void (*body)());
// Set by SIGTERM; the door's poll ends the program when it is set.
bool TerminateRequested();
// A termination signal arrived at some time in this run, acted on or not.
bool TerminateReceived();
// Set by SIGHUP; the FOSSIL driver reports carrier loss from then on.
bool HangupReceived();

}  // namespace platform
