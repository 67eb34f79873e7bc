// The title, version and help texts of an instance: the run-time values of
// the standard variables _title, _version and _help when they hold a text,
// else the texts declared in the instance's records.
#pragma once

#include <cstdint>
#include <string>

#include "app/store/record_list.h"

namespace kvx {

// Standard variables of every instance.
inline constexpr int32_t kVarFigureState = 100;   // _pl
inline constexpr int32_t kVarSubplotParams = 101; // _ppl
inline constexpr int32_t kVarSync = 102;          // _ssync
inline constexpr int32_t kVar3D = 103;            // _3d
inline constexpr int32_t kVarTitle = 104;         // _title
inline constexpr int32_t kVarVersion = 105;       // _version
inline constexpr int32_t kVarHelp = 106;          // _help

// The first record of the kind counted in the current language, with its
// text (word 3 on, its length word 2); 10041 at the end of the instance's
// records or at a menu or figure record met first, 10042 without header.
[[nodiscard]] int FindTextRecord(ZvMemoryBlock* block, int32_t instance, int32_t kind,
                                 RecordText* out);

// Pushes the text 't' (title), 'v' (version) or 'h' (help; other letters:
// 12): the variable's char value, else (unless runtime_only, which answers
// 10041) the record text as UTF-8.
[[nodiscard]] int PushInstanceText(ZvMemoryBlock* block, int32_t instance, char which,
                                   bool runtime_only);

// The text in the host's encoding, formatted for mode 'r' (RTF), 'h'
// (HTML), 'n' (raw) or any other letter (plain); copied into *out. An empty
// text gives 10041. Formatting failures give the raw text.
[[nodiscard]] int GetStandardText(ZvMemoryBlock* block, int32_t instance, char mode,
                                  double font_size, char which, std::string* out);
[[nodiscard]] int GetInstanceTitle(ZvMemoryBlock* block, int32_t instance, std::string* out);
[[nodiscard]] int GetVersionText(ZvMemoryBlock* block, int32_t instance, char mode,
                                 double font_size, std::string* out);
[[nodiscard]] int GetHelpText(ZvMemoryBlock* block, int32_t instance, char mode,
                              double font_size, std::string* out);

// Stores the UTF-8 text (null: the empty matrix) into the variable at the
// current level, so readers see it at once.
[[nodiscard]] int SetStandardText(ZvMemoryBlock* block, int32_t instance, char which,
                                  const char* text, int32_t length);
[[nodiscard]] int SetInstanceTitle(ZvMemoryBlock* block, int32_t instance, const char* text,
                                   int32_t length);
[[nodiscard]] int SetVersionText(ZvMemoryBlock* block, int32_t instance, const char* text,
                                 int32_t length);
[[nodiscard]] int SetHelpText(ZvMemoryBlock* block, int32_t instance, const char* text,
                              int32_t length);

}  // namespace kvx
