// The facts that Ctrl-F and Ctrl-K codes print: the caller's record
// (EXITINFO.BBS in memory), the BBS's own files (the number of records in
// USERS.BBS, the words of MSGINFO.BBS, the group names of FGROUPS.RA and
// MGROUPS.RA), the clock and the language texts. A file that cannot be read
// gives "0" or nothing, never an error. Facts from the BBS's files (names,
// comments) have their bytes below 32 dropped (WithoutControls), so nobody
// runs codes or sends controls through them; the language texts keep their
// colour codes, which ShownText carries out.
#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>

#include "door/call/call_internal.h"
#include "door/call/ra_records.h"
#include "door/door.h"
#include "platform/platform.h"

namespace door {

namespace {

namespace ei = exitinfo;

constexpr size_t kWeekdayAbbrev = 3;

// Language texts the facts use.
constexpr int kTextYes = 117;
constexpr int kTextNo = 118;
constexpr int kTextSunday = 251;      // + weekday, 0 = Sunday
constexpr int kTextDateFormat = 476;  // + date format byte
constexpr int kTextNobody = 489;
constexpr int kTextSex = 651;  // + sex byte

Text number(int64_t v) {
  v = std::clamp<int64_t>(v, 0, std::numeric_limits<int32_t>::max());
  return textutil::IntToText(static_cast<int32_t>(v));
}

Text lang(int n) { return ShownLangText(n); }
Text yes_no(bool on) { return lang(on ? kTextYes : kTextNo); }

std::span<const uint8_t> exit_info() { return state.ExitInfo; }
Text ei_text(size_t at, size_t max) {
  return WithoutControls(textutil::GetText(exit_info(), at, max));
}
Text ei_word(size_t at) { return number(textutil::GetWord(exit_info(), at)); }
Text ei_int(size_t at) { return number(textutil::GetInt(exit_info(), at)); }
Text ei_long(size_t at) { return number(static_cast<int32_t>(textutil::GetLong(exit_info(), at))); }
Text ei_date(size_t at) { return ShownText(FormatDate(ei_text(at, ei::kDateMax), 0)); }
bool ei_bit(size_t at, int bit) { return (state.ExitInfo[at] >> bit) & 1; }

// a / (b + 1) for two longints of the user record; 0 when b + 1 is 0.
Text ratio(size_t a_at, size_t b_at) {
  int64_t a = static_cast<int32_t>(textutil::GetLong(exit_info(), a_at));
  int64_t b = static_cast<int32_t>(textutil::GetLong(exit_info(), b_at)) + 1;
  return b == 0 ? Text("0") : number(a / b);
}

// A directory field of CONFIG.RA, read up to its length byte.
Text config_dir(size_t at) {
  return BbsPath(textutil::GetText(state.ConfigRa, at, configra::kReadMax));
}

Text message_base_file(std::string_view name) {
  return textutil::AddBackslash(config_dir(configra::kMsgBasePath)) + Text(name);
}

// USERS.BBS in the message base: its number of records.
Text user_count() {
  platform::DosFile file;
  if (platform::DosOpen(file, message_base_file("USERS.BBS"), platform::OpenMode::kRead) != 0)
    return "0";
  int64_t size = platform::DosFileSize(file);
  return number(std::max<int64_t>(size, 0) / static_cast<int64_t>(usersbbs::kSize));
}

// A word of MSGINFO.BBS in the message base; "0" when it cannot be read.
Text message_info(size_t at) {
  platform::DosFile file;
  if (platform::DosOpen(file, message_base_file("MSGINFO.BBS"), platform::OpenMode::kRead) != 0)
    return "0";
  std::array<uint8_t, msginfo::kSize> rec{};
  size_t got = 0;
  int error = platform::DosRead(file, rec.data(), rec.size(), &got);
  if (error != 0 || got < rec.size()) return "0";
  return number(textutil::GetWord(rec, at));
}

// The name of group g in FGROUPS.RA or MGROUPS.RA (DropDir first, then
// RaDir); empty when neither opens or the record is not there.
Text group_name(std::string_view file_name, size_t group_at) {
  uint16_t group = textutil::GetWord(exit_info(), group_at);
  platform::DosFile file;
  if (!OpenBbsFile(file, file_name)) return {};
  std::array<uint8_t, groupsra::kSize> rec{};
  size_t got = 0;
  int error = group == 0 ? 1
                         : platform::DosSeek(file, static_cast<int64_t>(group - 1) *
                                                       static_cast<int64_t>(groupsra::kSize));
  if (error == 0) error = platform::DosRead(file, rec.data(), rec.size(), &got);
  if (error != 0 || got < rec.size()) return {};
  return WithoutControls(
      textutil::GetText(rec, groupsra::kName, groupsra::kSize - groupsra::kName - 1));
}

Text weekday() { return lang(kTextSunday + platform::LocalNow().day_of_week); }

Text first_name() {
  Text name = ei_text(ei::kUserName, ei::kUserNameMax);
  return name.substr(0, name.find(' '));
}

}  // namespace

Text CtrlKFact(uint8_t ch) {
  switch (ch) {
    case '1': return ei_word(ei::kMsgArea);                           // message area number
    case '2': return ei_word(ei::kFileArea);                          // file area number
    case 'A': return ei_long(ei::kTotalCalls);                        // calls to the system
    case 'B': return ei_text(ei::kLastCaller, ei::kLastCallerMax);    // last caller
    case 'C': return message_info(msginfo::kTotalMsgs);               // messages in the base
    case 'D': return message_info(msginfo::kLowMsg);                  // lowest message
    case 'E': return message_info(msginfo::kHighMsg);                 // highest message
    case 'F': return ei_word(ei::kTimesPaged);                        // times the caller paged
    case 'G': return weekday();                                       // today's weekday
    case 'H': return user_count();                                    // users of the BBS
    case 'I': return textutil::TimeText(false, false);                // time of day HH:MM
    case 'J': return ShownText(FormatDate(textutil::DateText(), 0));  // today
    case 'M': return ei_int(ei::kTodayMinutes);                       // minutes used today
    case 'N':
    case 'P': return "00";                                    // kept for the BBS's codes
    case 'O': return ei_word(ei::kTimeLeft);                  // minutes left
    case 'R': return ei_word(ei::kLineSpeed);                 // line speed
    case 'S': return weekday().substr(0, kWeekdayAbbrev);     // weekday, 3 letters
    case 'V': return ei_text(ei::kEventStart, ei::kTimeMax);  // next event
    case 'W': return textutil::PadLeftWith(number(state.NodeNumber), 2, '0');  // node
    default: return {};
  }
}

Text CtrlFFact(uint8_t ch) {
  switch (ch) {
    case 'A': return ei_text(ei::kUserName, ei::kUserNameMax);  // name
    case 'B': return ei_text(ei::kLocation, ei::kLocationMax);  // location
    case 'C': return "Unknown";
    case 'D': return ei_text(ei::kDataPhone, ei::kPhoneMax);   // data phone
    case 'E': return ei_text(ei::kVoicePhone, ei::kPhoneMax);  // voice phone
    case 'F': return ei_date(ei::kLastDate);                   // last call date
    case 'G': return ei_text(ei::kLastTime, ei::kTimeMax);     // last call time
    case 'H': return FlagString(state.ExitInfo[ei::kFlagsA]);  // flags A
    case 'I': return FlagString(state.ExitInfo[ei::kFlagsB]);  // flags B
    case 'J': return FlagString(state.ExitInfo[ei::kFlagsC]);  // flags C
    case 'K': return FlagString(state.ExitInfo[ei::kFlagsD]);  // flags D
    case 'L': return ei_long(ei::kCredit);                     // netmail credit
    case 'M': return ei_word(ei::kMsgsPosted);                 // messages posted
    case 'N': return ei_long(ei::kLastRead);                   // highest message read
    case 'O': return ei_word(ei::kSecurity);                   // security level
    case 'P': return ei_long(ei::kNoCalls);                    // calls of the caller
    case 'Q': return ei_long(ei::kUploads);                    // uploads
    case 'R': return ei_long(ei::kUploadsK);                   // kilobytes uploaded
    case 'S': return ei_long(ei::kDownloads);                  // downloads
    case 'T': return ei_long(ei::kDownloadsK);                 // kilobytes downloaded
    case 'U': return ei_int(ei::kTodayMinutes);                // minutes used today
    case 'V': return ei_word(ei::kScreenLength);               // screen length
    case 'W': return first_name();                             // first name
    case 'X': return yes_no(ei_bit(ei::kAttribute, 3));        // ANSI
    case 'Y': return yes_no(ei_bit(ei::kAttribute, 2));        // attribute bit 2
    case 'Z': return yes_no(ei_bit(ei::kAttribute, 1));        // attribute bit 1
    case '0': return yes_no(ei_bit(ei::kAttribute, 6));        // attribute bit 6
    case '1': return yes_no(ei_bit(ei::kAttribute, 7));        // attribute bit 7
    case '2': return yes_no(ei_bit(ei::kAttribute2, 0));       // attribute 2 bit 0
    case '3': return ei_text(ei::kHandle, ei::kHandleMax);     // handle
    case '4': return ei_date(ei::kFirstDate);                  // first call
    case '5': return ei_date(ei::kBirthDate);                  // birth date
    case '6': return ei_date(ei::kSubDate);                    // subscription date
    case '8': return yes_no(ei_bit(ei::kAttribute2, 1));       // AVATAR
    case ';': return yes_no(ei_bit(ei::kAttribute2, 2));       // attribute 2 bit 2
    case '<': return lang(kTextDateFormat + state.ExitInfo[ei::kDateFormat]);     // date format
    case '=': return yes_no(!ei_text(ei::kForwardTo, ei::kUserNameMax).empty());  // forwarding
    case '>': {                                                                   // forward-to name
      Text to = ei_text(ei::kForwardTo, ei::kUserNameMax);
      return to.empty() ? lang(kTextNobody) : to;
    }
    case '?': return ratio(ei::kDownloads, ei::kUploads);    // downloads per upload
    case '@': return ratio(ei::kDownloadsK, ei::kUploadsK);  // kilobytes per upload
    case '[': return ei_word(ei::kDownloadLimit);            // download limit
    case '\\':                                               // language name
      return textutil::GetText(LanguageRec(), languagera::kName, languagera::kNameMax);
    case ']': return ei_text(ei::kComment, ei::kCommentMax);      // comment
    case '$': return ei_text(ei::kAddress1, ei::kAddressMax);     // address 1
    case '%': return ei_text(ei::kAddress2, ei::kAddressMax);     // address 2
    case '&': return ei_text(ei::kAddress3, ei::kAddressMax);     // address 3
    case '\'': return lang(kTextSex + state.ExitInfo[ei::kSex]);  // sex
    case '!':
      return WithoutControls(
          Text(1, static_cast<char>(state.ExitInfo[ei::kProtocol])));  // protocol
    case '(': return yes_no(ei_bit(ei::kAttribute2, 7));               // attribute 2 bit 7
    case '#': return group_name("FGROUPS.RA", ei::kFileGroup);         // file group
    case ')': return group_name("MGROUPS.RA", ei::kMsgGroup);          // message group
    case '*': return ei_word(ei::kFileGroup);                          // file group number
    case '+': return ei_word(ei::kMsgGroup);                           // message group number
    default: return {};
  }
}

}  // namespace door
