// Record layouts of the Remote Access files the door reads and writes:
// EXITINFO.BBS, CONFIG.RA, MODEM.RA, USERON.BBS, LIMITS.RA, LANGUAGE.RA, the
// .RAL text files and the few records the display codes look at.
//
// Every file is held as a byte array and reached through the field accessors
// of textutil (GetWord, GetText, SetText, ...) at the offsets below, never
// through a struct cast. Numbers are little-endian; a text[n] field is a
// length byte followed by room for n characters (n + 1 bytes). The *Max
// constants give n for the text fields whose width is known; fields that are
// only read and whose width is not known are read up to their length byte.
// Bytes that no constant names go back to the BBS exactly as they were read.
#pragma once

#include <cstddef>
#include <cstdint>

namespace door {

// ---------------------------------------------------------------------------
// EXITINFO.BBS: one 2363-byte record (the caller's user record sits at
// offsets 241..1256 inside it).
namespace exitinfo {
constexpr size_t kSize = 2363;

constexpr size_t kLineSpeed = 0;   // word, bits per second; 0 = local
constexpr size_t kTotalCalls = 2;  // longint, calls to the system
constexpr size_t kLastCaller = 6;  // text[35]
constexpr size_t kLastCallerMax = 35;

constexpr size_t kUserRecord = 241;  // start of the caller's user record
constexpr size_t kUserName = 241;    // text[35]
constexpr size_t kUserNameMax = 35;
constexpr size_t kLocation = 277;  // text[25]
constexpr size_t kLocationMax = 25;
constexpr size_t kAddress1 = 354;  // text[50]
constexpr size_t kAddress2 = 405;  // text[50]
constexpr size_t kAddress3 = 456;  // text[50]
constexpr size_t kAddressMax = 50;
constexpr size_t kHandle = 507;  // text[35]
constexpr size_t kHandleMax = 35;
constexpr size_t kComment = 543;  // text[80]
constexpr size_t kCommentMax = 80;
constexpr size_t kDataPhone = 628;   // text[15]
constexpr size_t kVoicePhone = 644;  // text[15]
constexpr size_t kPhoneMax = 15;
constexpr size_t kLastTime = 660;    // time text[5] HH:MM
constexpr size_t kLastDate = 666;    // date text[8] MM-DD-YY
constexpr size_t kAttribute = 675;   // byte; bit 3 = ANSI
constexpr size_t kAttribute2 = 676;  // byte; bit 1 = AVATAR
constexpr uint8_t kAttrAnsi = 0x08;
constexpr uint8_t kAttr2Avatar = 0x02;
constexpr size_t kFlagsA = 677;  // byte, bit 0 = flag 1
constexpr size_t kFlagsB = 678;
constexpr size_t kFlagsC = 679;
constexpr size_t kFlagsD = 680;
constexpr size_t kCredit = 681;        // longint, netmail credit
constexpr size_t kMsgsPosted = 689;    // word
constexpr size_t kSecurity = 691;      // word
constexpr size_t kLastRead = 693;      // longint, highest message read
constexpr size_t kNoCalls = 697;       // longint
constexpr size_t kUploads = 701;       // longint
constexpr size_t kDownloads = 705;     // longint
constexpr size_t kUploadsK = 709;      // longint
constexpr size_t kDownloadsK = 713;    // longint
constexpr size_t kTodayMinutes = 721;  // integer, minutes used today
constexpr size_t kScreenLength = 723;  // word
constexpr size_t kGroup = 726;         // word, user group
constexpr size_t kFirstDate = 1128;    // date
constexpr size_t kBirthDate = 1137;    // date
constexpr size_t kSubDate = 1146;      // date
constexpr size_t kLanguage = 1156;     // byte, record number from 1
constexpr size_t kDateFormat = 1157;   // byte 1..4
constexpr size_t kForwardTo = 1158;    // text[35]
constexpr size_t kMsgArea = 1194;      // word
constexpr size_t kFileArea = 1196;     // word
constexpr size_t kProtocol = 1198;     // character
constexpr size_t kFileGroup = 1199;    // word
constexpr size_t kSex = 1202;          // byte 0 unknown, 1 male, 2 female
constexpr size_t kMsgGroup = 1207;     // word

constexpr size_t kEventStatus = 1257;      // byte, 1 = an event is scheduled
constexpr size_t kEventStart = 1258;       // time
constexpr size_t kEventErrorlevel = 1264;  // byte

constexpr size_t kTimeLeft = 1293;        // word, minutes left (TimeLeft)
constexpr size_t kUserRecNum = 1299;      // integer, record in the user file
constexpr size_t kTimesPaged = 1303;      // word
constexpr size_t kDownloadLimit = 1305;   // word, kilobytes
constexpr size_t kTimeOfCreation = 1307;  // time, set on every write
constexpr size_t kTimeMax = 5;
constexpr size_t kDateMax = 8;
constexpr size_t kWantChat = 1317;      // Boolean
constexpr size_t kErrorFree = 1971;     // Boolean
constexpr size_t kSysopNext = 1972;     // Boolean
constexpr size_t kEmsiSession = 1973;   // Boolean
constexpr size_t kEmsiRequests = 2097;  // text[40]
constexpr size_t kEmsiCrtDef = 2138;    // text[40], caller's software
constexpr size_t kEmsiMax = 40;
constexpr size_t kStatusPage = 2263;  // byte 1..10 (StatusPage)
constexpr size_t kRipMode = 2276;     // Boolean
}  // namespace exitinfo

// ---------------------------------------------------------------------------
// CONFIG.RA: the door reads its first 6331 bytes and never writes it.
namespace configra {
constexpr size_t kSize = 6331;

constexpr size_t kVersion = 0;  // word; 0200h or more required
constexpr uint16_t kMinVersion = 0x0200;
constexpr size_t kPageStart = 595;  // 7 x time, Sunday first, 6 apart
constexpr size_t kPageEnd = 637;    // 7 x time
constexpr size_t kPageStride = 6;
constexpr size_t kTextPath = 812;      // text, BBS text files directory
constexpr size_t kMsgBasePath = 995;   // text, message-base directory
constexpr size_t kSysPath = 1056;      // text, system directory (RaDir)
constexpr size_t kSystemName = 1258;   // text, the BBS's name
constexpr size_t kLogFileName = 1410;  // text[60], may contain *N
constexpr size_t kLogFileNameMax = 60;
constexpr size_t kDirectWrite = 1475;  // Boolean
constexpr size_t kSnowCheck = 1476;    // Boolean
constexpr size_t kCtrlXShell = 1496;   // Boolean, Ctrl-X code allowed
constexpr size_t kStatusFore = 1524;   // byte 0..15
constexpr size_t kStatusBack = 1525;   // byte 0..7
constexpr size_t kChatFore = 1528;     // byte, [WANTS CHAT] marker
constexpr size_t kChatBack = 1529;     // byte
constexpr size_t kMultiLine = 1538;    // Boolean, multi-node switch
constexpr size_t kShortLog = 1547;     // Boolean, short log lines
constexpr size_t kAltFKeys = 1552;     // 10 x text[60], ALT-F1 first
constexpr size_t kAltFStride = 61;
constexpr size_t kAltFMax = 60;
constexpr size_t kSwapShell = 3026;      // Boolean
constexpr size_t kSemaphorePath = 3027;  // text; empty means RaDir

// The directory and name fields above are only read, up to their length
// byte, whatever it says: every one of them has room for 255 characters
// inside the 6331 bytes held.
constexpr size_t kReadMax = 255;
}  // namespace configra

// ---------------------------------------------------------------------------
// MODEM.RA: the door reads its first 1159 bytes and never writes it.
namespace modemra {
constexpr size_t kSize = 1159;

constexpr size_t kSendBreak = 10;         // Boolean, break after a purge
constexpr size_t kErrorFreeString = 843;  // text, error-correcting label
constexpr size_t kReadMax = 255;          // read up to its length byte
}  // namespace modemra

// ---------------------------------------------------------------------------
// USERON.BBS: one 214-byte record per node in use.
namespace useron {
constexpr size_t kSize = 214;

constexpr size_t kName = 0;  // text[35]
constexpr size_t kNameMax = 35;
constexpr size_t kHandle = 36;  // text[35]
constexpr size_t kHandleMax = 35;
constexpr size_t kLine = 72;  // byte, the node number
constexpr size_t kCity = 75;  // text[25]
constexpr size_t kCityMax = 25;
}  // namespace useron

// ---------------------------------------------------------------------------
// LIMITS.RA: 80-byte records, one per security level, in any order.
namespace limitsra {
constexpr size_t kSize = 80;

constexpr size_t kSecurity = 0;   // word
constexpr size_t kTimeLimit = 2;  // word, minutes per day
constexpr size_t kL300 = 4;       // word, download KB at 300 bps
constexpr size_t kL1200 = 6;
constexpr size_t kL2400 = 8;
constexpr size_t kL4800 = 10;
constexpr size_t kL7200 = 12;
constexpr size_t kL9600 = 14;
constexpr size_t kL12000 = 16;
constexpr size_t kL14400 = 18;
constexpr size_t kL16800 = 20;
constexpr size_t kL19200 = 22;
constexpr size_t kLOther = 24;  // any other line speed
constexpr size_t kLLocal = 26;  // line speed 0
}  // namespace limitsra

// ---------------------------------------------------------------------------
// LANGUAGE.RA: 466-byte records; record k - 1 is language k.
namespace languagera {
constexpr size_t kSize = 466;

constexpr size_t kName = 0;  // text[20]
constexpr size_t kNameMax = 20;
constexpr size_t kDefName = 22;    // text[60], the .RAL file
constexpr size_t kMenuPath = 144;  // text[60], display files
constexpr size_t kPathMax = 60;
}  // namespace languagera

// ---------------------------------------------------------------------------
// .RAL text file: word N at 0, then N index words at 2k; an index word v
// places text k at v - (v div 256). Text k runs up to the start of text k+1
// (the last one to the end of the file plus one); its first byte is its
// colour attribute.
namespace ral {
constexpr size_t kCount = 0;
inline constexpr size_t IndexAt(unsigned k) { return 2u * k; }
inline constexpr uint32_t PositionOf(uint16_t v) { return v - (v >> 8); }
}  // namespace ral

// ---------------------------------------------------------------------------
// Files the display codes look at.
namespace usersbbs {
constexpr size_t kSize = 1016;  // USERS.BBS record; only counted
}  // namespace usersbbs
namespace msginfo {
constexpr size_t kLowMsg = 0;     // word
constexpr size_t kHighMsg = 2;    // word
constexpr size_t kTotalMsgs = 4;  // word
constexpr size_t kSize = 6;
}  // namespace msginfo
namespace groupsra {
constexpr size_t kSize = 153;  // FGROUPS.RA / MGROUPS.RA record
constexpr size_t kName = 2;    // text, group g is record g - 1
}  // namespace groupsra

// USERDOES.<n>: one line of at most this many characters.
constexpr size_t kUserDoesMax = 70;

}  // namespace door
