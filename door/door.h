// The door: everything between the application's write and read statements
// and the two terminals (door/io), and the call as the BBS hands it over and
// takes it back (door/call). The two halves call each other both ways, so
// they are one library. The call's data that several rooms read is one
// record (State); each room of door/io keeps its own state in a record of
// its file and gives out the functions declared here. door/io includes no
// header of door/call: what it asks of the call is in door_internal.h.
//
// door/io:   text_device.cpp  standard output and input through the door
//            screen_ops.cpp   colour, cursor and clearing on both screens
//            avatar_filter.cpp, ansi_local.cpp  local AVATAR and ANSI
//            serial_line.cpp  the caller's line through the FOSSIL driver
//            line_charset.cpp the line's character set: CP437 or UTF-8
//            codes.cpp        backquote codes and BBS control codes
//            key_input.cpp    merged keys, sysop key dispatch, inactivity
// door/call: startup.cpp      DoorUnitInit, DoorStart, DoorExitProc, the log
//            exit_info.cpp    EXITINFO.BBS
//            ra_files.cpp     CONFIG.RA, MODEM.RA and the other BBS files
//            drop_files.cpp   the way in: Remote Access or a text drop file
//            caller_line.cpp  the caller's line of every call, the port opened
//            code_facts.cpp   the facts Ctrl-F and Ctrl-K codes print
//            node_messages.cpp  NODE<n>.RA, shown at a clear screen
//            status_pages.cpp the status line's pages
//            time_keeping.cpp ticks, minutes, the caller's time, delays
//            security_paging.cpp  LIMITS.RA security, paging hours, PAGESTAT.RA
//            sysop_keys.cpp   sysop keys and external programs
//            language.cpp     language texts, display files, dates
#pragma once

#include <array>
#include <climits>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"
#include "textutil/textutil.h"

namespace door {

using textutil::Text;

// The record sizes of the BBS's files (state.cpp checks them against the
// layouts in door/call/ra_records.h).
constexpr size_t kExitInfoSize = 2363;
constexpr size_t kConfigRaSize = 6331;
constexpr size_t kModemRaSize = 1159;
constexpr size_t kUserOnSize = 214;
constexpr int kSysopKeyCount = 151;
// BIOS timer ticks in a minute of the call's time and of idle time.
constexpr uint16_t kTicksPerMinute = 1092;
constexpr size_t kLanguageRecSize = 466;

using SysopKeyHandler = void (*)();
using InactivityHookFn = bool (*)(int minutes);
using TimeWarningHookFn = void (*)(int minutes);
using SwapHookFn = void (*)(const Text& program, const Text& params);

// PC colour number (0-7) to ANSI colour number and back: blue and red, cyan
// and brown change places, so the one table serves both ways.
constexpr uint8_t kAnsiColourSwap[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// The character set of the caller's line: the PC's own code page 437 as it
// is, UTF-8 translated both ways, or one of the two chosen at start-up by
// asking the caller's terminal.
enum class LineCharset : uint8_t { kCp437, kUtf8, kAuto };

// How the door was started: what its command line says over the call.
struct CallOptions {
  Text drop_file;      // -D: the drop file; empty: the one the BBS left here
  int node = 0;        // -N: the node number; 0: as the call says
  int socket_fd = -1;  // -S: the caller's line descriptor; -1: as the call says
  bool local = false;  // -L: a local call
  LineCharset charset = LineCharset::kCp437;  // --charset, LINER_CHARSET
  // --connect HOST:PORT: the door connects to a loopback address, and that
  // connection is the caller's line (no telnet); port 0: not given.
  Text connect_host;
  uint16_t connect_port = 0;
  // --own-telnet: the door's telnet line comes to it before anyone spoke
  // telnet on it, so the door asks for character mode itself.
  bool own_telnet = false;
};

// The kinds of drop file the door takes a call from.
enum class DropKind { kNone, kExitInfo, kDoor32, kDoorSys, kDorInfo };

// What a text drop file says of the call; defaults where it says nothing.
struct DropCall {
  DropKind kind = DropKind::kNone;
  Text real_name, handle, location;
  uint16_t security = 0;
  uint16_t minutes = 60;
  bool ansi = true, avatar = false;
  bool local = false;
  uint32_t speed = 0;
  int comm_type = -1;  // DOOR32.SYS line 1
  int line_fd = -1;    // DOOR32.SYS line 2
  int com_port = 0;    // COM<n> of DOOR.SYS / DORINFO1.DEF, 0 for a local call
  int node = 1;
  int screen_lines = 25;
};

// The date format a call from a text drop file gets (MM-DD-YY, the form
// of the BBS's own dates).
constexpr uint8_t kDropDateFormat = 2;

// The front of the ANSI interpreter: a scanner that reads a byte stream as
// an ANSI terminal does and tells, byte by byte, what each one is. The
// local interpreter and the line's character set each keep one.
constexpr uint8_t kAnsiEsc = 0x1B;
constexpr int kAnsiMaxParams = 100;
constexpr int kAnsiMaxParamValue = 255;
struct AnsiScanner {
  enum State : uint8_t { kGround, kEscape } state = kGround;  // text, or ESC seen
  int count = 0;                                              // parameters begun, 0..100
  bool overflow = false;                                      // past the 100th: digits dropped
  std::array<uint8_t, kAnsiMaxParams + 1> param{};            // element i is parameter i
};
enum class AnsiByte : uint8_t {
  kText,      // for the console's text output: a glyph, or BEL, BS, LF, CR
  kSequence,  // taken into a sequence (ESC, "[", a parameter, a dropped digit)
  kFinal,     // ends a sequence, which is then carried out
};

// A UTF-8 character in the middle of its bytes: the bits so far, the
// continuation bytes still to come and the range the next one must be in
// (narrower after some lead bytes, so that overlong forms and surrogates
// count as malformed).
struct Utf8Decoder {
  char32_t code = 0;
  uint8_t left = 0;
  uint8_t lo = 0x80, hi = 0xBF;
};

// A key from the caller's line whose bytes have begun to come: after a NUL
// (its scan code follows), an ESC, or ESC "[" (the final byte follows).
enum class RemoteKeyState : uint8_t { kNone, kNul, kEsc, kEscBracket, kEscBracketDigit, kEscO };

// The door's shared state: the call's data that several rooms read. One
// instance; ResetDoorState puts it and every room's own record back to the
// start state so that every test begins clean. Each group is written by the
// source file named beside it; the others only read it. What one file alone
// keeps is that file's private record, reached through the functions
// declared below: in door/io the serial line, the line's character set, the
// text device, key input, the screen operations, the emulation and the
// codes; in door/call the way in, the BBS files' findings, the caller's
// line, time keeping, the status pages, sysop keys, language and display
// files.
struct State {
  // Start-up and the call (startup.cpp; the other rooms set the node, the
  // log, the drop directory and EXITINFO.BBS's path through its setters;
  // RaDir is ra_files.cpp's, ExitInfoRead exit_info.cpp's).
  bool DoorActive = false;
  bool LocalMode = false;
  int NodeNumber = 1;
  Text ProgramDir;  // with a trailing separator
  Text StartDir;
  Text DropDir;
  Text RaDir;
  Text ExitInfoPath;
  Text LogFileName;
  bool ExitInfoRead = false;
  // The texts shown around a DOS shell, prepared by DoorStart.
  Text ShellEnterText;
  Text ShellLeaveText;

  // The BBS's files in memory, read and written field by field: read by
  // exit_info.cpp, drop_files.cpp and ra_files.cpp, cleared by startup.cpp;
  // the caller's record is an image of the BBS's file whose fields the
  // rooms keep up as the call goes (the time left, the security, the status
  // page, the sysop's changes), so it has more than one writer.
  std::array<uint8_t, kExitInfoSize> ExitInfo{};
  // Always kConfigRaSize and kModemRaSize bytes, zero until read: every
  // field the door names lies inside them, so readers index them unchecked.
  std::array<uint8_t, kConfigRaSize> ConfigRa{};
  std::array<uint8_t, kModemRaSize> ModemRa{};
};

extern State state;
// Puts the shared record back to its start state and every room its own:
// those of door/io (ResetSerialLine, ResetLineCharset, ResetTextDevice,
// ResetKeyInput, ResetScreenOps, ResetEmulation, ResetCodes) and those of
// door/call (declared in call_internal.h).
void ResetDoorState();

// The console's current attribute, which the door calls CurrentAttr.
uint8_t& CurrentAttr();

// ---------------------------------------------------------------------------
// Text device: write and write-line statements on standard output, and line
// input on standard input. Before InstallDoorText (and after DoorExitProc)
// they reach the local console only.
void Write(std::string_view text);
void WriteLn(std::string_view text = {});
// Write for a text written again and again (an animation's frames): the
// same bytes on the line and the same cells on the console as Write, with
// the pipeline's work for the text done once per call and replayed while
// what shapes it (attributes, the terminal's kind) is the same.
void WritePrepared(std::string_view text);
Text ReadLn();
void InstallDoorText();
void RestoreConsoleText();
void SetStopKeys(std::string_view keys);
bool StopKeyHit();
uint8_t WaitStopKey();
// The stop keys as they are (a 0 in front once one was hit).
const Text& StopKeys();
// Puts keys in place of the stop keys, as they are (no drain, no fitting),
// and returns the ones they replace: for putting them aside and back.
Text ExchangeStopKeys(Text keys);
void ResetTextDevice();
// Text that came from callers or from the BBS's files about callers (wall
// lines, names, handles, signatures, the drop files' names) made literal
// for a write statement: every byte below 32 is dropped, since the code
// interpreter reads such bytes as codes and an ANSI or AVATAR terminal as
// controls, and each backquote is doubled, which the interpreter shows as
// one. Other bytes come out as they went in.
Text LiteralText(std::string_view text);
// The same for a value that a code shows in its place, which the
// interpreter does not read again: the bytes below 32 dropped, backquotes
// kept as they are.
Text WithoutControls(std::string_view text);

// Screen operations for caller and console. What the caller's terminal
// reads (ANSI, AVATAR; both false: a plain terminal) and the attribute it
// was last told are kept by the screen operations; the start-up and
// EXITINFO.BBS set them, the emulation tells of attributes it sent on.
bool AnsiMode();
bool AvatarMode();
void SetAnsiMode(bool on);
void SetAvatarMode(bool on);
uint8_t RemoteAttr();
void SetRemoteAttr(uint8_t attr);
// The console's attribute and the caller's at once, for a change both
// screens make themselves (a clear screen, an AVATAR attribute command).
void SetBothAttrs(uint8_t attr);
void ResetScreenOps();
void DoorTextColor(uint8_t colour);
void DoorTextBackground(uint8_t colour);
void DoorLowVideo();
void DoorHighVideo();
void SendAttribute();
void DoorGotoXY(int x, int y);
void DoorClrScr();
void DoorClrEol();
void DoorRepeatChar(uint8_t ch, int count);
int DoorWhereX();
int DoorWhereY();
struct ScreenRect {
  int left = 1, top = 1, width = 0, height = 0;
  std::vector<uint8_t> cells;
  int cursor_x = 1, cursor_y = 1;
  uint8_t attr = 0x07;
  uint8_t status_page = 10;
};
ScreenRect SaveScreenRect(int left, int top, int width, int height);
void RestoreScreenRect(const ScreenRect& rect);
void ShowNodeMessages();

// Local AVATAR and ANSI emulation, and the scanner they share with the
// line's character set.
AnsiByte ScanAnsi(AnsiScanner& scan, uint8_t b);
// True when the local screen draws b, the next byte after what scan has
// read, as a glyph (scan moves on by b).
bool DrawnAsGlyph(AnsiScanner& scan, uint8_t b);
Text AvatarFilter(uint8_t b);
void AnsiLocal(uint8_t b);
void ResetEmulation();
// AVATAR insert mode of the local screen: set by the emulation, ended by
// it and by the screen operations on AVATAR terminals.
bool AvatarInsertMode();
void SetAvatarInsertMode(bool on);
void ResetAnsiLocal();  // the ANSI half of ResetEmulation

// Serial line.
// The driver's port of the caller's line (0 = COM1; 255: no port).
void SetComPort(uint16_t port);
uint16_t ComPort();
// The sysop ended the call: its end gives the line only a moment to take
// what is left.
void SetHurriedEnd(bool hurried);
// True when text for the caller is held outside a batch: the last
// statement could not hand all of it to the driver yet.
bool LineHoldsText();
void ResetSerialLine();
bool FossilInit();
void FossilDeinit();
// The line's status word. While a line that takes its animation frames in
// time is not asked (see LineFreeForFrame), transmitter empty is set only
// when known to be.
uint16_t FossilStatus();
void FossilSendChar(uint8_t ch);
void FossilSendString(std::string_view s);
uint8_t FossilReadChar();
bool FossilCharReady();
bool CarrierDetected();
void FossilWaitDrained();
// The same wait, ended early once stop() is true; stop polls the keys
// itself, so the wait adds no poll of its own.
void FossilWaitDrainedOr(bool (*stop)());
// The drain before the call ends (time up, inactivity, the end of the
// program): bounded in all, and a line that does not take the rest is
// given up with "Carrier lost." in the log.
void FossilDrainBeforeEnd();
void FossilPurgeOutput();
void FossilSetDTR(bool on);
// Text sent to the caller between these two calls reaches the driver as one
// block (at the end, or before any other use of the line); they nest.
void BeginLineBatch();
void EndLineBatch();
// The end of a write statement: on a line that had been quiet, its text
// goes out at once (the caller waits for it); during continuous output the
// driver batches as usual.
void PushLine();
// True when the caller's line has sent what went before (or has held it so
// briefly that it is only the caller's program coming round to read), so an
// animation frame drawn now does not queue behind stale output. Always true
// on a local call or without a port.
bool LineFreeForFrame();

// The line's character set. ChooseLineCharset decides it at start-up from
// Options.charset (auto asks the terminal); AVATAR and plain terminals and
// local calls keep code page 437. The serial line runs the caller's text
// through ToLineCharset while LineTranslates, and takes the caller's bytes
// through LineByteReady / LineReadByte while LineDecodes. ToLineCharset also
// places the cursor after a character in column 80 for UTF-8 callers and
// late-wrapping terminals.
void ChooseLineCharset();
bool LineTranslates();
std::string ToLineCharset(std::string_view cp437);
bool LineDecodes();
bool LineByteReady();
uint8_t LineReadByte();
// The CP437 byte of the character that b, the next byte from a UTF-8 line,
// completes; -1 while a character is incomplete, for a malformed one and for
// a character without a glyph of its own above 7Fh.
int DecodeUtf8Key(Utf8Decoder& decoder, uint8_t b);
// The character set in use (never kAuto once the call has started).
LineCharset LineCharsetInUse();
// Whether auto's probe found the caller's terminal to wrap late (its cursor
// kept in column 80 until the next character).
bool LineWrapsLate();
// Starts the scanner that reads the caller's stream afresh, as at the
// start of a call.
void RestartLineScan();
void ResetLineCharset();

// Backquote codes and BBS control codes.
Text Expand(uint8_t ch);
// Whether up (in upper case) is the letter of a backquote code: A to H, L,
// S, X and Y.
bool IsCodeLetter(uint8_t up);
void ResetCodes();

// Key input.
bool DoorKeyPressed();
// The local keyboard's part of a poll alone: sysop keys to their handlers,
// status-page keys, other keys into the buffer. For the waits that run
// inside a poll, where a whole poll would count time a second time.
void PollLocalKeys();
// The hooks DoorStart installs: time warnings and the inactivity timeout.
void DefaultTimeWarningHook(int minutes);
bool DefaultInactivityHook(int minutes);
uint8_t DoorReadKey();
uint8_t DoorWaitKeyIn(std::string_view keys);
// Gives the processor back until a key or a line event, the deadline (a
// clock reading), or the next moment a poll has something to do that time
// alone brings (TimeMattersAt, the rest of a key from the line overdue),
// whichever is first. Every wait of the door that polls sleeps here.
void DoorIdle(int64_t deadline_ns = INT64_MAX);
// Puts a key back in front of the buffer the last key was read from.
void UnreadKey(uint8_t key);
// True while a key poll runs (a poll runs hooks and sysop keys, which may
// poll or wait in turn).
bool InKeyPoll();
// The idle ticks at the last call of the inactivity hook; cleared when a
// key comes and after an external program.
uint16_t IdleMark();
void ClearIdleMark();
void SetInactivityHook(InactivityHookFn hook);
void SetTimeWarningHook(TimeWarningHookFn hook);
InactivityHookFn InactivityHook();
TimeWarningHookFn TimeWarningHook();
// The keys waiting in the door from each side, in the console's form, and
// which side the last key read came from.
const std::string& LocalKeysWaiting();
const std::string& RemoteKeysWaiting();
bool LastKeyLocal();
void ResetKeyInput();

// Start-up and return to the BBS.
void DoorUnitInit();
// The directory the running program lies in, with its trailing separator.
Text ProgramDirectory();
// The directory the door keeps its own files in (ProgramDir), with its
// trailing separator; DoorUnitInit sets it to ProgramDirectory().
void SetProgramDir(std::string_view dir);
// The command line's say over the call, given before PrepareCall.
void SetCallOptions(const CallOptions& options);
const CallOptions& CommandLineOptions();
// Whether the language's start-up problems are told on the screen too (on
// by default); the log gets them either way.
void SetStartupMessages(bool on);
void DoorStart();
void DoorExitProc();
// Before the console opens: decides the way in (the command line's drop
// file, Remote Access, else DOOR32.SYS, DOOR.SYS or DORINFO1.DEF in the
// current directory), reads and checks a text drop file and names the
// caller's line. A bad drop file or descriptor ends the program (exit 1).
void PrepareCall();
// True when the call comes from a text drop file (no Remote Access files).
bool TextDropMode();
DropKind DropKindOf(std::string_view path);
// A text drop file's lines to a call; false with *error ("line N: ...").
bool ParseDropFile(DropKind kind, const std::vector<uint8_t>& data, DropCall& call, Text* error);
// The in-memory EXITINFO.BBS record from the text drop file's call.
void FillCallRecord();
// A start-up failure's message: on the console as always, and kept for
// standard error and the log.
void StartupStop(std::string_view message);
// A start-up message that does not end the door: on the console, and kept
// for standard error.
void StartupNote(std::string_view message);
void DetectBbs();
void ReadConfigRa();
// A file or directory name read from a BBS file, as the door uses it: a
// DOS drive prefix ("C:") is dropped, so "C:\RA\" names /RA/; "\" is left
// for ResolvePath to read as "/".
Text BbsPath(std::string_view name);
void ReadExitInfo();
void WriteExitInfo();
void ReadDorInfo();
void OpenComPort();
void WriteUserOn();
int WriteLog(std::string_view message);
// Called after a save that had to rewrite path in place (its directory may
// not be written, so no new file could be renamed over it): logs, once per
// directory and run, that saves there are not crash-safe.
void NoteInPlaceSave(std::string_view path);
// Called after a save of path was refused (error 5): logs why when the name
// is no plain file the door may replace (a link, device, FIFO or directory).
void NoteRefusedSave(std::string_view path);
// The door's poll while it waits for another node's file lock: carrier,
// signals, the sysop's keys and the time, as every key poll checks them;
// any of them may end the door there. Installed as the platform's
// LockWaitHook by DoorUnitInit.
void LockWaitPoll();
void SetUserDoes(std::string_view text);
void ClearUserDoes();

// Status line and time keeping.
// The status page that shows no status line (the rows and window freed).
constexpr uint8_t kStatusPageOff = 10;
// Shows status page n (1 to 9, or kStatusPageOff) unless it is shown
// already; any other number does nothing.
void ShowStatusPage(int n);
// Draws status page n again even when it is shown, after the rows under it
// changed or the facts it shows did; nothing for a number out of range.
void RedrawStatusPage(int n);
// The status-page keys (F1 to F10) change the page unless locked; an
// application that takes them for itself locks them.
bool StatusKeysLocked();
void LockStatusKeys(bool locked = true);
// Idle ticks: counted since the last key; a key sets them back to 0.
uint16_t IdleTicks();
void SetIdleTicks(uint16_t ticks);
void CountTicks();
void DoorTick();
// The clock time of the next tick at which the time keeping has something to
// do: a minute of the call's time or of idle time is complete, the status
// clock is due, or the day's last tick comes (a sleep past midnight would
// lose the ticks counted before it). Never earlier than the next tick: a
// wait that sleeps until then sees every effect the ticks in between would
// have had.
int64_t TimeMattersAt();
void AdjustTime(int minutes);
void SetSecurity(uint16_t level);
void DoorDelay(unsigned ms);
bool PagingAllowed();
uint8_t GetPageState();
void SetPageState(uint8_t page_state);
Text FlagString(uint8_t flags);
uint8_t UserAge();
// The status colour of CONFIG.RA as an attribute, and one status row (24 or
// 25) written in it straight into video memory, padded to 80 characters.
uint8_t StatusAttr();
void WriteStatusRow(int row, std::string_view text);

// Sysop keys and external programs. Each scan code below kSysopKeyCount has
// a handler or none (the key then goes to the program); the dispatch is
// closed while a handler runs. The swap hook, when set, runs an external
// program that asks for the door to swap itself out.
SysopKeyHandler SysopKey(uint8_t scan);
void SetSysopKey(uint8_t scan, SysopKeyHandler handler);
bool SysopKeysEnabled();
void EnableSysopKeys(bool on);
void SetSwapHook(SwapHookFn hook);
void InstallDefaultSysopKeys();
void RunAltFKey(int k);
void RunExternal(std::string_view command_line);
void FlushTypeAhead();

// Language texts and display files.
void LoadLanguage();
void CloseLanguage();
Text GetLangText(int n);
// How a display file ended, and the key that ended it.
enum class DisplayEnd : uint8_t {
  kShown,     // shown to its end
  kNotFound,  // no file of the name for any terminal type
  kStopped,   // the caller answered the more-prompt with its stop key
  kKey,       // a stop key, or (without stop keys) a key waiting at the end
};
struct DisplayResult {
  DisplayEnd end = DisplayEnd::kShown;
  uint8_t key = 0;  // with kKey: that key, taken from the input
  bool operator==(const DisplayResult&) const = default;
};
DisplayResult ShowDisplayFile(std::string_view name, std::string_view stop_keys, bool more_prompt);
// Whether the display file being shown (or the last one) still has its
// more-prompt (the caller's "non-stop" answer turns it off).
bool MorePromptOn();
Text FormatDate(std::string_view date, uint8_t style);

}  // namespace door
