// The caller's language: numbered texts from the language's .RAL file, with
// built-in English defaults for the texts the door and its display codes
// ask for, and dates in the caller's date format (the month names are
// language texts).
//
// LANGUAGE.RA lists the languages, one 466-byte record each; the caller's
// record is kept here. Its .RAL file stays open from
// LoadLanguage to CloseLanguage: a word N, N index words (an index word v
// places text k at v - v div 256), then the texts, each a colour byte and up
// to 255 characters, padded with 00h/FFh.
#include <algorithm>
#include <string>

#include "door/call/call_internal.h"
#include "door/call/ra_records.h"
#include "door/door.h"
#include "platform/platform.h"
#include "textutil/textutil.h"

namespace door {

namespace {

// The caller's LANGUAGE.RA record; the .RAL file kept open from LoadLanguage
// to CloseLanguage (ral_count texts, 0 when none is open); whether a text's
// colour byte is carried out; whether start-up problems are told on screen.
struct LanguageRoom {
  std::array<uint8_t, kLanguageRecSize> rec{};
  platform::DosFile ral_file;
  uint16_t ral_count = 0;
  bool colour_codes = true;
  bool startup_messages = true;
};
LanguageRoom room;

namespace lr = languagera;
using textutil::Fit;
using textutil::GetText;

constexpr char kLanguageFile[] = "LANGUAGE.RA";
constexpr char kDefaultRal[] = "ENGLISH.RAL";
constexpr char kDefaultLanguage[] = "Default";
constexpr char kNoRalWarning[] =
    "WARNING: Unable to open any .RAL file. Some text may be suppressed!";
constexpr int kMonthTexts = 383;  // month m is text 383 + m

struct DefaultText {
  int n;
  const char* text;
};

// Ordered by number.
constexpr DefaultText kDefaults[] = {
    {1, "Y Yes"},
    {2, "N No"},
    {37, "Sorry, but your access to this system has been suspended by the sysop."},
    {40, "minutes"},
    {64, "Sorry, daily time limit exceeded -- call back tomorrow."},
    {65, "WARNING -- Time remaining:"},
    {66, "* User Inactivity Timeout, Disconnecting *"},
    {67, "You are about to be disconnected for inactivity!"},
    {68, "YN= Continue? [Yes/no/=]"},
    {69, "Sysop breaking in for a chat:"},
    {71, "Sysop chat mode ended"},
    {98, "Choose a user (enter the line number): "},
    {99, "Sorry, there isn't anyone on that line"},
    {100, "doesn't wish to be disturbed."},
    {102, "Message to"},
    {104, "Aborted."},
    {105, "Processing..."},
    {106, "Message sent"},
    {117, "ON "},
    {118, "OFF"},
    {168, "Callers On-Line to"},
    {169, "Name                         Line   BaudRate   Status     Location"},
    {170, "Browsing"},
    {171, "File Xfer"},
    {172, "Messages"},
    {173, "Door"},
    {174, "Sysop Chat"},
    {175, "Quest'naire"},
    {251, "Sunday"},
    {252, "Monday"},
    {253, "Tuesday"},
    {254, "Wednesday"},
    {255, "Thursday"},
    {256, "Friday"},
    {257, "Saturday"},
    {258, "Press (Enter) to continue:"},
    {272, "There is no message text!"},
    {273, "Delete starting at line #"},
    {274, "Delete ending   at line #"},
    {275, "Enter line # to edit"},
    {276, "Maximum length exceeded!"},
    {283, "Begin your message now. Words are wrapped automaticaly."},
    {284, "Maximum of"},
    {285, "lines"},
    {286, "characters per line"},
    {287, "Functions available:"},
    {288, "lines in text"},
    {289, "D Delete"},
    {290, "E Edit line"},
    {291, "R Replace"},
    {292, "I Insert"},
    {293, "H Help"},
    {294, "C Continue"},
    {295, "L List text"},
    {296, "S Save"},
    {297, "Q Quit"},
    {298, "Select:"},
    {299, "Are you sure"},
    {301, "Saving message to disk ..."},
    {302, "Subject :"},
    {303, "Enter the name to use :"},
    {304, "Verifying user ..."},
    {305, "You can't use another user's name!"},
    {306, "You can't use that name, try another"},
    {307, "To      :"},
    {322, "From    :"},
    {332, "Private"},
    {384, "Jan"},
    {385, "Feb"},
    {386, "Mar"},
    {387, "Apr"},
    {388, "May"},
    {389, "Jun"},
    {390, "Jul"},
    {391, "Aug"},
    {392, "Sep"},
    {393, "Oct"},
    {394, "Nov"},
    {395, "Dec"},
    {477, "DD-MM-YY"},
    {478, "MM-DD-YY"},
    {479, "YY-MM-DD"},
    {480, "DD-Mmm-YY"},
    {489, "Nobody"},
    {651, "Unknown"},
    {652, "Male"},
    {653, "Female"},
};

Text default_text(int n) {
  const auto* it = std::lower_bound(std::begin(kDefaults), std::end(kDefaults), n,
                                    [](const DefaultText& d, int v) { return d.n < v; });
  if (it == std::end(kDefaults) || it->n != n) return {};
  return it->text;
}

Text ral_path() { return BbsPath(textutil::Trim(GetText(room.rec, lr::kDefName, lr::kPathMax))); }

bool ral_opens(const Text& path) {
  if (path.empty()) return false;
  platform::DosFile f;
  if (platform::DosOpen(f, path, platform::OpenMode::kReadShared) != 0) return false;
  platform::DosClose(f);
  return true;
}

// Reads LANGUAGE.RA record k - 1 into LanguageRec and says whether its
// .RAL file opens.
bool open_language(int k) {
  platform::DosFile f;
  if (!OpenBbsFile(f, kLanguageFile)) return false;
  std::array<uint8_t, lr::kSize> rec{};
  size_t got = 0;
  bool ok = k >= 1 && platform::DosFileSize(f) >= static_cast<int64_t>(lr::kSize) * k &&
            platform::DosSeek(f, static_cast<int64_t>(lr::kSize) * (k - 1)) == 0 &&
            platform::DosRead(f, rec.data(), rec.size(), &got) == 0 && got == rec.size();
  platform::DosClose(f);
  if (!ok) return false;
  room.rec = rec;
  return ral_opens(ral_path());
}

// Reads exactly size bytes at pos of the .RAL file; false when they are not
// all there.
bool ral_read(int64_t pos, void* data, size_t size, size_t* got = nullptr) {
  size_t n = 0;
  if (platform::DosSeek(room.ral_file, pos) != 0) return false;
  if (platform::DosRead(room.ral_file, data, size, &n) != 0) return false;
  if (got) {
    *got = n;
    return true;
  }
  return n == size;
}

bool ral_word(int64_t pos, uint16_t& v) {
  uint8_t b[2];
  if (!ral_read(pos, b, 2)) return false;
  v = static_cast<uint16_t>(b[0] | (b[1] << 8));
  return true;
}

}  // namespace

void ResetLanguage() { room = LanguageRoom{}; }
const std::array<uint8_t, kLanguageRecSize>& LanguageRec() { return room.rec; }
void SetLanguageRec(const std::array<uint8_t, kLanguageRecSize>& rec) { room.rec = rec; }
uint16_t RalCount() { return room.ral_count; }
void UseRalFile(platform::DosFile file, uint16_t count) {
  room.ral_file = std::move(file);
  room.ral_count = count;
}
void SetLangColourCodes(bool on) { room.colour_codes = on; }
void SetStartupMessages(bool on) { room.startup_messages = on; }

void LoadLanguage() {
  uint8_t& language = state.ExitInfo[exitinfo::kLanguage];
  if (TextDropMode()) {
    // Without Remote Access there are no language files to look for: the
    // built-in texts, with nothing to warn about.
    language = 0;
    textutil::SetText(room.rec, lr::kName, lr::kNameMax, kDefaultLanguage);
    return;
  }
  if (language == 0) language = 1;
  if (!open_language(language)) {
    if (room.startup_messages) {
      WriteLn("Unable to use requested .RAL file. Trying language 1.");
      platform::Delay(1000);
    }
    if (!open_language(1)) {
      if (room.startup_messages) WriteLn(Text("Unable to use language 1. Trying ") + kDefaultRal);
      // The record last read keeps its other fields (the display-file
      // directory of language 1 in particular); only name and file change.
      language = 0;
      textutil::SetText(room.rec, lr::kName, lr::kNameMax, kDefaultLanguage);
      textutil::SetText(room.rec, lr::kDefName, lr::kPathMax, textutil::Trim(kDefaultRal));
      if (!ral_opens(ral_path())) {
        if (room.startup_messages) {
          WriteLn(kNoRalWarning);
          platform::Delay(1000);
        }
        WriteLog(kNoRalWarning);
        return;
      }
    }
  }

  int err = platform::DosOpen(room.ral_file, ral_path(), platform::OpenMode::kReadShared);
  if (err != 0) platform::RunError(err, PLATFORM_SITE);
  uint16_t count = 0;
  // A file too short for its count word holds no texts.
  room.ral_count = ral_word(ral::kCount, count) ? count : 0;
}

void CloseLanguage() {
  room.ral_file = platform::DosFile{};  // closes the file
  room.ral_count = 0;
}

// A text that cannot be read (an index or a text beyond the end of the
// file, a read error) falls back to its built-in default like a missing one,
// so a damaged .RAL file never leaves a date without its month name.
Text GetLangText(int n) {
  Text t;
  if (n >= 1 && n <= room.ral_count && room.ral_file.fd >= 0) {
    uint16_t v = 0;
    if (!ral_word(static_cast<int64_t>(ral::IndexAt(static_cast<unsigned>(n))), v))
      return default_text(n);
    int64_t start = ral::PositionOf(v);
    int64_t next;
    if (n == room.ral_count) {
      next = platform::DosFileSize(room.ral_file) + 1;
    } else {
      if (!ral_word(static_cast<int64_t>(ral::IndexAt(static_cast<unsigned>(n) + 1)), v))
        return default_text(n);
      next = ral::PositionOf(v);
    }
    size_t length = static_cast<size_t>((next - start - 1) & 0xFF);
    uint8_t colour = 0;
    if (!ral_read(start, &colour, 1)) return default_text(n);
    // The last text runs to one byte past the end of the file: take what is
    // there.
    t.resize(length);
    size_t got = 0;
    if (length > 0 && !ral_read(start + 1, t.data(), length, &got)) return default_text(n);
    t.resize(got);

    bool marker = t.find('\xFF') != Text::npos;
    while (!t.empty() && (t.back() == '\0' || t.back() == '\xFF')) t.pop_back();
    // A coloured text takes its colour code even when it has no characters:
    // the BBS set a colour for it, so it is not a missing text.
    if (room.colour_codes && colour != 0) {
      Text code = "`A" + textutil::IntToText(colour) + ":";
      size_t space = marker ? t.find(' ') : Text::npos;
      if (space == Text::npos)
        t = code + t;
      else
        t.insert(space + 1, code);
      t = Fit(t);
    }
  }
  if (t.empty()) t = default_text(n);
  return t;
}

Text FormatDate(std::string_view date, uint8_t style) {
  Text d = Fit(date, 8);
  auto part = [&](size_t at) { return at < d.size() ? textutil::TextToInt(d.substr(at, 2)) : 0; };
  auto chars = [&](size_t at) { return at < d.size() ? d.substr(at, 2) : Text(); };
  int month = part(0), day = part(3), year = part(6);
  if (month < 1 || month > 12 || day < 1 || day > 31 || year < 0 || year >= 100) return "Invalid  ";
  if (style == 0) style = state.ExitInfo[exitinfo::kDateFormat];
  if (style == 0 || style > 4) style = 4;
  Text mm = chars(0), dd = chars(3), yy = chars(6);
  switch (style) {
    case 1: return dd + "-" + mm + "-" + yy + " ";
    case 2: return mm + "-" + dd + "-" + yy + " ";
    case 3: return yy + "-" + mm + "-" + dd + " ";
    default: return Fit(dd + "-" + GetLangText(kMonthTexts + month) + "-" + yy);
  }
}

}  // namespace door
