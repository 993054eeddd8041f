// Inside the platform layer (and its tests): the telnet side of a FOSSIL
// line, without any I/O. The driver feeds it what it reads and what it
// has written; it hands back data bytes and the answers to send.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace platform::telnet {

constexpr uint8_t kIac = 255, kDont = 254, kDo = 253, kWont = 252, kWill = 251, kSb = 250,
                  kSe = 240, kBrk = 243;
constexpr uint8_t kOptBinary = 0, kOptEcho = 1, kOptSga = 3;

enum class State : uint8_t { kData, kCr, kAfterIac, kOption, kSub, kSubIac };

struct Codec {
  // Input.
  State in = State::kData;
  uint8_t command = 0;   // the DO/DONT/WILL/WONT waiting for its option
  size_t sub_bytes = 0;  // length of the subnegotiation so far
  // Options: enabled on our side (us) or the caller's (them), and the
  // refusals already sent, so each state is answered once.
  std::array<bool, 256> us{}, them{}, refused_us{}, refused_them{};
  // Output: where the bytes written so far leave the caller's decoder.
  State out = State::kData;
};

// Telnet input to data bytes (appended to data); answers to the caller's
// negotiations are appended to answers. A sequence split across calls
// resumes where it stopped.
void Decode(Codec& codec, const uint8_t* in, size_t n, std::string& data, std::string& answers);
// The program's offer of character mode to a client that nobody negotiated
// with before: WILL ECHO and WILL SUPPRESS-GO-AHEAD, appended to out, each
// only for an option not already on, and marked on, so that the client's
// DO is not answered again.
void OfferCharacterMode(Codec& codec, std::string& out);
// Appends bytes to out with each data byte 0FFh doubled.
void Encode(std::string_view bytes, std::string& out);
// Follows the bytes as they are written to the line.
void Written(Codec& codec, const uint8_t* bytes, size_t n);
// How many of the pending bytes (starting with next) must still go so the
// caller's decoder is back at data, e.g. before pending output is dropped.
size_t ToFinishCommand(const Codec& codec, uint8_t next);

}  // namespace platform::telnet
