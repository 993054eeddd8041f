// Telnet for FOSSIL lines that speak it: commands and subnegotiations in the
// caller's input are consumed, CR NUL and CR LF arrive as CR, and a data byte
// 0FFh goes out as IAC IAC.
//
// Negotiation: the door echoes, never sends go-ahead and sends 8-bit data,
// so a request for ECHO, SUPPRESS-GO-AHEAD or BINARY on our side is agreed
// to, and the caller's offer of SUPPRESS-GO-AHEAD or BINARY is accepted.
// Everything else is refused (DO x -> WONT x, WILL x -> DONT x). An answer
// goes only when an option's state changes, or for the first refusal, so a
// peer that insists never starts a loop; a refusal is never answered.
//
// On a line that nobody negotiated on before the program (no board in
// front), the program offers ECHO and SUPPRESS-GO-AHEAD itself, which puts
// a client in character mode without local echo; the options count as on
// from the offer, so the client's DO agrees without an answer and its DONT
// is confirmed with WONT.
#include "platform/telnet.h"

namespace platform::telnet {
namespace {

// Longer subnegotiations are taken as garbage, so a lost IAC SE never
// swallows the rest of the call.
constexpr size_t kMaxSubnegotiation = 1024;

bool we_do(uint8_t opt) { return opt == kOptBinary || opt == kOptEcho || opt == kOptSga; }
bool we_accept(uint8_t opt) { return opt == kOptBinary || opt == kOptSga; }

void answer(std::string& answers, uint8_t cmd, uint8_t opt) {
  answers.push_back(static_cast<char>(kIac));
  answers.push_back(static_cast<char>(cmd));
  answers.push_back(static_cast<char>(opt));
}

void negotiate(Codec& c, uint8_t cmd, uint8_t opt, std::string& answers) {
  switch (cmd) {
    case kDo:  // DO x: the caller asks us to enable x
      if (we_do(opt)) {
        if (!c.us[opt]) {
          c.us[opt] = true;
          answer(answers, kWill, opt);
        }
      } else if (!c.refused_us[opt]) {
        c.refused_us[opt] = true;
        answer(answers, kWont, opt);
      }
      break;
    case kDont:  // DONT x: we must not do x
      if (c.us[opt]) {
        c.us[opt] = false;
        answer(answers, kWont, opt);
      }
      break;
    case kWill:  // WILL x: the caller offers to enable x
      if (we_accept(opt)) {
        if (!c.them[opt]) {
          c.them[opt] = true;
          answer(answers, kDo, opt);
        }
      } else if (!c.refused_them[opt]) {
        c.refused_them[opt] = true;
        answer(answers, kDont, opt);
      }
      break;
    case kWont:  // WONT x: the caller will not do x
      if (c.them[opt]) {
        c.them[opt] = false;
        answer(answers, kDont, opt);
      }
      break;
  }
}

}  // namespace

void Decode(Codec& c, const uint8_t* in, size_t n, std::string& data, std::string& answers) {
  for (size_t i = 0; i < n; ++i) {
    uint8_t b = in[i];
    switch (c.in) {
      case State::kCr:  // after CR: a NUL or LF belongs to it
        c.in = State::kData;
        if (b == 0 || b == '\n') break;
        [[fallthrough]];
      case State::kData:
        if (b == kIac) {
          c.in = State::kAfterIac;
        } else {
          data.push_back(static_cast<char>(b));
          if (b == '\r') c.in = State::kCr;
        }
        break;
      case State::kAfterIac:  // IAC x
        if (b == kIac) {      // IAC IAC: the data byte 0FFh
          data.push_back(static_cast<char>(kIac));
          c.in = State::kData;
        } else if (b >= kWill && b <= kDont) {
          c.command = b;
          c.in = State::kOption;
        } else if (b == kSb) {
          c.sub_bytes = 0;
          c.in = State::kSub;
        } else {  // NOP, GA, AYT, IP, ...: consumed
          c.in = State::kData;
        }
        break;
      case State::kOption:  // IAC DO/DONT/WILL/WONT option
        negotiate(c, c.command, b, answers);
        c.in = State::kData;
        break;
      case State::kSub:  // IAC SB ... up to IAC SE
        // Every byte counts toward the cap, IAC pairs too: past it the
        // subnegotiation is dropped and what follows is data again.
        if (++c.sub_bytes > kMaxSubnegotiation) {
          c.in = State::kData;
        } else if (b == kIac) {
          c.in = State::kSubIac;
        }
        break;
      case State::kSubIac:  // IAC within a subnegotiation: SE ends it
        if (b == kSe || ++c.sub_bytes > kMaxSubnegotiation) {
          c.in = State::kData;
        } else {
          c.in = State::kSub;
        }
        break;
    }
  }
}

void OfferCharacterMode(Codec& c, std::string& out) {
  for (uint8_t opt : {kOptEcho, kOptSga}) {
    if (c.us[opt]) continue;
    c.us[opt] = true;
    answer(out, kWill, opt);
  }
}

void Encode(std::string_view bytes, std::string& out) {
  size_t start = 0;
  for (;;) {
    size_t ff = bytes.find(static_cast<char>(kIac), start);
    if (ff == std::string_view::npos) {
      out.append(bytes.substr(start));
      return;
    }
    out.append(bytes.substr(start, ff + 1 - start));
    out.push_back(static_cast<char>(kIac));
    start = ff + 1;
  }
}

void Written(Codec& c, const uint8_t* bytes, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    uint8_t b = bytes[i];
    switch (c.out) {
      case State::kAfterIac:  // IAC written: IAC, a command, or a negotiation
        c.out = (b >= kWill && b <= kDont) ? State::kOption : State::kData;
        break;
      case State::kOption:  // the option byte
        c.out = State::kData;
        break;
      default:
        if (b == kIac) c.out = State::kAfterIac;
        break;
    }
  }
}

size_t ToFinishCommand(const Codec& c, uint8_t next) {
  if (c.out == State::kAfterIac) return next >= kWill && next <= kDont ? 2 : 1;
  if (c.out == State::kOption) return 1;
  return 0;
}

}  // namespace platform::telnet
