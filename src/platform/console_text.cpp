// The console's text rules, shared by every console: which bytes are shown as
// they are, the character set they are read in, and the name of the running
// procedure for the break message.
#include <langinfo.h>
#include <locale.h>
#include <stdlib.h>

#include "platform/console.h"

namespace platform {

namespace {

const char* current_procedure = "MAIN";

unsigned char Byte(std::string_view text, size_t at) { return static_cast<unsigned char>(text[at]); }

// The length of the well-formed UTF-8 sequence at `at`, or 0: no overlong
// form, no surrogate, nothing above U+10FFFF, no missing continuation byte.
size_t Utf8Length(std::string_view text, size_t at) {
  const unsigned char lead = Byte(text, at);
  size_t length = 0;
  unsigned char second_low = 0x80;
  unsigned char second_high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) second_low = 0xA0;
    if (lead == 0xED) second_high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) second_low = 0x90;
    if (lead == 0xF4) second_high = 0x8F;
  } else {
    return 0;
  }
  if (text.size() - at < length) return 0;
  for (size_t i = 1; i < length; ++i) {
    const unsigned char low = i == 1 ? second_low : 0x80;
    const unsigned char high = i == 1 ? second_high : 0xBF;
    if (Byte(text, at + i) < low || Byte(text, at + i) > high) return 0;
  }
  return length;
}

// "UTF-8", "utf8", "UTF8" and the like.
bool NamesUtf8(std::string_view codeset) {
  std::string letters;
  for (char c : codeset) {
    if (c == '-' || c == '_') continue;
    letters += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  }
  return letters == "utf8";
}

const char* LocaleVariable(const char* name) {
  const char* value = getenv(name);
  return value != nullptr && *value != '\0' ? value : nullptr;
}

}  // namespace

std::string Printable(std::string_view text) {
  std::string shown(text);
  for (char& c : shown) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) c = '?';
  }
  return shown;
}

std::string ShownText(std::string_view text, Charset charset) {
  // Printable ASCII, as nearly every line is, is shown as it is, in one copy.
  size_t at = 0;
  while (at < text.size() && Byte(text, at) >= 0x20 && Byte(text, at) < 0x7F) ++at;
  std::string shown(text.substr(0, at));
  if (at == text.size()) return shown;
  shown.reserve(text.size());
  while (at < text.size()) {
    const unsigned char byte = Byte(text, at);
    size_t length = 1;
    bool control = byte < 0x20 || byte == 0x7F;
    if (byte >= 0x80) {
      if (charset == Charset::kSingleByte) {
        control = byte < 0xA0;
      } else {
        length = Utf8Length(text, at);
        control = length == 0 || (byte == 0xC2 && Byte(text, at + 1) < 0xA0);
        if (length == 0) length = 1;
      }
    }
    if (control) {
      shown += '?';
    } else {
      shown.append(text, at, length);
    }
    at += length;
  }
  return shown;
}

Charset LocaleCharset() {
  if (locale_t locale = newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(0))) {
    const bool utf8 = NamesUtf8(nl_langinfo_l(CODESET, locale));
    freelocale(locale);
    return utf8 ? Charset::kUtf8 : Charset::kSingleByte;
  }
  const char* name = LocaleVariable("LC_ALL");
  if (name == nullptr) name = LocaleVariable("LC_CTYPE");
  if (name == nullptr) name = LocaleVariable("LANG");
  if (name == nullptr) return Charset::kSingleByte;
  // language_TERRITORY.CODESET@modifier
  std::string_view codeset(name);
  const size_t dot = codeset.find('.');
  if (dot == std::string_view::npos) return Charset::kSingleByte;
  codeset = codeset.substr(dot + 1);
  codeset = codeset.substr(0, codeset.find('@'));
  return NamesUtf8(codeset) ? Charset::kUtf8 : Charset::kSingleByte;
}

RunningProcedure::RunningProcedure(const char* name) : previous_(current_procedure) { current_procedure = name; }

RunningProcedure::~RunningProcedure() { current_procedure = previous_; }

const char* RunningProcedure::Current() { return current_procedure; }

}  // namespace platform
