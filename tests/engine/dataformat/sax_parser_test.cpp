// The SAX parser over text in memory: the events of well-formed input, the
// code of each malformed document, and the same events whatever the size of
// the pieces the read callback delivers.
#include "engine/dataformat/sax_parser.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kvx {
namespace {

// Turns parser callbacks into one readable string, so a test compares a whole event sequence with
// a literal. Parse wires a fresh parser to ReadPieces, which caps the size of each read, and to
// OnStart, OnEnd and OnText, which append to a shared Recorder reached through the user pointer. A
// nonzero result code is appended last, so an expected string shows both what was reported and
// where parsing ended. Narrow makes the text printable: each UTF-16 unit from 128 up becomes one
// '?', so expected strings check how many such units arrived, not their values. Later tests set up
// the parser by hand for budgets, line mode and other readers.
std::string Narrow(const char16_t* text, int32_t length) {
  std::string s;
  for (int32_t i = 0; i < length; ++i)
    s += text[i] < 128 ? static_cast<char>(text[i]) : '?';
  return s;
}

// Events as text: "<name attr=value ...>", "</name>", "[text]", "{code}".
struct Recorder {
  std::string events;
  int stop_after = -1;  // callbacks answered true before one answers false
  // A negative count answers true and stays as it is. From 1, the first call answers true and
  // leaves 0, the second answers false and leaves -1, so false is given just once.
  bool Next() { return stop_after < 0 || stop_after-- > 0; }
};

bool OnStart(const char16_t* name, int32_t length, const char16_t* attributes, void* user) {
  auto* r = static_cast<Recorder*>(user);
  r->events += "<" + Narrow(name, length);
  // Attributes arrive as zero-terminated strings in turn, name then value, with an empty string
  // where the next name would be. The end is tested only at a name, so an empty value such as e=''
  // does not cut the list short.
  for (const char16_t* a = attributes; *a != 0;) {
    r->events += " " + Narrow(a, SaxStringLength(a));
    SaxSkipString(&a);
    r->events += "=" + Narrow(a, SaxStringLength(a));
    SaxSkipString(&a);
  }
  r->events += ">";
  // The event is appended before the answer is given, so a callback that stops the parse still
  // shows in the recorded text.
  return r->Next();
}
bool OnEnd(const char16_t* name, int32_t length, void* user) {
  auto* r = static_cast<Recorder*>(user);
  r->events += "</" + Narrow(name, length) + ">";
  return r->Next();
}
bool OnText(const char16_t* text, int32_t length, void* user) {
  auto* r = static_cast<Recorder*>(user);
  r->events += "[" + Narrow(text, length) + "]";
  return r->Next();
}

// A memory source that delivers at most `piece` characters per read.
struct PieceSource {
  // Holds the text and the read position; ReadPieces hands this member, not the PieceSource, to
  // the library's reader.
  SaxMemorySource memory;
  int32_t piece;
};

int ReadPieces(char16_t* buffer, int32_t max, int32_t* count, int32_t* budget, void* source) {
  auto* s = static_cast<PieceSource*>(source);
  return ReadUtf8Memory(buffer, max < s->piece ? max : s->piece, count, budget, &s->memory);
}

// Parses UTF-8 text with a buffer of `size` characters; the events, then the
// code in braces when it is not 0.
std::string Parse(const std::string& text, int32_t piece = 1 << 20, int32_t size = 4096,
                  const SaxEntity* entities = nullptr, int stop_after = -1, int32_t* line = nullptr) {
  // The parser is given pointers to the buffer, the source and the recorder, so these locals have
  // to outlive the SaxParse call below.
  std::vector<char16_t> buffer(static_cast<size_t>(size));
  PieceSource source{{text.data(), static_cast<int32_t>(text.size()), 0}, piece};
  Recorder recorder;
  recorder.stop_after = stop_after;
  SaxParser p;
  SaxInit(&p);
  SaxSetReadCallback(&p, &ReadPieces);
  SaxSetReadSource(&p, &source);
  SaxSetUserData(&p, &recorder);
  SaxSetStartElement(&p, &OnStart);
  SaxSetEndElement(&p, &OnEnd);
  SaxSetCharacters(&p, &OnText);
  SaxSetEntityTable(&p, entities);
  SaxSetBuffer(&p, buffer.data(), size);
  const int rc = SaxParse(&p, nullptr);
  // The line is taken whether or not the parse failed.
  if (line != nullptr) *line = p.line;
  if (rc != 0) recorder.events += "{" + std::to_string(rc) + "}";
  return recorder.events;
}

struct Case {
  // Converted to std::string when passed to Parse, so a case cannot contain a zero byte.
  const char* text;
  const char* events;
};

// These cases also fix what the parser tolerates. End tags are not matched with start tags, and
// open elements may stay open. Element names lose their prefix while attribute names keep it.
// Blanks right after a tag are dropped, but those after a comment or declaration are reported.
// Text around a CDATA section joins into one event. Invalid UTF-8 and four-byte sequences vanish,
// which leaves just the three bars in their case.
const Case kWellFormed[] = {
    {"<a x='1' y='2'/>", "<a x=1 y=2></a>"},
    {"<p:a>", "<a>"},
    {"<a x = '1'>", "<a x=1>"},
    {"<a>  text</a>", "<a>[text]</a>"},
    {"<a>text  </a>", "<a>[text  ]</a>"},
    {"<a>&lt;&#65;&#x42;</a>", "<a>[<AB]</a>"},
    {"<a><![CDATA[<b>&amp;]]></a>", "<a>[<b>&amp;]</a>"},
    {"<!----><a/>", "<a></a>"},
    {"<a></b>", "<a></b>"},
    {"<?xml version=\"1.0\"?>\n<a/>", "[\n]<a></a>"},
    {"<!DOCTYPE a \"x>y\"><a/>", "<a></a>"},
    {"<!-- c -->\n<a/>", "[\n]<a></a>"},
    {"<a v=\"x<y\ny\" w='&quot;&amp;'/>", "<a v=x<y\ny w=\"&></a>"},
    {"<a x='1'y=\"2\"></a>", "<a x=1 y=2></a>"},
    {"< a >< / a >", "<a></a>"},
    {"<a b:c='1' e=''/>", "<a b:c=1 e=></a>"},
    {"text only", "[text only]"},
    {"a<![CDATA[]]>b", "[ab]"},
    {"<a>x<![CDATA[y]]>z</a>", "<a>[xyz]</a>"},
    {"<!@x>", "[<!@x>]"},
    {"<a>&#xFFFF;&#65535;</a>", "<a>[??]</a>"},
    {"<a>\xc3\xa9\xe2\x82\xac</a>", "<a>[??]</a>"},
    {"<a>\xf0\x9f\x98\x80|\xff|\xc0\xaf|\xed\xa0\x80</a>", "<a>[|||]</a>"},
    {"", ""},
};

TEST(SaxParser, WellFormedEventsWhateverThePieceSize) {
  for (const Case& c : kWellFormed) {
    // Pieces of 1, 2, 3 and 7 characters make reads end inside tags, references and CDATA markers;
    // 1 << 20 exceeds the buffer, so there the buffer sets the limit.
    for (int32_t piece : {1 << 20, 1, 2, 3, 7}) {
      EXPECT_EQ(Parse(c.text, piece), c.events) << c.text << " in pieces of " << piece;
    }
  }
}

// Each malformed document gives its code and no event after the fault.
const Case kMalformed[] = {
    {"<a x>", "{16}"},
    {"<a x=1>", "{16}"},
    {"<a 1x='2'>", "{15}"},
    {"<1a>", "{14}"},
    {"</a x>", "{14}"},
    {"<a/ x>", "{14}"},
    {"</a/>", "{14}"},
    {"<a:>", "{14}"},
    {"<a", "{12}"},
    {"<a x='1'", "{12}"},
    {"<a x='1", "{12}"},
    {"<", "{12}"},
    {"<a/>< ", "<a></a>{12}"},
    {"<?xml version", "{12}"},
    {"<!DOCTYPE a", "{12}"},
    {"<!DOCTYPE a \">\"", "{12}"},
    {"<!-", "{12}"},
    {"<!-- a -- b -->", "{18}"},
    {"<!-- never closed", "{18}"},
    {"<!-- x --", "{18}"},
    {"<a><![CDATA[x", "<a>{13}"},
    {"&nbsp;", "{20}"},
    {"a & b", "{22}"},
    {"&#1x;", "{21}"},
    {"&#;", "{21}"},
    {"&#x;", "{21}"},
    {"&#0;", "{21}"},
    {"&#x0;", "{21}"},
    {"&#65536;", "{21}"},
    {"&#x10000;", "{21}"},
    {"&#99999999999999999999;", "{21}"},
    {"text &amp", "{23}"},
    {"<a v='&bad;'/>", "{20}"},
    {"<a v='&#0;'/>", "{21}"},
    {"<a v='& '/>", "{22}"},
};

TEST(SaxParser, MalformedDocumentsGiveTheirCode) {
  for (const Case& c : kMalformed) {
    // A read that ends in mid-item must not be taken for the end of input, or small pieces would
    // turn other codes into 12.
    for (int32_t piece : {1 << 20, 1, 3}) {
      EXPECT_EQ(Parse(c.text, piece), c.events) << c.text << " in pieces of " << piece;
    }
  }
}

TEST(SaxParser, ExtraEntitiesComeFirstAndMayNotOutgrowTheirReference) {
  // The {nullptr, nullptr} pair ends the table. "&ab;" has four characters, so "abcd" just fits in
  // its place; "&a;" has three, so the same replacement gives 9. The "&lt;" entry shows that the
  // table wins over the built-in meaning.
  const SaxEntity table[] = {{"&nbsp;", "\xc2\xa0"}, {"&lt;", "L"}, {"&ab;", "abcd"}, {"&a;", "abcd"}, {nullptr, nullptr}};
  EXPECT_EQ(Parse("<a v='&nbsp;'>&lt;&gt;</a>", 1 << 20, 4096, table), "<a v=?>[L>]</a>");
  EXPECT_EQ(Parse("x&ab;&a;", 1 << 20, 4096, table), "{9}");
  EXPECT_EQ(Parse("<a v='&ab;'/>", 1 << 20, 4096, table), "<a v=abcd></a>");
  EXPECT_EQ(Parse("<a v='&a;'/>", 1 << 20, 4096, table), "{9}");
}

TEST(SaxParser, ItemsLargerThanTheInputAreaGiveNine) {
  const std::string long_text(100, 'x');
  // The start event is already out when the text proves too long, so it stays in the result; in
  // the next case the oversized item is the tag itself and nothing is reported.
  EXPECT_EQ(Parse("<a>" + long_text + "</a>", 1 << 20, 64), "<a>{9}");
  EXPECT_EQ(Parse("<a b='" + long_text + "'/>", 1 << 20, 64), "{9}");
  // The same text fits a larger buffer, read in any pieces.
  EXPECT_EQ(Parse("<a>" + long_text + "</a>", 5, 256), "<a>[" + long_text + "]</a>");
  // Attributes need room in the second half too.
  EXPECT_EQ(Parse("<a b='" + std::string(20, 'y') + "'/>", 1 << 20, 40), "{9}");
}

TEST(SaxParser, ManyItemsStreamThroughASmallBuffer) {
  std::string doc = "<r>", want = "<r>";
  for (int i = 0; i < 2000; ++i) {
    const std::string n = std::to_string(i);
    // The line break after each element follows a tag, so it yields no text event, but it still
    // counts as a line.
    doc += "<e i='" + n + "'>t" + n + "&amp;</e>\r\n";
    want += "<e i=" + n + ">[t" + n + "&]</e>";
  }
  doc += "</r>";
  want += "</r>";
  int32_t line = 0;
  EXPECT_EQ(Parse(doc, 1 << 20, 128, nullptr, -1, &line), want);
  // Counting starts at 1 and the 2000 line breaks add 2000.
  EXPECT_EQ(line, 2001);
  EXPECT_EQ(Parse(doc, 13, 128), want);
}

TEST(SaxParser, ACallbackThatAnswersFalseStopsTheParse) {
  // The code tells which callback stopped the parse: 4 for a start tag, 5 for an end tag, 6 for
  // text. The last case shows that the end event of an empty element can stop it too.
  EXPECT_EQ(Parse("<a>x</a>", 1 << 20, 4096, nullptr, 0), "<a>{4}");
  EXPECT_EQ(Parse("<a>x</a>", 1 << 20, 4096, nullptr, 1), "<a>[x]{6}");
  EXPECT_EQ(Parse("<a>x</a>", 1 << 20, 4096, nullptr, 2), "<a>[x]</a>{5}");
  EXPECT_EQ(Parse("<a/>", 1 << 20, 4096, nullptr, 1), "<a></a>{5}");
}

TEST(SaxParser, SetupErrorsAndTexts) {
  SaxParser p;
  SaxInit(&p);
  // With both the callback and the buffer unset, the callback is reported first; the same parser
  // can then be completed and tried again.
  EXPECT_EQ(SaxParse(&p, nullptr), kSaxNoReadCallback);
  SaxSetReadCallback(&p, &ReadUtf8Memory);
  EXPECT_EQ(SaxParse(&p, nullptr), kSaxNoBuffer);
  int32_t line = 0;
  EXPECT_STREQ(SaxErrorText(&p, kSaxBadEntity, &line), "Bad XML entity");
  EXPECT_EQ(line, 1);
  EXPECT_STREQ(SaxErrorText(&p, 27, nullptr), "");
  EXPECT_STREQ(SaxErrorText(&p, kSaxNoMemory, nullptr), "Not enough memory");
  // A text set on the parser replaces the standard one for the code asked about.
  p.error_text = "custom";
  EXPECT_STREQ(SaxErrorText(&p, kSaxBadTag, nullptr), "custom");
}

TEST(SaxParser, BudgetEndsTheInput) {
  const std::string text = "<a>hello</a>";
  char16_t buffer[256];
  SaxMemorySource source{text.data(), static_cast<int32_t>(text.size()), 0};
  Recorder recorder;
  SaxParser p;
  SaxInit(&p);
  SaxSetReadCallback(&p, &ReadUtf8Memory);
  SaxSetReadSource(&p, &source);
  SaxSetUserData(&p, &recorder);
  SaxSetStartElement(&p, &OnStart);
  SaxSetCharacters(&p, &OnText);
  SaxSetBuffer(&p, buffer, 256);
  // Six characters cover "<a>" and "hel". Running out of budget acts as the end of input, so the
  // partial text is still delivered and the result is 0, not an error.
  int32_t budget = 6;
  EXPECT_EQ(SaxParse(&p, &budget), 0);
  EXPECT_EQ(recorder.events, "<a>[hel]");
  EXPECT_EQ(budget, 0);
}

TEST(SaxParser, LineMode) {
  const std::string text = "one\r\ntwo\nthree";
  char16_t buffer[64];
  SaxMemorySource source{text.data(), static_cast<int32_t>(text.size()), 0};
  SaxParser p;
  SaxInit(&p);
  SaxSetReadCallback(&p, &ReadBytesMemory);
  SaxSetReadSource(&p, &source);
  SaxSetBuffer(&p, buffer, 64);
  std::vector<std::string> lines;
  const char16_t* line = nullptr;
  int32_t length = 0;
  int rc;
  while ((rc = SaxReadLine(&p, &line, &length, nullptr)) == 0) {
    // The line is copied before SaxDropLine, so the stored strings do not depend on what dropping
    // does to the characters behind the pointer.
    lines.push_back(Narrow(line, length));
    SaxDropLine(&p);
  }
  EXPECT_EQ(rc, kSaxEndOfFile);
  EXPECT_EQ(lines, (std::vector<std::string>{"one", "two", "three"}));
  // Starts at 1 and goes up once for each of the three lines, including the last, which has no
  // line break.
  EXPECT_EQ(p.line, 4);
}

TEST(SaxParser, MemoryReadersAndUtf8) {
  const char16_t wide[] = u"<a>\u20ac</a>";
  char16_t buffer[64];
  // The length counts 16-bit units without the terminator: 3 for "<a>", 1 for the euro sign, 4 for
  // "</a>". With no element callbacks set, the tags pass unreported.
  SaxMemorySource source{wide, 8, 0};
  Recorder recorder;
  SaxParser p;
  SaxInit(&p);
  SaxSetReadCallback(&p, &ReadUtf16Memory);
  SaxSetReadSource(&p, &source);
  SaxSetUserData(&p, &recorder);
  SaxSetCharacters(&p, &OnText);
  SaxSetBuffer(&p, buffer, 64);
  EXPECT_EQ(SaxParse(&p, nullptr), 0);
  EXPECT_EQ(recorder.events, "[?]");

  const unsigned char latin[] = {0xe9};
  SaxMemorySource bytes{latin, 1, 0};
  int32_t count = 0;
  // Each byte becomes one character of the same value, with no UTF-8 decoding; the source keeps
  // its position, so the second read finds the end.
  EXPECT_EQ(ReadBytesMemory(buffer, 8, &count, nullptr, &bytes), 0);
  EXPECT_EQ(count, 1);
  EXPECT_EQ(buffer[0], 0xe9);
  EXPECT_EQ(ReadBytesMemory(buffer, 8, &count, nullptr, &bytes), kSaxEndOfFile);

  int32_t pos = 0;
  char16_t c = 1;
  EXPECT_TRUE(SaxDecodeUtf8Char("\xe2\x82\xac", 3, &pos, &c));
  EXPECT_EQ(c, 0x20ac);
  EXPECT_EQ(pos, 3);
  // False with an unmoved position means the end of the text; the cut sequence below gives false,
  // a zero character and a step of one byte, so a caller can go on past it.
  EXPECT_FALSE(SaxDecodeUtf8Char("\xe2\x82\xac", 3, &pos, &c));
  EXPECT_EQ(pos, 3);
  pos = 0;
  EXPECT_FALSE(SaxDecodeUtf8Char("\xe2\x82", 2, &pos, &c));
  EXPECT_EQ(c, 0);
  EXPECT_EQ(pos, 1);
  // True asks for more input: the lead byte and one continuation byte are valid and one is still
  // to come. 0x41 can't continue a sequence, and a four-byte lead is not waited for.
  EXPECT_TRUE(SaxUtf8Incomplete("\xe2\x82", 2, 0));
  EXPECT_FALSE(SaxUtf8Incomplete("\xe2\x41", 2, 0));
  EXPECT_FALSE(SaxUtf8Incomplete("\xf0\x9f", 2, 0));
  pos = 0;
  // A length of -1 means the text ends at its zero byte, where the next call stops without moving.
  EXPECT_TRUE(SaxDecodeUtf8Char("A", -1, &pos, &c));
  EXPECT_FALSE(SaxDecodeUtf8Char("A", -1, &pos, &c));
  EXPECT_EQ(pos, 1);
}

TEST(SaxParser, NameHelpers) {
  // The last argument allows a prefix before the name but does not require one. SaxHasPrefix needs
  // the colon and the whole prefix, so neither "m" alone nor "mm:mi" matches "m".
  EXPECT_TRUE(SaxNameEquals(u"m:mi", "mi", true));
  EXPECT_FALSE(SaxNameEquals(u"m:mi", "mi", false));
  EXPECT_TRUE(SaxNameEquals(u"mi", "mi", true));
  EXPECT_FALSE(SaxNameEquals(u"mix", "mi", true));
  EXPECT_TRUE(SaxHasPrefix(u"m:mi", "m"));
  EXPECT_FALSE(SaxHasPrefix(u"mm:mi", "m"));
  EXPECT_FALSE(SaxHasPrefix(u"m", "m"));
  EXPECT_EQ(SaxStringLength(u"abc"), 3);
}

}  // namespace
}  // namespace kvx
