/*
 * Reads and writes the host's options in a per-user INI file, giving each missing or unreadable
 * value a fallback. Integers and texts pass through two small readers, on which the startup and
 * number-format readers build their range checks. Writing goes through one function that leaves
 * unchanged values alone. The settings object is opened with its group already entered, so keys
 * are given without a prefix.
 */
#include "host/platform/host_settings.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFileInfo>

namespace kvx {

QString SettingsApplicationName() {
  QString path = QCoreApplication::applicationFilePath();
  if (path.isEmpty()) path = QStringLiteral("morvalen");
  return QFileInfo(path).completeBaseName();
}

namespace {

// Swallows the settings object's own write request (posted after a change
// and handled by the event loop); its destructor writes what is pending.
class SettingsWriteDeferral : public QObject {
 public:
  using QObject::QObject;
  // Returning true stops the event before the settings object sees it; other events pass through.
  bool eventFilter(QObject* object, QEvent* event) override {
    return event->type() == QEvent::UpdateRequest || QObject::eventFilter(object, event);
  }
};

}  // namespace

// The filter is a child of the settings object, so it is freed with it, and finding that child
// makes a repeated call do nothing.
void DeferSettingsWrite(QSettings& settings) {
  if (settings.findChild<SettingsWriteDeferral*>(QString(), Qt::FindDirectChildrenOnly) != nullptr)
    return;
  settings.installEventFilter(new SettingsWriteDeferral(&settings));
}

void WriteSetting(QSettings& settings, const char* key, const QVariant& value) {
  // Values read back from an INI file are usually strings, so differing types are compared as
  // text: a stored "4" equals the integer 4 and is not written again.
  const QVariant stored = settings.value(key);
  if (stored.isValid() && (stored.metaType() == value.metaType()
                               ? stored == value
                               : stored.toString() == value.toString()))
    return;
  settings.setValue(key, value);
}

std::unique_ptr<QSettings> OpenHostSettings() {
  auto settings = std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope,
                                              kSettingsOrganisation, SettingsApplicationName());
  settings->beginGroup(kSettingsGroup);
  return settings;
}

int32_t ReadSettingInt(QSettings& settings, const char* key, int32_t fallback) {
  const QVariant value = settings.value(key);
  if (!value.isValid()) return fallback;
  bool ok = false;
  // The value is parsed in 64 bits and cut to the low 32, so an unsigned spelling works too:
  // 4294967285 becomes -11. Text that is no number gives the fallback.
  const qlonglong n = value.toLongLong(&ok);
  if (!ok) return fallback;
  return static_cast<int32_t>(static_cast<uint32_t>(static_cast<unsigned long long>(n)));
}

QString ReadSettingText(QSettings& settings, const char* key, const QString& fallback) {
  const QVariant value = settings.value(key);
  return value.isValid() ? value.toString() : fallback;
}

StartupSettings ReadStartupSettings(QSettings& settings) {
  StartupSettings s;
  s.mem_min = ReadSettingInt(settings, "MemMin", kMemMinDefault);
  if (s.mem_min < kMemMinDefault) s.mem_min = kMemMinDefault;
  else if (s.mem_min > kMemLimit) s.mem_min = kMemLimit;
  s.mem_max = ReadSettingInt(settings, "MemMax", kMemMaxDefault);
  // The maximum is checked against the minimum already brought into range, so the pair comes out
  // ordered.
  if (s.mem_max < s.mem_min) s.mem_max = s.mem_min;
  else if (s.mem_max > kMemLimit) s.mem_max = kMemLimit;
  s.code_optimization = ReadSettingInt(settings, "CodeOptimization", 1);
  s.ignore_private = ReadSettingInt(settings, "IgnorePrivate", 0);
  s.limit_mouse_rate = ReadSettingInt(settings, "LimitMouseRate", 1);
  s.discard_assert = ReadSettingInt(settings, "DiscardAssert", 0);
  s.interactive_hilight = ReadSettingInt(settings, "InteractiveHilight", 1);
  s.thick_lines = ReadSettingInt(settings, "ThickLines", 0);
  s.bk_color = static_cast<uint32_t>(ReadSettingInt(settings, "BkColor", 0xE5E5E5));
  s.possible_error_warnings =
      static_cast<uint8_t>(ReadSettingInt(settings, "ZVPossibleErrorWarnings", 0) & 0xff);
  s.ask_before_closing = static_cast<uint8_t>(ReadSettingInt(settings, "AskBeforeClosing", 0) & 0xff);
  return s;
}

NumberFormatSettings ReadNumberFormat(QSettings& settings) {
  NumberFormatSettings f;
  const QString type = ReadSettingText(settings, "FormatType", QStringLiteral("g"));
  const QString imag = ReadSettingText(settings, "FormatImagSymbol", QStringLiteral("j"));
  // Only the first character counts, and an empty text becomes a null character, which fails the
  // tests below and yields the default.
  const char16_t i = imag.isEmpty() ? u'\0' : imag.at(0).unicode();
  f.imaginary = (i == u'i' || i == u'j') ? static_cast<char>(i) : 'j';
  const char16_t t = type.isEmpty() ? u'\0' : type.at(0).unicode();
  f.letter = ((t >= u'a' && t <= u'z') || (t >= u'A' && t <= u'Z')) ? static_cast<char>(t) : 'g';
  f.loose = static_cast<uint8_t>(ReadSettingInt(settings, "FormatLoose", 0) & 0xff);
  f.digits = ReadSettingInt(settings, "FormatNDigits", 4);
  return f;
}

void WriteNumberFormat(QSettings& settings, const NumberFormatSettings& format) {
  WriteSetting(settings, "FormatType", QString(QChar(format.letter)));
  WriteSetting(settings, "FormatNDigits", format.digits);
  WriteSetting(settings, "FormatImagSymbol", QString(QChar(format.imaginary)));
  WriteSetting(settings, "FormatLoose", static_cast<int>(format.loose));
}

}  // namespace kvx
