// The configuration program's run: start-up of the text and screen
// services, the painted screen, the form of 23 fields over the working
// record, loading TESKORN.CFG (before any screen), the edit, saving on the
// accept key and the credits.
//
// Fields 1 to 21 and 23 are byte fields bound straight to bytes of the
// record; field 22 edits CenterTextAnswer ("Y" or "N") and stands for the
// CenterText byte while the form is open. The fields form one ring.
#include <cstdio>
#include <string>

#include "formkit/formkit.h"
#include "linercfg/linercfg.h"
#include "platform/platform.h"
#include "textutil/textutil.h"

namespace linercfg {

Form form;

namespace {

using namespace linerconfig;  // the record's offsets, as the form table names them

struct FormField {
  uint8_t x, y;
  const char* picture;
  size_t offset;  // byte of the record (field 22: the answer instead)
  uint8_t min, max;
};

constexpr FormField kForm[kFormFields] = {
    {22, 5, "##", kMenuX, 1, 80},          {28, 5, "##", kMenuY, 1, 23},
    {22, 6, "##", kLinesX, 1, 80},         {28, 6, "##", kLinesY, 1, 23},
    {22, 7, "##", kTopTenX, 1, 80},        {28, 7, "##", kTopTenY, 1, 23},
    {22, 8, "##", kColorBarX, 1, 80},      {28, 8, "##", kColorBarY, 1, 23},
    {67, 5, "##", kTextNormalFg, 0, 15},   {74, 5, "##", kTextNormalBg, 0, 15},
    {67, 6, "##", kTextDisabledFg, 0, 15}, {74, 6, "##", kTextDisabledBg, 0, 15},
    {67, 8, "##", kMenuNormalFg, 0, 15},   {74, 8, "##", kMenuNormalBg, 0, 15},
    {67, 9, "##", kMenuDisabledFg, 0, 15}, {74, 9, "##", kMenuDisabledBg, 0, 15},
    {67, 11, "##", kEditFg, 0, 15},        {74, 11, "##", kEditBg, 0, 15},
    {30, 18, "##", kMaxLines, 1, 21},      {47, 18, "##", kLineLength, 10, 60},
    {66, 18, "##", kDefaultColor, 0, 15},  {30, 19, "!", kCenterText, 0, 0},
    {41, 20, "###", kEditChar, 32, 254},
};

// The answer is not right-justified; neither blanks a zero.
constexpr uint16_t kAnswerOptions =
    formkit::kOptEmptyAllowed | formkit::kOptClearOnFirstKey | formkit::kOptAutoAdvance;
constexpr uint16_t kByteOptions = kAnswerOptions | formkit::kOptRightJustify;

constexpr uint8_t kBlack = 0, kLightGrey = 7, kCyan = 3, kYellow = 14, kWhite = 15;
constexpr unsigned kCreditsPauseMs = 1000;

void text_colour(uint8_t colour) {
  platform::TextAttr(static_cast<uint8_t>((platform::TextAttr() & 0x70) | (colour & 0x8F)));
}

void text_background(uint8_t colour) {
  platform::TextAttr(static_cast<uint8_t>((platform::TextAttr() & 0x8F) | ((colour & 0x07) << 4)));
}

void credits() {
  text_colour(kLightGrey);
  platform::ConsoleWrite("Thanx for using this [");
  text_colour(kWhite);
  platform::ConsoleWrite("Dravnik");
  text_colour(kLightGrey);
  platform::ConsoleWrite("] production.\r\n");
  platform::ConsoleWrite("Code by [");
  text_colour(kWhite);
  platform::ConsoleWrite("Tolvek");
  text_colour(kLightGrey);
  platform::ConsoleWrite("].\r\n");
}

// The form's key hook: remembers the key, so that the end of the edit tells
// whether the accept key or Esc ended it.
void note_key(uint8_t& key, uint8_t&, uint8_t&) { form.last_key = key; }

const char* dos_error_text(int error) {
  switch (error) {
    case platform::kFileNotFound: return "file not found";
    case platform::kPathNotFound: return "path not found";
    case platform::kTooManyOpenFiles: return "too many open files";
    case platform::kAccessDenied: return "access denied";
    case platform::kDiskReadError: return "disk read error";
    default: return "cannot be read";
  }
}

// Ends the program, before any screen, with the run-time error report of
// error, after a line on standard error naming the file and the fault.
[[noreturn]] void load_failure(int error, const std::string& fault, uint32_t site) {
  std::fprintf(stderr, "linercfg: %s: %s\n", form.file_name.c_str(), fault.c_str());
  platform::RunError(error, site);
}

}  // namespace

void ResetForm() { form = Form{}; }

std::string ConfigFileName() {
  if (form.directory.empty()) return kFileName;
  return textutil::AddBackslash(form.directory) + kFileName;
}

void BuildForm() {
  formkit::Create_Fields(kFormFields);
  for (int n = 1; n <= kFormFields; ++n) {
    const FormField& f = kForm[n - 1];
    int before = n == 1 ? kFormFields : n - 1;
    int after = n == kFormFields ? 1 : n + 1;
    formkit::Add_Field(n, before, after, before, after, f.x, f.y);
  }
  for (int n = 1; n <= kFormFields; ++n) {
    const FormField& f = kForm[n - 1];
    if (n == kCenterTextField)
      formkit::Bind_String(n, form.CenterTextAnswer, f.picture);
    else
      formkit::Bind_Byte(n, form.record[f.offset], f.picture, f.min, f.max);
  }
  for (int n = 1; n <= kFormFields; ++n) {
    if (n == kCenterTextField)
      formkit::Set_Field_Options(n, kAnswerOptions, formkit::Chars("NYny"), formkit::NoChars());
    else
      formkit::Set_Field_Options(n, kByteOptions, formkit::NoChars(), formkit::NoChars());
  }
}

void LoadConfig() {
  form.record.fill(0);
  form.file_name = ConfigFileName();
  form.CenterTextAnswer = "N";
  // Only a file that is not there starts a fresh form; one that is there
  // but cannot be read must never be overwritten with a form of zeros.
  platform::FileKind kind;
  int error = platform::DosFileKind(form.file_name, kind);
  if (error == platform::kFileNotFound) return;
  if (error != platform::kOk) load_failure(error, dos_error_text(error), PLATFORM_SITE);
  // Looked at before opening: a FIFO would block the open for ever.
  if (kind != platform::FileKind::kRegular)
    load_failure(platform::kAccessDenied, "not a regular file", PLATFORM_SITE);
  // A save never writes through a link; told now, not after the edits.
  if (platform::DosIsLink(form.file_name))
    load_failure(platform::kAccessDenied, "a link: linercfg saves only a plain file",
                 PLATFORM_SITE);
  platform::DosFile file;
  error = platform::DosOpen(file, form.file_name, platform::OpenMode::kRead);
  if (error != platform::kOk) load_failure(error, dos_error_text(error), PLATFORM_SITE);
  size_t got = 0;
  error = platform::DosRead(file, form.record.data(), kConfigSize, &got);
  platform::DosClose(file);
  if (error != platform::kOk) load_failure(error, dos_error_text(error), PLATFORM_SITE);
  if (got < kConfigSize)
    load_failure(platform::kDiskReadError,
                 "shorter than a configuration record (" + std::to_string(got) + " of " +
                     std::to_string(kConfigSize) + " bytes)",
                 PLATFORM_SITE);
  form.CenterTextAnswer = form.record[kCenterText] != 0 ? "Y" : "N";
}

void SaveConfig() {
  form.record[kCenterText] = form.CenterTextAnswer == "Y" ? 1 : 0;
  // Written whole to a temporary file and renamed over the old one, so the
  // liner never finds a half-written record.
  int error = platform::ReplaceFile(form.file_name, form.record);
  if (error != platform::kOk) platform::RunError(error, PLATFORM_SITE);
}

void RunConfig() {
  textutil::TextUtilsInit();
  formkit::ResetToolkit();
  formkit::VideoSetup();
  formkit::MouseSetup();
  formkit::ScreenSetup();

  formkit::HideCursor();
  platform::ClrScr();
  PaintConfigScreen();

  BuildForm();

  formkit::Set_Colors(kWhite, kBlack, kCyan, kBlack, kYellow, kBlack);
  formkit::Show_Fields();
  formkit::Allow_Escape(true);
  form.last_key = 0;
  formkit::Current_Table().KeyHook = note_key;
  uint8_t accept_key = formkit::Current_Table().AcceptKey;
  formkit::Edit_Fields(1);
  formkit::Dispose_fields();

  // The accept key (F10) saves; Esc leaves the file as it was, untouched.
  if (form.last_key == accept_key) SaveConfig();

  formkit::NormalCursor();
  text_background(kBlack);
  platform::ClrScr();
  credits();
  platform::Delay(kCreditsPauseMs);
  platform::ConsoleWrite("\r\n\r\n");
}

}  // namespace linercfg
