// A small streaming XML parser. It pulls 16-bit text through a read callback
// into the caller's buffer and reports the document, its elements and its
// character data through callbacks; it builds no tree, checks no nesting,
// allocates nothing and knows nothing of the engine. Names and texts given to
// callbacks point into the buffer and are valid during the call only.
#pragma once

#include <cstdint>

namespace kvx {

// Codes of the parser and of its read callbacks; SaxErrorText names them.
enum SaxCode : int {
  kSaxOk = 0,
  kSaxInterrupted = 1,
  kSaxStartDocumentStop = 2,
  kSaxEndDocumentStop = 3,
  kSaxStartElementStop = 4,
  kSaxEndElementStop = 5,
  kSaxCharactersStop = 6,
  kSaxNoReadCallback = 7,
  kSaxNoBuffer = 8,
  kSaxNoMemory = 9,
  kSaxReadError = 10,
  kSaxTimeout = 11,
  kSaxIncompleteTag = 12,
  kSaxIncompleteCdata = 13,
  kSaxBadTag = 14,
  kSaxBadAttributeName = 15,
  kSaxAttributeWithoutValue = 16,
  kSaxIncompleteAttribute = 17,
  kSaxBadComment = 18,
  kSaxIncompleteEntity = 19,
  kSaxUnknownEntity = 20,
  kSaxBadLiteralEntity = 21,
  kSaxBadEntity = 22,
  kSaxEndOfFile = 23,
  kSaxNoData = 24,
  kSaxHttpError = 25,
  kSaxUnsupported = 26,
};

// read(buffer, max, count, budget, source): delivers at most max characters
// (and at most *budget when a budget is given, which it decreases); 0, 23 at
// the end of the input, or another code, which ends the parse.
using SaxReadCallback = int (*)(char16_t* buffer, int32_t max, int32_t* count, int32_t* budget,
                                void* source);
using SaxDocumentCallback = bool (*)(void* user);
// The attribute list: name, NUL, value (entities replaced), NUL, for each
// attribute, then one more NUL.
using SaxStartElementCallback = bool (*)(const char16_t* name, int32_t length,
                                         const char16_t* attributes, void* user);
using SaxEndElementCallback = bool (*)(const char16_t* name, int32_t length, void* user);
using SaxCharactersCallback = bool (*)(const char16_t* text, int32_t length, void* user);

// An extra named entity: the reference as written ("&name;") and its
// replacement as UTF-8, which must not be longer than the reference. A table
// ends with a null reference.
struct SaxEntity {
  const char* reference;
  const char* replacement;
};

struct SaxParser {
  SaxReadCallback read;
  void* source;
  char16_t* buffer;
  int32_t input_capacity;   // characters of the buffer that hold input: half of it
  int32_t count;            // end of the buffered input
  int32_t pending;          // decoded character data at the front, waiting for its end
  int32_t line;             // current line, from 1
  char16_t* second_half;    // buffer + input_capacity, for the caller
  int32_t attribute_room;   // room of the attribute list built after the input
  const SaxEntity* entities;
  const char* error_text;   // when set, the text of every code
  // Element names are reported with their namespace prefix ("m:mi") when
  // set; by default only the local part after the ":" is.
  bool keep_prefixes;
  SaxDocumentCallback start_document;
  SaxDocumentCallback end_document;
  SaxStartElementCallback start_element;
  SaxEndElementCallback end_element;
  SaxCharactersCallback characters;
  void* user_data;
  // Consumed input advances `front`; the rest moves down only when a read
  // needs room. Undecoded character data continues at `scan`.
  int32_t front;
  int32_t scan;
};

// The source of the memory read callbacks; length and position in units
// (bytes or 16-bit units).
struct SaxMemorySource {
  const void* text;
  int32_t length;
  int32_t position;
};

void SaxInit(SaxParser* p);
void SaxSetReadCallback(SaxParser* p, SaxReadCallback read);
void SaxSetReadSource(SaxParser* p, void* source);
void SaxSetEntityTable(SaxParser* p, const SaxEntity* table);
void SaxSetKeepPrefixes(SaxParser* p, bool keep);
SaxParser* SaxSetStartDocument(SaxParser* p, SaxDocumentCallback fn);
SaxParser* SaxSetEndDocument(SaxParser* p, SaxDocumentCallback fn);
void SaxSetStartElement(SaxParser* p, SaxStartElementCallback fn);
void SaxSetEndElement(SaxParser* p, SaxEndElementCallback fn);
void SaxSetCharacters(SaxParser* p, SaxCharactersCallback fn);
void SaxSetUserData(SaxParser* p, void* user);
// The work buffer of size characters: half for input, half for attributes.
void SaxSetBuffer(SaxParser* p, char16_t* buffer, int32_t size);
// Forgets buffered input so that the next parse starts afresh at line 1.
void SaxRestart(SaxParser* p);

// Parses until the input ends (0) or an error; a budget that reaches 0 ends
// the input.
[[nodiscard]] int SaxParse(SaxParser* p, int32_t* budget);

// The text of a code ("" for unknown codes); the current line through *line.
const char* SaxErrorText(const SaxParser* p, int code, int32_t* line);

// Line mode: the first line of the buffered input (without its terminator),
// reading until the buffer holds a CR or LF; at the end of the input what
// remains, or 23 when nothing does. 9 for a line longer than the input area.
[[nodiscard]] int SaxReadLine(SaxParser* p, const char16_t** text, int32_t* length,
                              int32_t* budget);
// Removes the first line and its terminator (CR, LF or CR LF).
void SaxDropLine(SaxParser* p);

// Read callbacks over a SaxMemorySource: UTF-8 (invalid bytes dropped), 16-bit
// units, or bytes as the characters U+0000 to U+00FF.
int ReadUtf8Memory(char16_t* buffer, int32_t max, int32_t* count, int32_t* budget, void* source);
int ReadUtf16Memory(char16_t* buffer, int32_t max, int32_t* count, int32_t* budget, void* source);
int ReadBytesMemory(char16_t* buffer, int32_t max, int32_t* count, int32_t* budget, void* source);

// One UTF-8 character of 1 to 3 bytes at *position (length -1: the text ends
// at a NUL). At the end: false and 0. On an invalid, overlong, surrogate or
// incomplete sequence: false and 0, the position advanced by one byte.
bool SaxDecodeUtf8Char(const char* text, int32_t length, int32_t* position, char16_t* out);
// True when the bytes from position to the end begin a valid multi-byte
// sequence that the end cuts short.
bool SaxUtf8Incomplete(const char* text, int32_t length, int32_t position);

// name (NUL-terminated) equals the literal, after its prefix up to the first
// ":" when ignore_prefix is set.
bool SaxNameEquals(const char16_t* name, const char* literal, bool ignore_prefix);
// name begins with the literal followed by ":".
bool SaxHasPrefix(const char16_t* name, const char* literal);
// Moves *p past the next NUL-terminated string.
void SaxSkipString(const char16_t** p);
int32_t SaxStringLength(const char16_t* text);

}  // namespace kvx
