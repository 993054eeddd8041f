// The archive: its filters over a small store, and its two forms, the text
// for people and the JSON for programs (read back by Python's parser).
#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "liner/store/store.h"

namespace {

namespace fs = std::filesystem;

constexpr int64_t kT0 = 1700000000;  // 2023-11-14 22:13:20 UTC

// The kind is left as the store's default, which the JSON shows as "name", and so is the time,
// which the caller sets where a test needs one.
store::Line line_of(std::string_view text, std::string_view author, uint8_t colour = 7) {
  store::Line line;
  for (char c : text) line.cells.push_back({static_cast<uint8_t>(c), colour});
  line.author = std::string(author);
  return line;
}

// The time stays unset unless the caller gives one; the fourth line of the archive uses this to
// stand for a post of unknown time.
store::Line network_line(std::string_view text, std::string_view author, std::string_view board,
                         std::string_view msgid) {
  store::Line line = line_of(text, author);
  line.kind = store::Kind::kNetwork;
  line.board = std::string(board);
  line.msgid = std::string(msgid);
  line.network = "ibol";
  return line;
}

std::vector<int64_t> ids_of(const std::vector<store::Line>& lines) {
  std::vector<int64_t> ids;
  for (const store::Line& l : lines) ids.push_back(l.id);
  return ids;
}

struct Archive : ::testing::Test {
  fs::path dir;
  store::Store db;

  void SetUp() override {
    // mkdtemp writes the directory's final name over the X's, so this has to be an array of its
    // own and not a pointer to a literal.
    char tmpl[] = "/tmp/liner-history-XXXXXX";
    dir = mkdtemp(tmpl);
    // The text form prints local times; with the zone fixed, the expected hours are the same on
    // every machine.
    setenv("TZ", "UTC", 1);
    tzset();
    ASSERT_TRUE(store::OpenStore(db, (dir / "LINER.DB").string()).ok());
    std::vector<store::Line> lines;
    lines.push_back(line_of("Hello World", "Ann"));
    lines.back().time = kT0;
    lines.push_back(network_line("hello again 100%", "bob", "Some BBS", "21:1/100 00000001"));
    lines.back().time = kT0 + 3600;
    // The colour 0x1C has a background in its upper half; the JSON is expected to give 12, the
    // lower four bits. The byte 0x82 is the é of code page 437, which the searches and both forms
    // have to treat as that letter.
    lines.push_back(line_of("caf\x82 au lait", "Ann", 0x1C));
    lines.back().time = kT0 + 7200;
    lines.back().review = store::Review::kPending;
    lines.push_back(network_line("under_score", "Cy", "some bbs", "21:1/100 00000002"));
    lines.push_back(line_of("HELLO loud", "ANN"));
    lines.back().time = kT0 + 10800;
    lines.push_back(line_of("\x1B[2Jclear", "Dee\x07"));
    lines.back().time = kT0 + 14400;
    ASSERT_TRUE(store::BeginUnit(db).ok());
    for (store::Line& l : lines) ASSERT_TRUE(store::AddLine(db, l).ok());
    // The fifth line is marked as removed and not deleted: the archive still finds it, while the
    // wall has to leave it out.
    ASSERT_TRUE(store::RemoveLine(db, 5, kT0 + 20000, "Sysop", "shouting").ok());
    ASSERT_TRUE(store::CommitUnit(db).ok());
  }
  void TearDown() override {
    // The database is closed before its directory goes, so that no open file is left behind in a
    // directory being deleted.
    store::CloseStore(db);
    fs::remove_all(dir);
  }

  std::vector<store::Line> history(const store::HistoryFilter& filter) {
    std::vector<store::Line> out;
    store::StoreResult r = store::History(db, filter, out);
    // EXPECT and not ASSERT, because ASSERT returns without a value and can't be used in a
    // function that has a result. On failure the list is whatever came back, and the message says
    // why.
    EXPECT_TRUE(r.ok()) << r.message;
    return out;
  }
};

TEST_F(Archive, FiltersNewestFirst) {
  struct Case {
    const char* name;
    store::HistoryFilter filter;
    // Newest first by id, not by time: the fourth line has no known time and still stands between
    // 5 and 3. As soon as since or until is set it drops out.
    std::vector<int64_t> ids;
  };
  // One filter set, the others left open.
  auto with = [](auto set) {
    store::HistoryFilter f;
    set(f);
    return f;
  };
  auto grep = [&](const char* text) { return with([&](auto& f) { f.grep = text; }); };
  store::HistoryFilter ann_hello_one;
  ann_hello_one.author = "ann";
  ann_hello_one.grep = "hello";
  ann_hello_one.limit = 1;
  store::HistoryFilter hour_two;
  hour_two.since = kT0 + 3600;
  hour_two.until = kT0 + 7200;
  const Case cases[] = {
      {"everything", {}, {6, 5, 4, 3, 2, 1}},
      {"author, any case", with([](auto& f) { f.author = "ann"; }), {5, 3, 1}},
      {"author is whole", with([](auto& f) { f.author = "An"; }), {}},
      {"author with its control byte", with([](auto& f) { f.author = "DEE\x07"; }), {6}},
      {"board, any case", with([](auto& f) { f.board = "SOME BBS"; }), {4, 2}},
      {"since: unknown times left out", with([](auto& f) { f.since = kT0 + 3600; }), {6, 5, 3, 2}},
      {"until includes its second", with([](auto& f) { f.until = kT0 + 3600; }), {2, 1}},
      {"since and until", hour_two, {3, 2}},
      {"pending", with([](auto& f) { f.pending = true; }), {3}},
      {"limit", with([](auto& f) { f.limit = 2; }), {6, 5}},
      {"grep through the index", grep("hello"), {5, 2, 1}},
      {"grep shorter than the index's trigrams", grep("HE"), {5, 2, 1}},
      {"grep in the middle of a word", grep("ore"), {4}},
      {"grep across words", grep("o wor"), {1}},
      {"grep with % taken as it is", grep("100%"), {2}},
      {"grep for % alone", grep("%"), {2}},
      {"grep for _ alone", grep("_"), {4}},
      {"grep with _ in it", grep("r_s"), {4}},
      {"grep finds no wildcard match", grep("r%s"), {}},
      {"grep in UTF-8 for code page 437", grep("\xC3\xA9 au"), {3}},
      {"grep past the control bytes", grep("[2Jc"), {6}},
      {"grep with a quote", grep("\"hello"), {}},
      {"grep of index syntax", grep("hello OR NOT"), {}},
      {"author, grep and limit", ann_hello_one, {5}},
  };
  for (const Case& c : cases) EXPECT_EQ(ids_of(history(c.filter)), c.ids) << c.name;
}

TEST_F(Archive, NewestShownIsTheWallWithoutRemovedLines) {
  std::vector<store::Line> wall;
  ASSERT_TRUE(store::NewestShown(db, 3, wall).ok());
  // The three newest that may be shown are 6, 4 and 3, with the removed 5 passed over and not
  // counted. They come oldest first, the reverse of the history's order.
  EXPECT_EQ(ids_of(wall), (std::vector<int64_t>{3, 4, 6}));
}

TEST_F(Archive, TextOneLinePerLine) {
  store::HistoryFilter newest;
  newest.limit = 4;
  // The columns are as wide as their longest entry, so the limit of 4 matters to the spacing: the
  // longest name here is three characters and the longest board "some bbs". The ESC and the BEL
  // are gone from the sixth line, and the é comes out as two bytes of UTF-8.
  std::string text = store::HistoryText(history(newest));
  // Columns: id, local time, author, board ("-" for local lines), text.
  EXPECT_EQ(text,
            "6  2023-11-15 02:13  Dee  -         [2Jclear\n"
            "5  2023-11-15 01:13  ANN  -         HELLO loud  [removed]\n"
            "4  unknown           Cy   some bbs  under_score\n"
            "3  2023-11-15 00:13  Ann  -         caf\xC3\xA9 au lait\n");
  EXPECT_EQ(store::HistoryText({}), "");
}

// Runs Python's JSON parser on text and returns what the script printed.
std::string python_reads(const fs::path& dir, const std::string& json, const char* script) {
  fs::path file = dir / "history.json";
  std::ofstream(file, std::ios::binary) << json;
  // The script stands between single quotes for the shell, so it must not contain one itself; the
  // scripts below use double quotes throughout.
  std::string command = std::string("/usr/bin/python3 -c '") + script + "' " + file.string();
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return "no python";
  std::string out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, pipe)) > 0) out.append(buf, n);
  int status = pclose(pipe);
  // A failed assert in the script ends Python with an error status. The text put in front then
  // makes the caller's comparison fail, with whatever was printed up to that point.
  return status == 0 ? out : "python failed: " + out;
}

TEST_F(Archive, JsonReadByAJsonParser) {
  std::string json = store::HistoryJson(history({}));
  // Every object with exactly its keys, one colour per character; then
  // each object in a canonical form.
  const char* script =
      "import json, sys\n"
      "a = json.load(open(sys.argv[1], encoding=\"utf-8\"))\n"
      "keys = {\"id\", \"time\", \"author\", \"kind\", \"board\", \"msgid\", \"text\", "
      "\"colors\", \"state\"}\n"
      "for o in a:\n"
      "    assert set(o) == keys, o\n"
      "    assert len(o[\"colors\"]) == len(o[\"text\"]), o\n"
      "    print(json.dumps(o, sort_keys=True))\n";
  // Python prints the keys sorted and escapes what is not ASCII, so the comparison depends on the
  // values and not on how the store lays out its JSON. An unknown time, and the board and MSGID of
  // a local line, have to be null and not an empty string.
  EXPECT_EQ(
      python_reads(dir, json, script),
      R"({"author": "Dee", "board": null, "colors": [7, 7, 7, 7, 7, 7, 7, 7], "id": 6, "kind": "name", "msgid": null, "state": "shown", "text": "[2Jclear", "time": "2023-11-15T02:13:20Z"}
{"author": "ANN", "board": null, "colors": [7, 7, 7, 7, 7, 7, 7, 7, 7, 7], "id": 5, "kind": "name", "msgid": null, "state": "removed", "text": "HELLO loud", "time": "2023-11-15T01:13:20Z"}
{"author": "Cy", "board": "some bbs", "colors": [7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7], "id": 4, "kind": "network", "msgid": "21:1/100 00000002", "state": "shown", "text": "under_score", "time": null}
{"author": "Ann", "board": null, "colors": [12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12], "id": 3, "kind": "name", "msgid": null, "state": "shown", "text": "caf\u00e9 au lait", "time": "2023-11-15T00:13:20Z"}
{"author": "bob", "board": "Some BBS", "colors": [7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7], "id": 2, "kind": "network", "msgid": "21:1/100 00000001", "state": "shown", "text": "hello again 100%", "time": "2023-11-14T23:13:20Z"}
{"author": "Ann", "board": null, "colors": [7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7], "id": 1, "kind": "name", "msgid": null, "state": "shown", "text": "Hello World", "time": "2023-11-14T22:13:20Z"}
)");
  EXPECT_EQ(python_reads(dir, store::HistoryJson({}),
                         "import json, sys\n"
                         "print(json.load(open(sys.argv[1])))\n"),
            "[]\n");
}

// Markup and quotes in a caller's text: the JSON holds none of them bare,
// and the parser gives them back exactly; every code page 437 glyph comes
// out as its character; times beyond what a date can say are null.
TEST(HistoryJson, HostileTextInertAndExact) {
  // The text makes 18 characters: 12 of markup, then the quote, the ampersand and the backslash,
  // then the glyphs for 0xB0, 0x7F and 0xE1. The byte 0x01 is dropped together with its colour, so
  // the script must count 18 colours as well.
  store::Line line = line_of("<a href='x'>\"&\\\xB0\x7F\xE1\x01", "M&M's <b>");
  line.id = 7;
  line.time = int64_t{253402300800};  // 10000-01-01
  store::Line early = line_of("x", "y");
  early.id = 8;
  early.time = -1;
  // The last second that still has a four-digit year, one before the time of the first line:
  // together they show on which side of the limit a time becomes null.
  store::Line last = line_of("z", "y");
  last.id = 9;
  last.time = int64_t{253402300799};
  std::string json = store::HistoryJson({line, early, last});
  for (char c : std::string("<>&'\x01\x7F")) EXPECT_EQ(json.find(c), std::string::npos) << c;
  fs::path dir = fs::temp_directory_path();
  // ascii() writes the glyphs as escapes, so what comes through the pipe does not depend on the
  // locale Python runs under.
  const char* script =
      "import json, sys\n"
      "a = json.load(open(sys.argv[1], encoding=\"utf-8\"))\n"
      "print(ascii([(o[\"text\"], o[\"author\"], o[\"time\"], len(o[\"colors\"])) for o in a]))\n";
  EXPECT_EQ(python_reads(dir, json, script),
            "[('<a href=\\'x\\'>\"&\\\\\\u2591\\u2302\\xdf', \"M&M's <b>\", None, 18), "
            "('x', 'y', None, 1), ('z', 'y', '9999-12-31T23:59:59Z', 1)]\n");
  fs::remove(dir / "history.json");
}

TEST(HistoryJson, UtcDates) {
  struct Case {
    int64_t seconds;
    const char* iso;
  };
  // 951868799 is 86399 seconds after the line before it, the last second of a leap day. 2100 is no
  // leap year, so its first of March comes right after 28 February. Times outside the range give
  // an empty string here.
  const Case cases[] = {
      {0, "1970-01-01T00:00:00Z"},
      {951782400, "2000-02-29T00:00:00Z"},
      {951868799, "2000-02-29T23:59:59Z"},
      {4107542400, "2100-03-01T00:00:00Z"},
      {253402300799, "9999-12-31T23:59:59Z"},
      {-1, ""},
      {253402300800, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(store::UtcIso(c.seconds), c.iso) << c.seconds;
}

}  // namespace
