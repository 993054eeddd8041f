// Date values of the toolkit's date fields: a 16-bit day number (0 no date,
// else days after 1 January 1900, which is day 0; 1900 has no 29 February)
// and its texts in six formats, month-day-year, month-year and
// day-month-year, with two- or four-digit years.
//
// A text is read by digit positions after normalising it: "3/7/95" becomes
// "03/07/95". Two-digit years below 78 are 20xx, the others 19xx.
#include <string>

#include "formkit/formkit.h"

namespace formkit {

namespace {

struct Format {
  const char* name;
  const char* empty;
  bool day_first, has_day, long_year;
};

// Formats 1 to 6 (index 0 stands in for a format out of range).
constexpr Format kFormats[kDateFormats + 1] = {
    {"MM/DD/YY", "  /  /  ", false, true, false},    {"MM/DD/YY", "  /  /  ", false, true, false},
    {"MM/DD/YYYY", "  /  /    ", false, true, true}, {"MM/YY", "  /  ", false, false, false},
    {"MM/YYYY", "  /    ", false, false, true},      {"DD/MM/YY", "  /  /  ", true, true, false},
    {"DD/MM/YYYY", "  /  /    ", true, true, true},
};

const Format& format_of(uint8_t format) {
  return kFormats[format >= 1 && format <= kDateFormats ? format : 0];
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

std::string two(int n) {
  std::string s = std::to_string(n);
  return s.size() < 2 ? "0" + s : s;
}

// Left-pads a part with zeros to its width; a longer part keeps its start.
std::string fit_part(const std::string& part, size_t width) {
  if (part.size() < width) return std::string(width - part.size(), '0') + part;
  return part.substr(0, width);
}

// The digits of a text, normalised first when it holds anything else.
std::string digits_of(std::string_view text, uint8_t format) {
  bool plain = true;
  for (char c : text) plain = plain && is_digit(c);
  std::string normal(text);
  if (!plain) {
    const Format& f = format_of(format);
    size_t i = 0;
    std::string parts[3];
    while (i < text.size() && is_digit(text[i])) parts[0] += text[i++];
    if (i < text.size()) ++i;  // the first separator
    while (i < text.size() && is_digit(text[i])) parts[1] += text[i++];
    while (i < text.size() && is_digit(text[i])) ++i;
    if (i < text.size()) ++i;  // the second separator
    parts[2] = std::string(text.substr(i < text.size() ? i : text.size(), 4));
    size_t year = f.long_year ? 4 : 2;
    if (f.has_day) {
      normal = fit_part(parts[0], 2) + "/" + fit_part(parts[1], 2) + "/" + fit_part(parts[2], year);
    } else {
      normal = fit_part(parts[0], 2) + "/" + fit_part(parts[1], year);
    }
  }
  std::string digits;
  for (char c : normal)
    if (is_digit(c)) digits += c;
  return digits;
}

// Digits first..last (from 1) of the digit string as a number, 0 if none.
int digit_number(const std::string& digits, size_t first, size_t last) {
  int n = 0;
  bool any = false;
  for (size_t p = first; p <= last && p <= digits.size(); ++p) {
    n = n * 10 + (digits[p - 1] - '0');
    any = true;
  }
  return any ? n : 0;
}

}  // namespace

std::string Date_Format_Name(uint8_t format) { return format_of(format).name; }

int DayOf(std::string_view text, uint8_t format) {
  const Format& f = format_of(format);
  if (!f.has_day) return 1;
  std::string d = digits_of(text, format);
  return f.day_first ? digit_number(d, 1, 2) : digit_number(d, 3, 4);
}

int MonthOf(std::string_view text, uint8_t format) {
  const Format& f = format_of(format);
  std::string d = digits_of(text, format);
  return f.day_first ? digit_number(d, 3, 4) : digit_number(d, 1, 2);
}

int YearOf(std::string_view text, uint8_t format) {
  const Format& f = format_of(format);
  std::string d = digits_of(text, format);
  size_t first = f.has_day ? 5 : 3;
  int y = digit_number(d, first, first + (f.long_year ? 3 : 1));
  if (y < 78) return y + 2000;
  if (y <= 999) return y + 1900;
  return y;
}

uint16_t TextToDate(std::string_view text, uint8_t format) {
  int32_t d = DayOf(text, format), m = MonthOf(text, format), y = YearOf(text, format);
  if (y == 1900 && (m == 1 || m == 2)) return static_cast<uint16_t>(m == 1 ? d - 1 : d + 30);
  int32_t q = (m == 1 || m == 2) ? 1 : 0;
  int32_t mm = m + 12 * q - 3;
  int32_t yy = y - q - 1900;
  return static_cast<uint16_t>((yy * 1461) / 4 + (153 * mm + 2) / 5 + d + 58);
}

std::string DateToText(uint16_t day_number, uint8_t format) {
  const Format& f = format_of(format);
  if (day_number == 0) return f.empty;
  int32_t n = day_number;
  int year, month, day;
  if (n <= 58) {
    year = 1900;
    if (n > 30) {
      month = 2;
      day = n - 30;
    } else {
      month = 1;
      day = n + 1;
    }
  } else {
    int32_t q = 4 * n - 233;
    year = q / 1461 + 1900;
    int32_t e = ((q % 1461) / 4) * 5 + 2;
    int32_t mm = e / 153;
    day = (e % 153) / 5 + 1;
    if (mm > 9) {
      month = mm - 9;
      ++year;
    } else {
      month = mm + 3;
    }
  }
  std::string year_text;
  if (!f.long_year) {
    int y = year;
    if (y >= 2000)
      y -= 2000;
    else if (y >= 1901 && y <= 1999)
      y -= 1900;
    else if (y > 99)
      y %= 100;
    year_text = two(y);
  } else {
    int y = year;
    if (y < 1900) y += y < 78 ? 2000 : 1900;
    year_text = std::to_string(y);
  }
  if (!f.has_day) return two(month) + "/" + year_text;
  if (f.day_first) return two(day) + "/" + two(month) + "/" + year_text;
  return two(month) + "/" + two(day) + "/" + year_text;
}

bool DateValid(std::string_view text, uint8_t format) {
  int d = DayOf(text, format), m = MonthOf(text, format), y = YearOf(text, format);
  if (d == 0 || d > 31 || m == 0 || m > 12 || (y >= 100 && y <= 1899) || y > 2078) return false;
  if (m == 2) return d <= 28 || (d == 29 && y % 4 == 0 && y != 0 && y != 1900);
  if (m == 4 || m == 6 || m == 9 || m == 11) return d <= 30;
  return true;
}

}  // namespace formkit
