// Field values: the bound variable turned into a field's edit text and the
// edit text stored back, the validation of a field when it is left, and the
// prompts that validation and the erase question show on the message row.
//
// A field's Value holds only what was typed into its placeholders; a real
// field with fixed decimals holds its digits without the point (the picture
// supplies it) and a date field only the digits of its format.
#include <charconv>
#include <cstdio>
#include <limits>
#include <string>
#include <type_traits>
#include <variant>

#include "formkit/formkit.h"
#include "formkit/formkit_internal.h"
#include "platform/platform.h"
#include "textutil/textutil.h"

namespace formkit {

namespace {

// One call per kind of bound variable, for std::visit.
template <class... Kinds>
struct Overloaded : Kinds... {
  using Kinds::operator()...;
};
template <class... Kinds>
Overloaded(Kinds...) -> Overloaded<Kinds...>;

constexpr unsigned kBeepHz = 750;
constexpr unsigned kBeepMs = 150;
constexpr int kMaxRealDecimals = 11;
constexpr char kInvalidNumber[] = "Invalid number - press any key ... and make correction!";

// Values and messages are held to the longest value a field shows.
std::string cut80(std::string_view s) { return textutil::Fit(s, kMaxValue); }

bool is_digit(char c) { return c >= '0' && c <= '9'; }

std::string trim_fill(const std::string& s, uint8_t fill) {
  char f = static_cast<char>(fill);
  size_t a = s.find_first_not_of(f);
  if (a == std::string::npos) return {};
  size_t b = s.find_last_not_of(f);
  return s.substr(a, b - a + 1);
}

std::string digits_only(std::string_view s) {
  std::string out;
  for (char c : s)
    if (is_digit(c)) out += c;
  return out;
}

std::string range_text(const std::string& min, const std::string& max) {
  return cut80("Error value must be in the range " + cut80(min) + " to " + cut80(max) +
               " - press any key & correct");
}

// Real numbers as the prompts show them: free format drops trailing zeros.
std::string real_bound(double value, uint8_t decimals) {
  std::string text = Real_To_Text(value, decimals);
  if (decimals == kFreeFormat && text.find('.') != std::string::npos) {
    while (!text.empty() && text.back() == '0') text.pop_back();
    if (!text.empty() && text.back() == '.') text.pop_back();
  }
  return text;
}

// Shows a validation prompt; Esc reloads the field from its variable.
uint8_t refuse(FieldRec& f, TableRec& table, std::string_view text) {
  if (Prompt(table, text) != kKeyEsc) return kInvalid;
  Load_Value(f);
  Cursor_To_End(f);
  return kInvalidReloaded;
}

}  // namespace

bool Text_To_Long(std::string_view text, int32_t& value) {
  int64_t v = 0;
  if (!textutil::ParseWholeNumber(text, std::numeric_limits<int32_t>::min(),
                                  std::numeric_limits<int32_t>::max(), &v, nullptr))
    return false;
  value = static_cast<int32_t>(v);
  return true;
}

bool Text_To_Real(std::string_view text, double& value) {
  // Grammar: [sign] digits [. digits] [e [sign] digits], at least one digit
  // before the exponent.
  size_t i = 0;
  std::string plain;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    if (text[i] == '-') plain += '-';
    ++i;
  }
  size_t mantissa_digits = 0;
  std::string mantissa;
  while (i < text.size() && is_digit(text[i])) mantissa += text[i++], ++mantissa_digits;
  if (i < text.size() && text[i] == '.') {
    mantissa += text[i++];
    while (i < text.size() && is_digit(text[i])) mantissa += text[i++], ++mantissa_digits;
  }
  if (mantissa_digits == 0) return false;
  if (mantissa.front() == '.') mantissa.insert(mantissa.begin(), '0');
  plain += mantissa;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    plain += 'e';
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) plain += text[i++];
    size_t exponent_digits = 0;
    while (i < text.size() && is_digit(text[i])) plain += text[i++], ++exponent_digits;
    if (exponent_digits == 0) return false;
  }
  if (i != text.size()) return false;
  double v = 0;
  auto [end, ec] = std::from_chars(plain.data(), plain.data() + plain.size(), v);
  if (ec != std::errc() || end != plain.data() + plain.size()) return false;
  value = v;
  return true;
}

std::string Real_To_Text(double value, uint8_t decimals) {
  int places = decimals > kMaxRealDecimals ? kMaxRealDecimals : decimals;
  if (value == 0) value = 0;  // no "-0"
  char buf[400];
  std::snprintf(buf, sizeof buf, "%20.*f", places, value);
  std::string text(buf);
  size_t a = text.find_first_not_of(' ');
  return a == std::string::npos ? std::string() : text.substr(a);
}

std::string Format_Value(const FieldRec& f) {
  return std::visit(Overloaded{
                        [&](std::monostate) { return f.Value; },
                        [&](const std::string* variable) { return *variable; },
                        [&](const double* variable) {
                          double v = *variable;
                          if (v == 0 && f.ZeroBlank) return std::string();
                          std::string text = Real_To_Text(v, f.Decimals);
                          if (f.Decimals == kFreeFormat) {
                            while (!text.empty() && text.back() == '0') text.pop_back();
                            if (!text.empty() && text.back() == '.') text.pop_back();
                          } else {
                            size_t point = text.find('.');
                            if (point != std::string::npos) text.erase(point, 1);
                          }
                          return text;
                        },
                        [&](DateVariable variable) {
                          uint16_t day = *variable.day;
                          if (day == 0 && f.ZeroBlank) return std::string();
                          return digits_only(DateToText(day, f.DateFormat));
                        },
                        [&](const auto* variable) {  // the whole numbers
                          int64_t v = *variable;
                          if (v == 0 && f.ZeroBlank) return std::string();
                          return std::to_string(v);
                        },
                    },
                    f.Variable);
}

void Load_Value(FieldRec& f) { f.Value = cut80(Format_Value(f)); }

void Store_Value(FieldRec& f, uint8_t fill) {
  std::visit(Overloaded{
                 [&](std::monostate) {},
                 [&](std::string* variable) { *variable = f.Value; },
                 [&](double* variable) {
                   std::string text = trim_fill(Display_Text(f, fill), fill);
                   if (!text.empty() && text[0] == '.') text.insert(0, "0");
                   if (text.size() > 1 && text[0] == '-' && text[1] == '.') text.insert(1, "0");
                   if (!text.empty() && text.back() == '.') text.pop_back();
                   double v = 0;
                   if (!Text_To_Real(text, v)) v = 0;
                   *variable = v;
                 },
                 [&](DateVariable variable) {
                   *variable.day = f.Value.empty() ? 0 : TextToDate(f.Value, f.DateFormat);
                 },
                 [&](auto* variable) {  // the whole numbers: the low bits of the number
                   int32_t n = 0;
                   if (!Text_To_Long(f.Value, n)) n = 0;
                   uint32_t bits = static_cast<uint32_t>(n);
                   *variable = static_cast<std::remove_pointer_t<decltype(variable)>>(bits);
                 },
             },
             f.Variable);
}

void Beep(const TableRec& table) {
  if (!table.BeepOn) return;
  platform::Sound(kBeepHz);
  platform::Delay(kBeepMs);
  platform::NoSound();
}

uint8_t Prompt(TableRec& table, std::string_view text) {
  Beep(table);
  std::string line;
  if (text.size() > 80) {
    line = std::string(text.substr((text.size() - 80) / 2, 80));
  } else {
    line = std::string((80 - text.size()) / 2, ' ') + std::string(text);
    line.resize(80, ' ');
  }
  return PromptLine(1, table.MessageRow, table.MessageFg, table.MessageBg, line);
}

uint8_t Validate_Field(FieldRec& f, TableRec& table) {
  if (f.Value.empty() && f.EmptyAllowed) return kValid;
  return std::visit(
      Overloaded{
          [&](std::monostate) { return kValid; },
          [&](std::string*) {
            if (!f.Value.empty()) return kValid;
            Beep(table);
            return kInvalid;
          },
          [&](double*) {
            double n = 0;
            if (!Text_To_Real(trim_fill(Display_Text(f, table.FillChar), table.FillChar), n))
              return refuse(f, table, kInvalidNumber);
            if (n > f.RealMax || n < f.RealMin)
              return refuse(
                  f, table,
                  range_text(real_bound(f.RealMin, f.Decimals), real_bound(f.RealMax, f.Decimals)));
            return kValid;
          },
          [&](DateVariable) {
            if (!DateValid(f.Value, f.DateFormat))
              return refuse(f, table,
                            "Error format is " + Date_Format_Name(f.DateFormat) +
                                "  - press any key ... and make correction!");
            uint16_t n = TextToDate(f.Value, f.DateFormat);
            if (n > f.DateMax || n < f.DateMin)
              return refuse(f, table,
                            range_text(DateToText(f.DateMin, f.DateFormat),
                                       DateToText(f.DateMax, f.DateFormat)));
            return kValid;
          },
          [&](auto*) {  // the whole numbers
            int32_t n = 0;
            if (!(f.Value.empty() && f.ZeroBlank) && !Text_To_Long(f.Value, n))
              return refuse(f, table, kInvalidNumber);
            if (n < f.IntMin || n > f.IntMax)
              return refuse(f, table,
                            range_text(std::to_string(f.IntMin), std::to_string(f.IntMax)));
            return kValid;
          },
      },
      f.Variable);
}

}  // namespace formkit
