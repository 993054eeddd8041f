// The wall's model: a line, the wall, its times and the writer list, and
// what is done with them (placing a line as the newest, scrolling, counting
// the lines in use, sorting and counting writers); and the three records
// (TESKORN.DAT, TESKORN.TIM, TESKORN.USR) turned into the model and back,
// field by field. Nothing here reads a file, the clock or a setting: the
// caller hands in MaxLines.
#include <algorithm>
#include <ranges>

#include "liner/wall/wall.h"

namespace liner {
namespace {

size_t cell_at(int j) { return kCells + static_cast<size_t>(j - 1) * 2; }

size_t entry_at(int i) { return static_cast<size_t>(i - 1) * kEntrySize; }

// The entries a list of size bytes holds: whole entries, at most the file's.
int entries_of(std::span<const uint8_t> list) {
  return static_cast<int>(std::min(list.size() / kEntrySize, size_t{kWriterEntries}));
}

bool entry_free(std::span<const uint8_t> list, int i) {
  return list[entry_at(i) + kEntryName] == 0;
}

uint16_t entry_lines(std::span<const uint8_t> list, int i) {
  return textutil::GetWord(list, entry_at(i) + kEntryLines);
}

int entries_in_use(std::span<const uint8_t> list) {
  int n = 0;
  for (int i = 1; i <= entries_of(list); ++i)
    if (!entry_free(list, i)) ++n;
  return n;
}

}  // namespace

// ---------------------------------------------------------------------------
// A line and the wall.

Text Signature(const Line& line) { return textutil::GetText(line.signature, 0, kAuthorMax); }

void Sign(Line& line, std::string_view signature) {
  textutil::SetText(line.signature, 0, kAuthorMax, signature);
}

bool LineInUse(const Line& line) { return line.cells[0].ch != kEmptyCell; }

int LinesInUse(const Wall& wall, int max) {
  max = std::clamp(max, 1, kWallLines);
  int k = 0;
  while (k < max && LineInUse(wall.lines[static_cast<size_t>(k)])) ++k;
  return k;
}

void ScrollWallUp(Wall& wall, int max) {
  max = std::clamp(max, 1, kWallLines);
  auto last = static_cast<size_t>(max - 1);
  std::copy(wall.lines.begin() + 1, wall.lines.begin() + max, wall.lines.begin());
  wall.lines[last].cells.fill(Cell{});
  wall.lines[last].time = 0;
}

void PlaceLine(Wall& wall, int max, const Line& line) {
  max = std::clamp(max, 1, kWallLines);
  int k = LinesInUse(wall, max);
  int at = k + 1;
  if (k >= max) {
    ScrollWallUp(wall, max);
    at = max;
  }
  wall.lines[static_cast<size_t>(at - 1)] = line;
}

// ---------------------------------------------------------------------------
// The records.

Line LineOfRecord(std::span<const uint8_t, kLineSize> record, int64_t time) {
  Line line;
  std::copy_n(record.begin() + kAuthor, line.signature.size(), line.signature.begin());
  for (int j = 1; j <= kCellsPerLine; ++j)
    line.cells[static_cast<size_t>(j - 1)] = {CellChar(record, j), CellColor(record, j)};
  line.time = time;
  return line;
}

LineRecord RecordOfLine(const Line& line) {
  LineRecord record{};
  std::copy(line.signature.begin(), line.signature.end(), record.begin() + kAuthor);
  for (int j = 1; j <= kCellsPerLine; ++j) {
    const Cell& cell = line.cells[static_cast<size_t>(j - 1)];
    SetCell(record, j, cell.ch, cell.colour);
  }
  return record;
}

Wall WallOfRecord(std::span<const uint8_t, kWallSize> record, const WallTimes& times) {
  Wall wall;
  for (size_t i = 0; i < kWallLines; ++i)
    wall.lines[i] = LineOfRecord(record.subspan(i * kLineSize).first<kLineSize>(), times[i]);
  return wall;
}

WallRecord RecordOfWall(const Wall& wall) {
  WallRecord record{};
  for (size_t i = 0; i < kWallLines; ++i) {
    LineRecord line = RecordOfLine(wall.lines[i]);
    std::copy(line.begin(), line.end(), record.begin() + static_cast<long>(i * kLineSize));
  }
  return record;
}

WallTimes TimesOfWall(const Wall& wall) {
  WallTimes times{};
  for (size_t i = 0; i < kWallLines; ++i) times[i] = wall.lines[i].time;
  return times;
}

std::span<uint8_t, kLineSize> WallLine(std::span<uint8_t, kWallSize> wall, int i) {
  return wall.subspan(static_cast<size_t>(i - 1) * kLineSize).first<kLineSize>();
}

uint8_t CellChar(std::span<const uint8_t, kLineSize> line, int j) {
  return line[cell_at(j) + kCellChar];
}

uint8_t CellColor(std::span<const uint8_t, kLineSize> line, int j) {
  return line[cell_at(j) + kCellColor];
}

void SetCell(std::span<uint8_t, kLineSize> line, int j, uint8_t ch, uint8_t colour) {
  line[cell_at(j) + kCellChar] = ch;
  line[cell_at(j) + kCellColor] = colour;
}

bool LineInUse(std::span<const uint8_t, kLineSize> line) { return CellChar(line, 1) != kEmptyCell; }

int LinesInUse(std::span<const uint8_t, kWallSize> wall, int max) {
  return LinesInUse(WallOfRecord(wall), max);
}

void MakeWallEmpty(std::span<uint8_t, kWallSize> wall) {
  WallRecord empty = RecordOfWall(Wall{});
  std::copy(empty.begin(), empty.end(), wall.begin());
}

void ScrollWallUp(std::span<uint8_t, kWallSize> wall, int max) {
  Wall model = WallOfRecord(wall);
  ScrollWallUp(model, max);
  WallRecord record = RecordOfWall(model);
  std::copy(record.begin(), record.end(), wall.begin());
}

// ---------------------------------------------------------------------------
// The times.

WallTimes TimesOfRecord(std::span<const uint8_t> bytes) {
  WallTimes times{};
  if (bytes.size() != kTimesSize) return times;
  for (int i = 0; i < kWallLines; ++i) {
    size_t at = static_cast<size_t>(i) * kTimeSize;
    uint64_t low = textutil::GetLong(bytes, at);
    uint64_t high = textutil::GetLong(bytes, at + 4);
    auto t = static_cast<int64_t>(low | (high << 32));
    times[static_cast<size_t>(i)] = t >= 1 && t <= kLatestTime ? t : 0;
  }
  return times;
}

std::array<uint8_t, kTimesSize> RecordOfTimes(const WallTimes& times) {
  std::array<uint8_t, kTimesSize> record{};
  for (int i = 0; i < kWallLines; ++i) {
    auto t = static_cast<uint64_t>(times[static_cast<size_t>(i)]);
    size_t at = static_cast<size_t>(i) * kTimeSize;
    textutil::SetLong(record, at, static_cast<uint32_t>(t));
    textutil::SetLong(record, at + 4, static_cast<uint32_t>(t >> 32));
  }
  return record;
}

void AddLineTime(WallTimes& times, int in_use, int max, int64_t seconds) {
  max = std::clamp(max, 1, kWallLines);
  if (in_use >= max) {
    std::copy(times.begin() + 1, times.begin() + max, times.begin());
    times[static_cast<size_t>(max - 1)] = seconds;
  } else {
    times[static_cast<size_t>(std::max(in_use, 0))] = seconds;
  }
}

// ---------------------------------------------------------------------------
// The writer list.

// A plain bubble sort, stable, the largest count first, over the entries in
// use; a list whose first entry is free is left alone.
void SortWriterList(std::span<uint8_t> list) {
  if (entries_of(list) == 0 || entry_free(list, 1)) return;
  int n = entries_in_use(list);
  for (int pass = 0; pass < n; ++pass) {
    bool moved = false;
    for (int j = 1; j < n; ++j) {
      if (entry_lines(list, j) < entry_lines(list, j + 1)) {
        uint8_t* a = list.data() + entry_at(j);
        uint8_t* b = list.data() + entry_at(j + 1);
        std::swap_ranges(a, a + kEntrySize, b);
        moved = true;
      }
    }
    // A pass without a swap leaves the list as every later pass would.
    if (!moved) break;
  }
}

void CountWriter(std::span<uint8_t> list, std::string_view name) {
  if (name.empty()) return;
  for (int i = 1; i <= entries_of(list); ++i) {
    if (textutil::GetText(list, entry_at(i) + kEntryName, kEntryNameMax) == name) {
      uint16_t lines = entry_lines(list, i);
      if (lines < 0xFFFF) textutil::SetWord(list, entry_at(i) + kEntryLines, lines + 1);
      SortWriterList(list);
      return;
    }
  }
  int n = entries_in_use(list);
  if (n < entries_of(list)) {
    textutil::SetText(list, entry_at(n + 1) + kEntryName, kEntryNameMax, name);
    textutil::SetWord(list, entry_at(n + 1) + kEntryLines, 1);
  }
  SortWriterList(list);
}

void CountWriter(std::vector<uint8_t>& list, std::string_view name) {
  // A new name goes after the last entry in use: when that is the last one
  // held, the list grows by the (free) entry the record has there.
  int held = entries_of(list);
  if (!name.empty() && held < kWriterEntries && entries_in_use(list) == held &&
      !std::ranges::any_of(std::views::iota(1, held + 1), [&](int i) {
        return textutil::GetText(list, entry_at(i) + kEntryName, kEntryNameMax) == name;
      })) {
    list.reserve(entry_at(held + 2));
    list.resize(entry_at(held + 2), 0);
  }
  CountWriter(std::span<uint8_t>(list), name);
}

std::vector<uint8_t> WritersInUse(std::span<const uint8_t> record) {
  size_t end = std::min(record.size(), kWriterListSize);
  while (end > 0 && record[end - 1] == 0) --end;
  end = (end + kEntrySize - 1) / kEntrySize * kEntrySize;
  return std::vector<uint8_t>(record.begin(), record.begin() + static_cast<std::ptrdiff_t>(end));
}

std::vector<uint8_t> WriterRecord(std::span<const uint8_t> in_use) {
  std::vector<uint8_t> record(kWriterListSize, 0);
  std::copy_n(in_use.begin(), std::min(in_use.size(), kWriterListSize), record.begin());
  return record;
}

}  // namespace liner
