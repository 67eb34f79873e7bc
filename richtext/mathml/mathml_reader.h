// The MathML reader: typesets a short MathML formula in two passes over the
// same text. MathMLLayout parses it with the streaming XML parser into a
// tree of MathBox records (one per element, in document order) and lays
// every box out as its end tag arrives; the caller places the root box;
// MathMLDraw parses the text again and draws every box through the device
// callbacks. All memory comes from the caller's allocate and free callbacks.
// Geometry is in device units with the y axis pointing up.
#pragma once

#include <cstdint>

#include "engine/dataformat/sax_parser.h"
#include "graphics/render/typeset_callbacks.h"

namespace kvx {

// text is UTF-8 (length in bytes) or 16-bit units (length in units), as the
// reader's utf8 flag says; the 16-bit form is passed as its bytes.
using MathMeasureTextFn = void (*)(const char* text, int32_t length, int32_t level, uint8_t italic,
                                   uint8_t bold, MathMetrics* m, void* device_arg);
using MathDrawTextFn = void (*)(const char* text, int32_t length, int32_t level, uint8_t italic,
                                uint8_t bold, const unsigned char* rgb, double x, double y,
                                void* device_arg);
// width: the box's level, or 1000 for a hairline of one device unit.
using MathDrawLineFn = void (*)(const double* xs, const double* ys, int32_t count, int32_t width,
                                const unsigned char* rgb, void* device_arg);
using MathAllocFn = void* (*)(int64_t size, void* memory_arg);
using MathFreeFn = void (*)(void* block, void* memory_arg);

enum MathElementKind : int32_t {
  kMathUnknown = -1,
  kMathMath = 0,
  kMathError = 1,
  kMathFenced = 2,
  kMathFrac = 3,
  kMathMi = 4,
  kMathMn = 5,
  kMathMo = 6,
  kMathOver = 7,
  kMathPhantom = 9,
  kMathRoot = 10,
  kMathRow = 11,
  kMathMs = 12,
  kMathSqrt = 13,
  kMathSub = 14,
  kMathSubSup = 15,
  kMathSup = 16,
  kMathTable = 17,
  kMathTd = 18,
  kMathText = 19,
  kMathTr = 20,
  kMathUnder = 21,
  kMathUnderOver = 22,
};

enum MathOperatorClass : int32_t {
  kMathOpOther = 0,
  kMathOpSeparator = 1,
  kMathOpRelation = 2,
  kMathOpPrefix = 3,
  kMathOpBinary = 4,
  kMathOpInvisibleComma = 5,
  kMathOpInvisibleTimes = 6,
  kMathOpDot = 9,
  kMathOpApplyFunction = 10,
};

struct MathBox {
  int32_t kind;
  int32_t operatorClass;
  int32_t level;
  uint8_t hStretch;
  uint8_t vStretch;
  double lspace;
  double rspace;
  uint8_t phantom;
  int32_t mathvariant;  // 0 not given, 1 normal, 2 bold, 3 italic, 4 bold-italic
  uint8_t hasColour;
  uint8_t rgb[3];
  char16_t open;
  char16_t close;
  int32_t stretchy;  // 0 not given, 1 "false", 2 "true"
  MathMetrics g;     // origin, descent, ascent, width
  int32_t firstChild;
  int32_t nextSibling;
  int32_t childCount;
  int32_t siblingIndex;
};

struct MathMLReader;

struct MathLayoutState {
  MathMLReader* reader;
  int32_t* stack;
  int32_t stackCapacity;
  int32_t depth;
  MathBox* boxes;
  int32_t boxCapacity;
  int32_t boxCount;  // in the drawing pass: the next box to visit
};

struct MathMLReader {
  SaxParser parser;
  char16_t* buffer;
  int32_t bufferCapacity;
  uint8_t utf8;
  SaxMemorySource source;  // the input text and the read position
  MathMeasureTextFn measure;
  MathDrawTextFn drawText;
  MathDrawLineFn drawLine;
  void* deviceArg;
  MathAllocFn allocate;
  MathFreeFn free;
  void* memoryArg;
  double emNormal;
  double emScript;
  uint8_t showBoxes;
  uint8_t showOrigins;
  MathLayoutState* state;
};

constexpr int32_t kMathBufferUnits = 2048;
constexpr int32_t kMathArrayStep = 16;
// Open elements beyond this depth are refused (code 4): no formula needs
// them, and growing the stack by 16 at a time would cost quadratic time.
constexpr int32_t kMathMaxDepth = 512;

void MathMLInit(MathMLReader* reader, uint8_t utf8);
void MathMLSetDeviceCallbacks(MathMLReader* reader, MathMeasureTextFn measure,
                              MathDrawTextFn draw_text, MathDrawLineFn draw_line, void* device_arg);
void MathMLSetAllocator(MathMLReader* reader, MathAllocFn allocate, MathFreeFn free,
                        void* memory_arg);
// 0, 9 (no memory for the state) or a parser code; on 0 *root_geometry is
// box 0's geometry, or null when the text holds no element.
[[nodiscard]] int MathMLLayout(MathMLReader* reader, const void* text, int32_t length,
                               MathMetrics** root_geometry);
// Draws the laid-out text (the same text and length), then frees the
// reader's memory: 0 or the parser's code.
[[nodiscard]] int MathMLDraw(MathMLReader* reader, const void* text, int32_t length);
void MathMLFree(MathMLReader* reader);

// ---- Shared by both passes ------------------------------------------------------------

int32_t MathElementCode(const char16_t* name, int32_t length);
bool MathNameIs(const char16_t* name, int32_t length, const char* literal);
bool MathParseColor(const char16_t* value, uint8_t rgb[3]);
// Removes blanks (and with with_invisibles the invisible operators) at both ends.
void MathTrimText(const char16_t** text, int32_t* length, bool with_invisibles);
void MathApplyVariant(int32_t mathvariant, uint8_t* italic, uint8_t* bold);
double MathBoxEm(const MathMLReader* reader, const MathBox& box);
MathOperatorClass ClassifyMathOperator(const char16_t* text, int32_t length, bool is_first);
const SaxEntity* MathEntityTable();

// The token text in the callbacks' encoding: in UTF-8 mode a copy from the
// allocate callback (null bytes when it fails), else the 16-bit text itself.
struct MathCallbackText {
  const char* bytes = nullptr;
  int32_t length = 0;
  void* block = nullptr;
};
[[nodiscard]] bool MathToCallbackText(MathMLReader* reader, const char16_t* text, int32_t length,
                                      MathCallbackText* out);
void MathReleaseCallbackText(MathMLReader* reader, MathCallbackText* text);
// Measures one ASCII letter, upright and not bold, at the level.
void MathMeasureLetter(MathMLReader* reader, char letter, int32_t level, MathMetrics* m);
void* MathAllocate(MathMLReader* reader, int64_t bytes);
void MathRelease(MathMLReader* reader, void* block);

// Handlers of the layout pass (mathml_layout.cpp) and of the drawing pass
// (mathml_draw.cpp); user is the MathLayoutState.
bool MathLayoutStartElement(const char16_t* name, int32_t length, const char16_t* attributes,
                            void* user);
bool MathLayoutEndElement(const char16_t* name, int32_t length, void* user);
bool MathLayoutCharacters(const char16_t* text, int32_t length, void* user);
bool MathDrawStartElement(const char16_t* name, int32_t length, const char16_t* attributes,
                          void* user);
bool MathDrawEndElement(const char16_t* name, int32_t length, void* user);
bool MathDrawCharacters(const char16_t* text, int32_t length, void* user);

}  // namespace kvx
