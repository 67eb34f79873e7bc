// The host's settings: an INI file in the user's configuration folder
// (organisation "Brantel", application the executable's base name), every
// value in group "1.0". Values are read with their defaults and clamps;
// writes are not checked.
#pragma once

#include <QSettings>
#include <QString>

#include <cstdint>
#include <memory>

namespace kvx {

inline constexpr char kSettingsOrganisation[] = "Brantel";
inline constexpr char kSettingsGroup[] = "1.0";
inline constexpr int32_t kMemMinDefault = 0x800000;
inline constexpr int32_t kMemMaxDefault = 0x8000000;
inline constexpr int32_t kMemLimit = 0x7ff00000;

// From now on the settings reach the disk only when the settings object is
// destroyed (or synced): the values the shut-down writes in its steps are
// stored in one write instead of one per step. Values stay visible to
// every settings object of the process meanwhile.
void DeferSettingsWrite(QSettings& settings);
// Stores a value unless the settings already hold the same one (compared as
// text when the stored type differs, as values read from the file are
// texts): a shut-down that changes nothing leaves the file untouched and
// costs no write to the disk.
void WriteSetting(QSettings& settings, const char* key, const QVariant& value);

// The settings read at start-up, after defaults and clamps.
struct StartupSettings {
  int32_t mem_min = kMemMinDefault;
  int32_t mem_max = kMemMaxDefault;
  int32_t code_optimization = 1;
  int32_t ignore_private = 0;
  int32_t limit_mouse_rate = 1;
  int32_t discard_assert = 0;
  int32_t interactive_hilight = 1;
  int32_t thick_lines = 0;
  uint32_t bk_color = 0xE5E5E5;
  uint8_t possible_error_warnings = 0;
  uint8_t ask_before_closing = 0;
};

// The number format kept between runs.
struct NumberFormatSettings {
  char letter = 'g';
  char imaginary = 'j';
  uint8_t loose = 0;
  int32_t digits = 4;
};

// The settings object of this executable, opened on group "1.0".
std::unique_ptr<QSettings> OpenHostSettings();
// The application name of the settings: the executable's base name.
QString SettingsApplicationName();

// A 32-bit integer value (wider stored numbers keep their low 32 bits, as a
// double word does), or the default when it is missing or no number.
int32_t ReadSettingInt(QSettings& settings, const char* key, int32_t fallback);
QString ReadSettingText(QSettings& settings, const char* key, const QString& fallback);

StartupSettings ReadStartupSettings(QSettings& settings);
// The format letter is the first character when it is a letter a-z or A-Z,
// else 'g'; the imaginary letter the first character when it is 'i' or 'j',
// else 'j'.
NumberFormatSettings ReadNumberFormat(QSettings& settings);
void WriteNumberFormat(QSettings& settings, const NumberFormatSettings& format);

}  // namespace kvx
