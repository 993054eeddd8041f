// A read-only reader of JAM message bases.
//
// A base is three files beside each other (a fourth, .jlr, holds readers'
// last-read pointers and is not looked at):
//   .jhr  a 1024-byte base header, then one header per message
//   .jdx  the index: 8 bytes per message slot, ToCRC and HdrOffset (both
//         32-bit); slot i holds message number BaseMsgNum + i, and a
//         HdrOffset of 0xFFFFFFFF marks a slot without a message
//   .jdt  the message texts, each at its header's TxtOffset, TxtLen bytes
// Base header: 0 "JAM\0", 4 DateCreated, 8 ModCounter, 12 ActiveMsgs,
//   16 PasswordCRC, 20 BaseMsgNum, then reserved bytes up to 1024.
// Message header (76 bytes, then SubfieldLen bytes of subfields):
//   0 "JAM\0", 4 Revision (16-bit), 6 reserved (16-bit), 8 SubfieldLen,
//   12 TimesRead, 16 MSGIDcrc, 20 REPLYcrc, 24 ReplyTo, 28 Reply1st,
//   32 ReplyNext, 36 DateWritten, 40 DateReceived, 44 DateProcessed,
//   48 MessageNumber, 52 Attribute, 56 Attribute2, 60 TxtOffset,
//   64 TxtLen, 68 PasswordCRC, 72 Cost
// Subfield: LoID and HiID (16-bit each), DatLen (32-bit), DatLen bytes.
// All numbers little-endian.
//
// The tosser may be writing the base while it is read: nothing is trusted.
// A header past the end of its file, a bad signature, a subfield running
// out of its header, a subfield or a text over kFieldCap, a text past the
// end of .jdt: that message is skipped and counted as damaged. Nothing is
// ever written, created or truncated.
#include <algorithm>
#include <array>

#include "liner/net/ftn/ftn.h"
#include "platform/platform.h"
#include "textutil/textutil.h"

namespace liner::ftn {
namespace {

using platform::DosFile;
using platform::OpenMode;

constexpr uint32_t kFieldCap = 64 * 1024;  // a subfield block or a text
constexpr size_t kBaseHeaderSize = 1024;
constexpr size_t kMessageHeaderSize = 76;
constexpr uint32_t kNoHeader = 0xFFFFFFFF;
constexpr uint32_t kMsgDeleted = 0x80000000;
constexpr size_t kIndexChunk = 512;  // index entries read at a time
// Slots looked at in one read beyond the messages taken (deleted and empty
// ones): with a limit of n, at most 4n + 1024 slots, so a base of deleted
// messages is gone through a bounded piece per read.
constexpr size_t kExtraSlots = 1024;

bool ReadAt(DosFile& file, int64_t offset, void* data, size_t size) {
  size_t got = 0;
  return platform::DosSeek(file, offset) == platform::kOk &&
         platform::DosRead(file, data, size, &got) == platform::kOk && got == size;
}

// Opens one file of the base for reading: with the shared lock when it is
// free at once, else without one (a writer holding it is never waited for).
int OpenPart(DosFile& file, std::string_view base, std::string_view ext) {
  std::string name(base);
  name.append(ext);  // the name is found in any case of its letters
  int error = platform::DosOpen(file, name, OpenMode::kReadNoWait);
  if (error == platform::kAccessDenied)
    error = platform::DosOpen(file, name, OpenMode::kReadShared);
  return error;
}

// The files a message is read from, with their sizes for this read.
struct Files {
  DosFile& jhr;
  DosFile& jdt;
  int64_t jhr_size = 0, jdt_size = 0;
};

// Reads the header at offset into out; false when it is damaged.
bool ReadMessage(Files& f, uint32_t offset, JamMessage& out) {
  if (offset < kBaseHeaderSize ||
      static_cast<int64_t>(offset) + static_cast<int64_t>(kMessageHeaderSize) > f.jhr_size) {
    return false;
  }
  std::array<uint8_t, kMessageHeaderSize> h{};
  if (!ReadAt(f.jhr, offset, h.data(), h.size())) return false;
  if (h[0] != 'J' || h[1] != 'A' || h[2] != 'M' || h[3] != 0) return false;
  const uint32_t subfield_len = textutil::GetLong(h, 8);
  const uint32_t txt_offset = textutil::GetLong(h, 60);
  const uint32_t txt_len = textutil::GetLong(h, 64);
  if (subfield_len > kFieldCap || txt_len > kFieldCap) return false;
  if (static_cast<int64_t>(offset) + static_cast<int64_t>(kMessageHeaderSize) + subfield_len >
          f.jhr_size ||
      static_cast<int64_t>(txt_offset) + txt_len > f.jdt_size) {
    return false;
  }
  out.date_written = textutil::GetLong(h, 36);
  out.date_processed = textutil::GetLong(h, 44);
  out.attribute = textutil::GetLong(h, 52);
  out.deleted = (out.attribute & kMsgDeleted) != 0;

  std::vector<uint8_t> sub(subfield_len);
  if (subfield_len != 0 &&
      !ReadAt(f.jhr, offset + int64_t{kMessageHeaderSize}, sub.data(), sub.size())) {
    return false;
  }
  size_t pos = 0;
  while (pos < sub.size()) {
    if (sub.size() - pos < 8) return false;
    const uint32_t id = static_cast<uint32_t>(textutil::GetWord(sub, pos)) |
                        static_cast<uint32_t>(textutil::GetWord(sub, pos + 2)) << 16;
    const uint32_t len = textutil::GetLong(sub, pos + 4);
    pos += 8;
    if (len > sub.size() - pos) return false;
    std::string data(reinterpret_cast<const char*>(sub.data() + pos), len);
    pos += len;
    std::string* field = nullptr;
    switch (id) {
      case 0: field = &out.orig_address; break;
      case 2: field = &out.from; break;
      case 3: field = &out.to; break;
      case 4: field = &out.msgid; break;
      case 5: field = &out.reply_id; break;
      case 6: field = &out.subject; break;
      case 7: field = &out.pid; break;
      case 2004: field = &out.tzutc; break;
      case 2000: out.kludges.push_back(std::move(data)); continue;
      default: out.kludges.push_back(std::to_string(id) + ":" + data); continue;
    }
    // A second subfield of a kind held once is kept as any other.
    if (field->empty()) {
      *field = std::move(data);
    } else {
      out.kludges.push_back(std::to_string(id) + ":" + data);
    }
  }

  out.text.resize(txt_len);
  return txt_len == 0 || ReadAt(f.jdt, txt_offset, out.text.data(), txt_len);
}

}  // namespace

bool OpenJamBase(std::string_view base, JamBase& out, std::string& error) {
  error.clear();
  out.name = std::string(base);
  struct Part {
    const char* extension;
    const char* what;
    DosFile& file;
  };
  const std::array<Part, 3> parts = {{{".jhr", "header file", out.jhr},
                                      {".jdx", "index file", out.jdx},
                                      {".jdt", "text file", out.jdt}}};
  for (const Part& part : parts) {
    const int code = OpenPart(part.file, base, part.extension);
    if (code != platform::kOk) {
      error =
          std::string("cannot open the JAM ") + part.what + " " + std::string(base) +
          part.extension + " (" +
          (code == platform::kFileNotFound || code == platform::kPathNotFound ? "missing"
                                                                              : "not readable") +
          ")";
      return false;
    }
  }
  return true;
}

bool ReadJamBase(std::string_view base, int64_t after, size_t limit, JamRead& out,
                 std::string& error) {
  out = JamRead{};
  JamBase open;
  return OpenJamBase(base, open, error) && ReadJamMessages(open, after, limit, out, error);
}

bool ReadJamMessages(JamBase& base, int64_t after, size_t limit, JamRead& out, std::string& error) {
  after = std::clamp<int64_t>(after, kFromTheStart, UINT32_MAX);
  out = JamRead{};
  out.last_number = after < 0 ? 0 : static_cast<uint32_t>(after);
  error.clear();
  Files f{base.jhr, base.jdt};
  f.jhr_size = platform::DosFileSize(base.jhr);
  f.jdt_size = platform::DosFileSize(base.jdt);
  const int64_t jdx_size = platform::DosFileSize(base.jdx);

  std::array<uint8_t, 24> head{};
  if (f.jhr_size < static_cast<int64_t>(kBaseHeaderSize) ||
      !ReadAt(f.jhr, 0, head.data(), head.size()) || head[0] != 'J' || head[1] != 'A' ||
      head[2] != 'M' || head[3] != 0) {
    error = "not a JAM base: " + base.name + ".jhr";
    return false;
  }
  out.info.date_created = textutil::GetLong(head, 4);
  out.info.mod_counter = textutil::GetLong(head, 8);
  out.info.active_msgs = textutil::GetLong(head, 12);
  out.info.base_msg_num = textutil::GetLong(head, 20);
  const uint64_t slots = static_cast<uint64_t>(std::max<int64_t>(jdx_size, 0)) / 8;
  out.info.slots = static_cast<uint32_t>(std::min<uint64_t>(slots, UINT32_MAX));

  // The first slot after `after`; numbers past the 32-bit range do not exist.
  const uint64_t base_num = out.info.base_msg_num;
  const auto first = static_cast<uint64_t>(after + 1);  // the lowest number wanted
  uint64_t slot = first > base_num ? first - base_num : 0;
  const uint64_t last_slot = std::min<uint64_t>(slots, uint64_t{UINT32_MAX} + 1 - base_num);
  size_t budget = limit > (SIZE_MAX - kExtraSlots) / 4 ? SIZE_MAX : limit * 4 + kExtraSlots;

  std::vector<uint8_t> chunk;
  while (slot < last_slot) {
    if (out.messages.size() >= limit || budget == 0) {
      out.more = true;
      break;
    }
    const size_t count =
        static_cast<size_t>(std::min<uint64_t>({last_slot - slot, kIndexChunk, budget}));
    chunk.resize(count * 8);
    size_t got = 0;
    if (platform::DosSeek(base.jdx, static_cast<int64_t>(slot * 8)) != platform::kOk ||
        platform::DosRead(base.jdx, chunk.data(), chunk.size(), &got) != platform::kOk || got < 8) {
      break;  // the index got shorter while it was read: what is left next time
    }
    const size_t have = got / 8;
    size_t i = 0;
    for (; i < have; ++i) {
      if (out.messages.size() >= limit || budget == 0) break;
      --budget;
      const uint32_t number = static_cast<uint32_t>(base_num + slot + i);
      out.last_number = number;
      const uint32_t hdr_offset = textutil::GetLong(chunk, i * 8 + 4);
      if (hdr_offset == kNoHeader) continue;
      JamMessage m;
      m.number = number;
      if (!ReadMessage(f, hdr_offset, m)) {
        ++out.damaged;
        continue;
      }
      if (m.deleted) continue;
      out.messages.push_back(std::move(m));
    }
    slot += i;
    if (have < count && i == have) break;
  }
  if (slot < last_slot && (out.messages.size() >= limit || budget == 0)) out.more = true;
  return true;
}

}  // namespace liner::ftn
