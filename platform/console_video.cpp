// Video memory: the 80 x 25 cells of the PC text screen and the ways the
// rest of the system reads and writes them (single cells, runs in memory
// order, filled and saved rectangles, a cell inserted or deleted in a row,
// the whole image), and the segment a program would find it at.
//
// The layout lives here and in cell_bytes (console_internal.h) only:
// cell (x, y) from 0 at byte y * 160 + x * 2, character then attribute.
// Every write sets console.dirty, so the presenter sees each change.
#include "platform/console_internal.h"
#include "platform/platform.h"

#include <algorithm>
#include <cstring>

namespace platform {

uint8_t internal::video[kVideoBytes];

namespace {

constexpr uint8_t kMonoTextMode = 7;

bool on_screen(int x, int y) { return x >= 0 && x < kScreenCols && y >= 0 && y < kScreenRows; }

// A rectangle cut to the screen; empty (width or height 0) when nothing of
// it is on the screen.
struct Rect {
  int x, y, width, height;
};

Rect cut_to_screen(int x, int y, int width, int height) {
  int x0 = std::max(x, 0), y0 = std::max(y, 0);
  int x1 = std::min(x + width, kScreenCols), y1 = std::min(y + height, kScreenRows);
  return {x0, y0, std::max(x1 - x0, 0), std::max(y1 - y0, 0)};
}

}  // namespace

uint16_t VideoSegment() {
  return console.mode == kMonoTextMode ? kMonoVideoSegment : kColourVideoSegment;
}

Cell CellAt(int number) {
  const uint8_t* at = internal::video + static_cast<size_t>(number) * 2;
  return {at[0], at[1]};
}

Cell CellAt(int x, int y) { return CellAt(CellNumber(x, y)); }

void PutCell(int number, Cell cell) {
  uint8_t* at = internal::video + static_cast<size_t>(number) * 2;
  at[0] = cell.ch;
  at[1] = cell.attr;
  console.dirty = true;
}

void PutCell(int x, int y, Cell cell) { PutCell(CellNumber(x, y), cell); }

void PutChar(int x, int y, uint8_t ch) {
  internal::cell_bytes(x, y)[0] = ch;
  console.dirty = true;
}

void PutCells(int first, std::string_view chars, uint8_t attr) {
  if (first < 0 || first >= kScreenCells || chars.empty()) return;
  size_t count = std::min(chars.size(), static_cast<size_t>(kScreenCells - first));
  uint8_t* at = internal::video + static_cast<size_t>(first) * 2;
  for (size_t i = 0; i < count; ++i) {
    *at++ = static_cast<uint8_t>(chars[i]);
    *at++ = attr;
  }
  console.dirty = true;
}

void FillRect(int x0, int y0, int x1, int y1, Cell cell) {
  Rect r = cut_to_screen(x0, y0, x1 - x0 + 1, y1 - y0 + 1);
  if (r.width == 0 || r.height == 0) return;
  for (int y = r.y; y < r.y + r.height; ++y) {
    uint8_t* at = internal::cell_bytes(r.x, y);
    for (int i = 0; i < r.width; ++i) {
      *at++ = cell.ch;
      *at++ = cell.attr;
    }
  }
  console.dirty = true;
}

void SaveRect(int x, int y, int width, int height, std::vector<uint8_t>& out) {
  Rect r = cut_to_screen(x, y, width, height);
  if (r.width == 0 || r.height == 0) return;
  size_t row_bytes = static_cast<size_t>(r.width) * 2;
  out.reserve(out.size() + row_bytes * static_cast<size_t>(r.height));
  for (int row = r.y; row < r.y + r.height; ++row) {
    const uint8_t* from = internal::cell_bytes(r.x, row);
    out.insert(out.end(), from, from + row_bytes);
  }
}

void RestoreRect(int x, int y, int width, int height, std::span<const uint8_t> cells) {
  Rect r = cut_to_screen(x, y, width, height);
  if (r.width == 0 || r.height == 0) return;
  size_t row_bytes = static_cast<size_t>(r.width) * 2;
  size_t rows = std::min(cells.size() / row_bytes, static_cast<size_t>(r.height));
  for (size_t row = 0; row < rows; ++row)
    std::memcpy(internal::cell_bytes(r.x, r.y + static_cast<int>(row)),
                cells.data() + row * row_bytes, row_bytes);
  console.dirty = true;
}

void InsertCell(int x, int y) {
  if (!on_screen(x, y) || x >= kScreenCols - 1) return;
  uint8_t* at = internal::cell_bytes(x, y);
  std::memmove(at + 2, at, static_cast<size_t>(kScreenCols - 1 - x) * 2);
  console.dirty = true;
}

void DeleteCell(int x, int y, Cell fill) {
  if (!on_screen(x, y)) return;
  uint8_t* at = internal::cell_bytes(x, y);
  std::memmove(at, at + 2, static_cast<size_t>(kScreenCols - 1 - x) * 2);
  PutCell(kScreenCols - 1, y, fill);
}

std::span<const uint8_t, kVideoBytes> VideoBytes() {
  return std::span<const uint8_t, kVideoBytes>(internal::video);
}

void LoadVideo(std::span<const uint8_t, kVideoBytes> image) {
  std::memcpy(internal::video, image.data(), kVideoBytes);
  console.dirty = true;
}

}  // namespace platform
