// Inside the form toolkit: what its sources tell each other about a field's
// picture, its edit text and its bound variable. Programs use formkit.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "formkit/formkit.h"

namespace formkit {

// A table slot or text position the caller has already checked to be in
// range, as an index.
inline size_t slot(int checked) { return static_cast<size_t>(checked); }

// A picture's placeholders: # digits and signs, @ letters, * anything, !
// anything with letters in upper case; every other character is a literal.
inline bool is_placeholder(char c) { return c == '#' || c == '@' || c == '*' || c == '!'; }

// A field of the current table (nullptr when out of range).
FieldRec* Field_At(int field);
// Draws a field's text in the table's active or inactive colours.
void Draw_Field(const FieldRec& f, bool active);

// The text a field shows: picture literals, typed characters, FillChar.
std::string Display_Text(const FieldRec& f, uint8_t fill);
// Puts the cursor after the last character (also after every reload).
void Cursor_To_End(FieldRec& f);

// ---------------------------------------------------------------------------
// Values: the bound variable as edit text and back, and validation.

// Validation results.
constexpr uint8_t kValid = 0, kInvalid = 1, kInvalidReloaded = 2;

std::string Format_Value(const FieldRec& f);
void Load_Value(FieldRec& f);  // Value := Format_Value, cut to 80
void Store_Value(FieldRec& f, uint8_t fill);
uint8_t Validate_Field(FieldRec& f, TableRec& table);
// The toolkit's beep (750 Hz for 150 ms) when the table has BeepOn.
void Beep(const TableRec& table);
// Centres text on the table's message row and returns the key that ended it.
uint8_t Prompt(TableRec& table, std::string_view text);
// Number conversions of the edit: decimal 32-bit, and reals with a point
// and an exponent. False when the text does not convert completely.
bool Text_To_Long(std::string_view text, int32_t& value);
bool Text_To_Real(std::string_view text, double& value);
std::string Real_To_Text(double value, uint8_t decimals);

}  // namespace formkit
