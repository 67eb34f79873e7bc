// The token readers of ZV source text: blanks and comments, keywords,
// identifiers, integers, quoted strings, text blocks between "{@" and a line
// starting with "@}", and the extent of a KVX expression. The store readers
// append strings and text blocks to the record being written.
//
// Every reader works on a ZvText cursor: the 8-bit text, its length, the
// position and the line counter (from 1). A reader that fails leaves the
// position where its blanks ended, unless it says otherwise.
#pragma once

#include <cstdint>
#include <string>

#include "app/store/record_list.h"

namespace kvx {

struct ZvText {
  const char* text = nullptr;
  int32_t length = 0;
  int32_t pos = 0;
  int32_t line = 1;

  bool AtEnd() const { return pos >= length; }
  char At(int32_t i) const { return i >= 0 && i < length ? text[i] : '\0'; }
  char Peek(int32_t ahead = 0) const { return At(pos + ahead); }
};

// Skips blanks, line breaks, "%" and "//" comments, "/* */" comments and
// "..." continuations. True when a line break other than one after a
// continuation was crossed, or the end of the text was reached.
bool SkipZvBlanks(ZvText& t);

// The exact lower-case keyword not followed by a digit or an ASCII letter;
// the position moves past it. No blanks are skipped.
bool MatchZvKeyword(ZvText& t, const char* keyword);

// An identifier on the current line (blanks skipped, one "," before it when
// allowed). On a line break the position stays before the blanks.
bool ParseIdentifier(ZvText& t, bool comma_allowed, int32_t* out_start, int32_t* out_length);

// An optional "-" directly followed by decimal digits; false also for a
// value outside the 32-bit range.
bool ParseInteger(ZvText& t, bool comma_allowed, int32_t* out_value);

// An identifier equal to the name of a define record (kind 46) of the
// instance whose header is at header_offset; its value.
bool ParseDefinedName(ZvMemoryBlock* block, int32_t header_offset, ZvText& t, bool comma_allowed,
                      int32_t* out_value);

// A string between double quotes on one line: 0, 10020 or 10022.
[[nodiscard]] int ParseQuotedString(ZvText& t, int32_t* out_start, int32_t* out_length);

// A text block: 0, 10018 or 10019; the content's start, length and first line.
[[nodiscard]] int ParseTextBlock(ZvText& t, int32_t* out_start, int32_t* out_length,
                                 int32_t* out_first_line);

// The extent of a KVX expression from the position: to a ";" or line break
// at bracket depth 0, or, parenthesised, through the ")" that closes the
// leading "(". 0 or 10013.
[[nodiscard]] int ScanExpressionExtent(ZvText& t, bool parenthesised, int32_t* out_start,
                                       int32_t* out_length);

// Reads a quoted string and puts it into the record: 0, the errors of
// ParseQuotedString, or 10006 when the record area cannot hold it.
[[nodiscard]] int StoreStringRecord(RecordWriter& record, ZvText& t, int32_t* out_start = nullptr,
                                    int32_t* out_length = nullptr);

// Reads a text block and puts its content, leading blanks and line breaks
// removed, into the record; with reflow (help and version texts) trailing
// blanks go too and the text is reflowed for the line-ending mode.
[[nodiscard]] int StoreTextBlockRecord(RecordWriter& record, ZvText& t, bool reflow,
                                       int32_t line_ending);

// The reflow of help and version texts: single line breaks become spaces,
// blank lines paragraph breaks, "<pre>" sections stay as written.
std::string ReflowTextBlock(const char* text, int32_t length, int32_t line_ending);

}  // namespace kvx
