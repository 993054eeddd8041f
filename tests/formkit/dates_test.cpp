// Date values: day numbers to text and back in all six formats, reading
// the parts of loosely typed dates, and validity.
#include <gtest/gtest.h>

#include "formkit/formkit.h"

namespace {

using namespace formkit;

struct DayCase {
  uint16_t day;
  uint8_t format;
  const char* text;
  uint16_t read_back;  // two-digit years below 78 read as 20xx
};

// Day 1 is 2 January 1900, 59 is 1 March 1900, 365 is 1 January 1901,
// 1520 is 1 March 1904, 36524 is 1 January 2000.
const DayCase kDays[] = {
    {1, 1, "01/02/00", 36525},     {1, 2, "01/02/1900", 1},         {1, 3, "01/00", 36524},
    {1, 4, "01/1900", 0},          {1, 5, "02/01/00", 36525},       {1, 6, "02/01/1900", 1},
    {59, 1, "03/01/00", 36584},    {59, 2, "03/01/1900", 59},       {59, 3, "03/00", 36584},
    {59, 4, "03/1900", 59},        {59, 5, "01/03/00", 36584},      {59, 6, "01/03/1900", 59},
    {365, 1, "01/01/01", 36890},   {365, 2, "01/01/1901", 365},     {365, 3, "01/01", 36890},
    {365, 4, "01/1901", 365},      {365, 5, "01/01/01", 36890},     {365, 6, "01/01/1901", 365},
    {1520, 1, "03/01/04", 38045},  {1520, 2, "03/01/1904", 1520},   {1520, 3, "03/04", 38045},
    {1520, 4, "03/1904", 1520},    {1520, 5, "01/03/04", 38045},    {1520, 6, "01/03/1904", 1520},
    {36524, 1, "01/01/00", 36524}, {36524, 2, "01/01/2000", 36524}, {36524, 3, "01/00", 36524},
    {36524, 4, "01/2000", 36524},  {36524, 5, "01/01/00", 36524},   {36524, 6, "01/01/2000", 36524},
};

TEST(Dates, DayNumbersBothWaysInEveryFormat) {
  for (const DayCase& c : kDays) {
    EXPECT_EQ(DateToText(c.day, c.format), c.text) << c.day << " in format " << int(c.format);
    EXPECT_EQ(TextToDate(c.text, c.format), c.read_back)
        << c.text << " in format " << int(c.format);
  }
  EXPECT_EQ(TextToDate("010100", 1), 36524) << "digits without separators";
}

TEST(Dates, EmptyTextsAndNames) {
  const char* empty[] = {"  /  /  ", "  /  /    ", "  /  ", "  /    ", "  /  /  ", "  /  /    "};
  const char* names[] = {"MM/DD/YY", "MM/DD/YYYY", "MM/YY", "MM/YYYY", "DD/MM/YY", "DD/MM/YYYY"};
  for (uint8_t f = 1; f <= 6; ++f) {
    EXPECT_EQ(DateToText(0, f), empty[f - 1]);
    EXPECT_EQ(Date_Format_Name(f), names[f - 1]);
  }
}

TEST(Dates, LooseTextIsNormalised) {
  EXPECT_EQ(MonthOf("3/7/95", 1), 3);
  EXPECT_EQ(DayOf("3/7/95", 1), 7);
  EXPECT_EQ(YearOf("3/7/95", 1), 1995);
  EXPECT_EQ(DayOf("3/7/95", 5), 3);
  EXPECT_EQ(MonthOf("3/7/95", 5), 7);
  EXPECT_EQ(YearOf("12/2001", 4), 2001);
  EXPECT_EQ(DayOf("12/2001", 4), 1) << "month formats have no day";
  EXPECT_EQ(YearOf("1/1/77", 1), 2077);
  EXPECT_EQ(YearOf("1/1/78", 1), 1978);
}

struct ValidCase {
  const char* text;
  uint8_t format;
  bool valid;
};

TEST(Dates, Validity) {
  const ValidCase cases[] = {
      {"29/02/1900", 6, false}, {"29/02/2000", 6, true},  {"29/02/1996", 6, true},
      {"29/02/1997", 6, false}, {"28/02/1900", 6, true},  {"31/12/2078", 6, true},
      {"01/01/2079", 6, false}, {"31/04/1999", 6, false}, {"30/04/1999", 6, true},
      {"00/01/1999", 6, false}, {"13/01/1999", 2, false}, {"01/00/1999", 2, false},
      {"01/01/1899", 2, false}, {"13/99", 3, false},      {"12/99", 3, true},
      {"02/29/00", 1, true},  // a two-digit 00 is 2000
      {"32/01/1999", 6, false},
  };
  for (const ValidCase& c : cases) EXPECT_EQ(DateValid(c.text, c.format), c.valid) << c.text;
}

TEST(Dates, EveryValidDateFitsTheDayNumber) {
  uint16_t last = TextToDate("12/31/2078", 2);
  EXPECT_EQ(DateToText(last, 2), "12/31/2078");
  EXPECT_GT(last, 36524);
  EXPECT_EQ(TextToDate("01/01/1900", 2), 0);
  EXPECT_EQ(TextToDate("02/28/1900", 2), 58);
}

}  // namespace
