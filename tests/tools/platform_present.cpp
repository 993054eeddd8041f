// Test tool for the presenter and the key decoder: draws known cells, puts
// the cursor at a known place and echoes every key it reads as hex.
//
//   platform_present          the pattern below, keys echoed on rows 21-23
//                             ("1B" for ESC, "00:48" for an extended key,
//                             blank-separated); "b" also writes a BEL
//                             through the console output; "x" ends with
//                             exit code 0
//   platform_present error    ends with run-time error 106 at 1234:5678
//   platform_present write N  writes N lines through the console output,
//                             then waits for keys like the default
//   platform_present suspend  draws the pattern, gives the terminal back,
//                             says "suspended" on standard output, waits
//                             1.5 s, takes the terminal again, then waits
//                             for keys like the default
//
// With FOSSIL_COM1 set, port 0 is opened as well and "line ready" sent on it
// before the key wait, so the wait also watches a caller's line.
//
// Pattern: row 1 "Glyphs:" and, from column 10, 1Eh 1Fh FEh C4h FAh B1h in
// attributes 1Eh 4Fh 0Ah 07h 8Ch 71h; rows 3-6 all 256 codes, 64 a row;
// rows 8-15 the colours, row 8 + bg, column 1 + 2 * fg, letter 'A' + fg in
// fg + 16 * bg; cell (80, 25) a 'Z' in 2Fh; the cursor at (40, 12).
// The exit procedure writes "exit procedure" to standard output.
#include "platform/platform.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

using namespace platform;

int mode_argc;
char** mode_argv;

void poke(int x, int y, uint8_t ch, uint8_t attr) { PutCell(x - 1, y - 1, {ch, attr}); }

void pattern() {
  const char* label = "Glyphs:";
  for (int i = 0; label[i]; ++i) poke(1 + i, 1, static_cast<uint8_t>(label[i]), 0x07);
  const uint8_t glyphs[] = {0x1E, 0x1F, 0xFE, 0xC4, 0xFA, 0xB1};
  const uint8_t attrs[] = {0x1E, 0x4F, 0x0A, 0x07, 0x8C, 0x71};
  for (int i = 0; i < 6; ++i) poke(10 + i, 1, glyphs[i], attrs[i]);
  for (int c = 0; c < 256; ++c) poke(1 + c % 64, 3 + c / 64, static_cast<uint8_t>(c), 0x07);
  for (int bg = 0; bg < 8; ++bg)
    for (int fg = 0; fg < 16; ++fg)
      poke(1 + 2 * fg, 8 + bg, static_cast<uint8_t>('A' + fg), static_cast<uint8_t>(fg + 16 * bg));
  poke(80, 25, 'Z', 0x2F);
}

void echo(std::string& log, const std::string& item) {
  log += item + " ";
  if (log.size() > 240) log.erase(0, log.size() - 240);
  for (size_t i = 0; i < 240; ++i)
    poke(1 + static_cast<int>(i % 80), 21 + static_cast<int>(i / 80),
         i < log.size() ? static_cast<uint8_t>(log[i]) : ' ', 0x07);
}

void body() {
  const char* mode = mode_argc > 1 ? mode_argv[1] : "";
  if (std::strcmp(mode, "error") == 0) RunError(106, 0x12345678);
  OpenConsole();
  if (std::strcmp(mode, "write") == 0) {
    int n = mode_argc > 2 ? std::atoi(mode_argv[2]) : 100;
    for (int i = 0; i < n; ++i) ConsoleWrite("line " + std::to_string(i) + "\r\n");
  } else {
    pattern();
    GotoXY(40, 12);
  }
  if (!GetEnv("FOSSIL_COM1").empty() && FossilInitPort(0) == kFossilSignature)
    FossilTransmitBlock(0, "line ready\r\n");
  if (std::strcmp(mode, "suspend") == 0) {
    PresentConsole();
    SuspendConsole();
    std::printf("suspended\n");
    std::fflush(stdout);
    Delay(1500);
    ResumeConsole();
  }
  std::string log;
  char hex[8];
  for (;;) {
    uint8_t k = ReadKey();
    if (k == 'x') return;
    if (k == 'b') ConsoleWrite('\a');
    if (k == 0) {
      std::snprintf(hex, sizeof hex, "00:%02X", ReadKey());
    } else {
      std::snprintf(hex, sizeof hex, "%02X", k);
    }
    echo(log, hex);
  }
}

void exit_procedure() { std::printf("exit procedure\n"); }

}  // namespace

int main(int argc, char** argv) {
  mode_argc = argc;
  mode_argv = argv;
  ExitProc = exit_procedure;
  return RunMain(argc, argv, body);
}
