/*
 * Checks the record list of an instance block: how records are laid out in words, how searches
 * walk them, and how languages, names, documents and removal build on those walks. Records are
 * appended at the end of the list, so they belong to the newest instance header until another
 * instance is made. BuildSequence turns a short list of steps into such records and remembers a
 * tag for each, and FoundTags runs a search and turns its hits back into tags. Offsets are either
 * absolute in the list or relative to the instance header, and the tests subtract the header to
 * convert.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "app/store/instances.h"
#include "app/store/record_list.h"
#include "tests/app/instance_fixture.h"

namespace kvx {
namespace {

using testing::InstanceFixture;

// Shows an absent string as "<null>", so that a comparison can tell it from a string that is
// present but empty.
std::string Text(const RecordText& t) {
  return t.text == nullptr ? std::string("<null>") : std::string(t.text, t.length);
}

TEST(RecordList, WriterLaysOutStringsAndHandlerBlocks) {
  InstanceFixture f;
  // A string of n bytes takes 1 + (n + 4) / 4 words: the NUL always fits.
  const struct {
    const char* text;
    int32_t words;
  } strings[] = {{nullptr, 2}, {"", 2}, {"abc", 2}, {"abcd", 3}, {"abcdefg", 3}, {"abcdefgh", 4}};
  // The expected record length is two leading words, kind and length, plus the string. For "abcd"
  // that is 2 + 1 + (4 + 4) / 4 = 5 words; "abc" still fits in 4, because its terminator takes the
  // last byte of the text word. A null text is written like an empty one, so it reads back as ""
  // and not as absent.
  for (const auto& c : strings) {
    const int32_t at = f.AddString(kRecordTitle, c.text);
    EXPECT_EQ(RecordLengthAt(f.block, at), 2 + c.words) << (c.text ? c.text : "null");
    const RecordText t = RecordString(f.block, at, 2);
    EXPECT_EQ(Text(t), c.text ? c.text : "");
    EXPECT_EQ(t.text[t.length], '\0');
  }
  // Handler block: id, nin, nout, outputs, inputs, then the inline words.
  RecordWriter w(f.block, kRecordMenu);
  w.PutString("Go", -1);
  const int32_t inputs[] = {200, kLiteralIdBase + 5};
  const int32_t outputs[] = {201};
  const uint32_t inline_words[] = {7, 8, 9, 10};
  w.PutHandlerBlock(kHandlerInline, 2, inputs, 1, outputs, inline_words, 4);
  int32_t at = -1;
  ASSERT_EQ(w.Finish(&at), kOk);
  // Word by word: the record kind, the total of 14 words, the string length 2, its two letters
  // padded with zero bytes, the function id, two inputs and one output, the output id, both input
  // ids and the four inline words. The counts come inputs first, but the ids come outputs first.
  const std::vector<uint32_t> want = {23, 14, 2, 'G' | 'o' << 8, static_cast<uint32_t>(kHandlerInline),
                                      2, 1, 201, 200, static_cast<uint32_t>(kLiteralIdBase + 5),
                                      7, 8, 9, 10};
  EXPECT_EQ(std::vector<uint32_t>(BlockRecordList(f.block) + at, BlockRecordList(f.block) + at + 14), want);
  HandlerBlockView hb;
  // The string "Go" takes 1 + (2 + 4) / 4 = 2 words, so the handler block starts at word 4 of the
  // record, counted from the record's own start.
  ASSERT_TRUE(ReadHandlerBlock(f.block, at, 2 + StringWords(2), &hb));
  EXPECT_EQ(hb.function_id, kHandlerInline);
  EXPECT_EQ(hb.output_ids[0], 201u);
  EXPECT_EQ(hb.input_ids[1], static_cast<uint32_t>(kLiteralIdBase + 5));
  EXPECT_EQ(hb.inline_word_count, 4);
  // A block that claims more ids than its record holds is refused (read at
  // word 6 it has 201 inputs).
  EXPECT_FALSE(ReadHandlerBlock(f.block, at, 6, &hb));
}

TEST(RecordList, WriterAnswers10006WhenTheAreaIsFull) {
  InstanceFixture f;
  const int32_t capacity = RecordListCapacity(f.block);
  // Fill all but three words.
  RecordWriter big(f.block, kRecordData);
  // Starting at 2 accounts for the two leading words: capacity - 5 words are put, and with those
  // two the record fills capacity - 3. This needs a list that starts out empty, which the check of
  // the fill below confirms.
  for (int32_t i = 2; i < capacity - 3; ++i) big.PutWord(i);
  ASSERT_EQ(big.Finish(), kOk);
  const int32_t fill = f.block->record_words_used;
  ASSERT_EQ(fill, capacity - 3);
  // The copy lets the test show that neither the refused record nor the one that fits changes the
  // words below the fill mark. Words above it are not compared, as the last record legitimately
  // writes there.
  const std::vector<uint32_t> before(BlockRecordList(f.block), BlockRecordList(f.block) + capacity);
  RecordWriter w(f.block, kRecordTitle);
  w.PutString("four", -1);  // 2 + 3 words: one too many
  EXPECT_EQ(w.Finish(), kZvNotEnoughMemForZVFile);
  EXPECT_EQ(f.block->record_words_used, fill);
  // A refused writer gives its room back: the next one starts at the old fill, and its two leading
  // words and one data word take exactly the three that were left.
  RecordWriter exact(f.block, kRecordDefine);
  exact.PutWord(1);
  EXPECT_EQ(exact.Finish(), kOk);
  EXPECT_EQ(f.block->record_words_used, capacity);
  EXPECT_EQ(std::vector<uint32_t>(BlockRecordList(f.block), BlockRecordList(f.block) + fill),
            std::vector<uint32_t>(before.begin(), before.begin() + fill));
  // Even a record without data needs its two leading words, so a full list refuses it.
  RecordWriter none(f.block, kRecordEndMenu);
  EXPECT_EQ(none.Finish(), kZvNotEnoughMemForZVFile);
}

// Record sequences of one instance: 'D' a define record tagged by its value,
// 'I' an init record tagged by its function id, 'L' a language record (tag:
// index of its name), 'R' a reopened language (tag: position of the language
// record in the sequence), 'E' endlanguage.
struct Step {
  char what;
  int32_t tag;
};
// Display name and language code, separated by a semicolon; the tag of an 'L' step picks the
// entry.
const char* const kLanguageNames[] = {"A;a", "B;b", "C;c"};

struct Built {
  std::vector<int32_t> offsets;     // relative to the header
  std::map<int32_t, int32_t> tags;  // absolute offset -> tag
};

// Appends the steps as records of the instance, which must be the newest one, since the add calls
// name no instance. The header is looked up first because 'R' steps and the instance's language
// field hold offsets relative to it. An 'R' step may point only to an earlier step, as it reads an
// offset already stored.
Built BuildSequence(InstanceFixture& f, int32_t id, const std::vector<Step>& steps) {
  Built b;
  int32_t header = 0;
  EXPECT_EQ(FindInstanceHeader(f.block, id, &header), kOk);
  for (const Step& s : steps) {
    int32_t at = -1;
    switch (s.what) {
      case 'D': at = f.AddString(kRecordDefine, "d", {s.tag}); break;
      case 'I': at = f.AddHandler(kRecordInit, s.tag); break;
      case 'L': at = f.AddString(kRecordLanguage, kLanguageNames[s.tag]); break;
      case 'R': at = f.Add(kRecordLanguageReopened, {b.offsets[s.tag]}); break;
      case 'E': at = f.Add(kRecordEndLanguage); break;
    }
    b.offsets.push_back(at - header);
    // Language tags are shifted by 100, so a language record found by mistake cannot pass for a
    // define or init record with a small tag.
    b.tags[at] = s.what == 'L' ? 100 + s.tag : s.tag;
  }
  return b;
}

// Collects the tags of the hits in list order. The cursor starts at -1, and each successful search
// leaves it on the absolute offset of the record found, from which the next one goes on. A hit
// outside the built sequence has no tag and makes at() throw, and the walk has to end with
// kZvUndefElement, not with another error.
std::vector<int32_t> FoundTags(InstanceFixture& f, int32_t id, const Built& b, int32_t kind) {
  std::vector<int32_t> tags;
  int32_t cursor = -1;
  int rc;
  while ((rc = FindNextRecord(f.block, id, &cursor, kind)) == kOk) tags.push_back(b.tags.at(cursor));
  EXPECT_EQ(rc, kZvUndefElement);
  return tags;
}

// Each case names the steps, the current language and the hits wanted. With A current, the steps
// D1, A, D2, B, D3, E, D4 give 1 and 2: the record before the first language and the one in A's
// section. D3 belongs to B, and D4, after endlanguage, is not found either. A reopened section
// counts as part of its language, so its records join the hits of A but not those of B.
// kSearchLanguageInit leaves out the common init records that kRecordInit includes.
TEST(RecordList, SearchesFollowTheLanguageSections) {
  const struct Case {
    const char* name;
    std::vector<Step> steps;
    int32_t current;  // position of the current language record, -1 none
    int32_t kind;
    std::vector<int32_t> found;
  } cases[] = {
      {"no languages", {{'D', 1}, {'I', 2}, {'D', 3}}, -1, kRecordDefine, {1, 3}},
      {"no languages, init", {{'D', 1}, {'I', 2}, {'D', 3}}, -1, kRecordInit, {2}},
      {"no languages, code 52", {{'I', 1}, {'I', 2}}, -1, kSearchLanguageInit, {}},
      {"A current", {{'D', 1}, {'L', 0}, {'D', 2}, {'L', 1}, {'D', 3}, {'E', 0}, {'D', 4}}, 1,
       kRecordDefine, {1, 2}},
      {"B current", {{'D', 1}, {'L', 0}, {'D', 2}, {'L', 1}, {'D', 3}, {'E', 0}, {'D', 4}}, 3,
       kRecordDefine, {1, 3}},
      {"no language chosen", {{'D', 1}, {'L', 0}, {'D', 2}, {'E', 0}, {'D', 3}}, -1,
       kRecordDefine, {1}},
      {"code 52 skips common init", {{'I', 1}, {'L', 0}, {'I', 2}, {'L', 1}, {'I', 3}}, 1,
       kSearchLanguageInit, {2}},
      {"init sees common and current", {{'I', 1}, {'L', 0}, {'I', 2}, {'L', 1}, {'I', 3}}, 1,
       kRecordInit, {1, 2}},
      {"reopened A", {{'D', 1}, {'L', 0}, {'D', 2}, {'L', 1}, {'D', 3}, {'R', 1}, {'D', 4}, {'E', 0}, {'D', 5}},
       1, kRecordDefine, {1, 2, 4}},
      {"reopened, B current", {{'D', 1}, {'L', 0}, {'D', 2}, {'L', 1}, {'D', 3}, {'R', 1}, {'D', 4}},
       3, kRecordDefine, {1, 3}},
      {"code 52 in a reopened section", {{'L', 0}, {'I', 1}, {'L', 1}, {'I', 2}, {'R', 0}, {'I', 3}},
       0, kSearchLanguageInit, {1, 3}},
      {"language records whatever the section", {{'L', 0}, {'E', 0}, {'L', 1}, {'L', 2}}, 0,
       kRecordLanguage, {100, 101, 102}},
  };
  for (const Case& c : cases) {
    InstanceFixture f;
    const int32_t id = f.NewInstance();
    const Built b = BuildSequence(f, id, c.steps);
    // The field is written directly, so a case depends on the search alone and not on the
    // selection functions. It holds an offset relative to the header.
    FindInstance(f.block, id)->language = c.current < 0 ? kNoLanguage : b.offsets[c.current];
    EXPECT_EQ(FoundTags(f, id, b, c.kind), c.found) << c.name;
  }
}

TEST(RecordList, SearchesStayInsideTheirInstance) {
  InstanceFixture f;
  const int32_t first = f.NewInstance("one");
  const Built b1 = BuildSequence(f, first, {{'D', 1}, {'D', 2}});
  const int32_t second = f.NewInstance("two");
  const Built b2 = BuildSequence(f, second, {{'D', 3}});
  EXPECT_EQ(FoundTags(f, first, b1, kRecordDefine), (std::vector<int32_t>{1, 2}));
  EXPECT_EQ(FoundTags(f, second, b2, kRecordDefine), (std::vector<int32_t>{3}));
  int32_t header = -1, cursor = -1;
  ASSERT_EQ(FindInstanceHeader(f.block, second, &header), kOk);
  // A search from -1 also looks at the header record itself, so asking for that kind returns the
  // header's own offset.
  ASSERT_EQ(FindNextRecord(f.block, second, &cursor, kRecordInstanceHeader), kOk);
  EXPECT_EQ(cursor, header);
  // Errors: instance -1, no record, a record without header, a cursor at the end.
  cursor = -1;
  EXPECT_EQ(FindNextRecord(f.block, -1, &cursor, kRecordDefine), kZvNonexistentInstance);
  EXPECT_EQ(FindNextRecord(f.block, 9, &cursor, kRecordDefine), kZvNonexistentInstance);
  // An instance that has memory but no header record counts as nonexistent for a search.
  int32_t bare = -1;
  ASSERT_EQ(CreateInstanceMemory(f.block, &bare), kOk);
  EXPECT_EQ(FindNextRecord(f.block, bare, &cursor, kRecordDefine), kZvNonexistentInstance);
  cursor = f.block->record_words_used;
  EXPECT_EQ(FindNextRecord(f.block, first, &cursor, kRecordDefine), kZvUndefElement);
  EXPECT_EQ(InstanceLibrary(f.block, -1), 0u);
  // A damaged length word ends the walk instead of looping.
  BlockRecordList(f.block)[header + 2 + 1] = 0;
  cursor = -1;
  // The damage lies in the second instance's records, so both defines of the first, which come
  // before it, are still found.
  EXPECT_EQ(FindNextRecord(f.block, first, &cursor, kRecordDefine), kOk);
  EXPECT_EQ(FindNextRecord(f.block, first, &cursor, kRecordDefine), kOk);
  EXPECT_EQ(FindNextRecord(f.block, second, &cursor, kRecordDefine), kZvUndefElement);
}

TEST(RecordList, LanguageNamesAndSelection) {
  const struct {
    const char* text;
    const char* display;
    const char* code;
  } names[] = {{"English;en", "English", "en"}, {"Deutsch", "Deutsch", "Deutsch"},
               {"Fr;", "Fr", "Fr;"}, {";x", "", "x"}};
  InstanceFixture f;
  const int32_t id = f.NewInstance();
  int32_t header = 0;
  ASSERT_EQ(FindInstanceHeader(f.block, id, &header), kOk);
  // Without a semicolon the text serves as both name and code. With a semicolon but nothing after
  // it, as in "Fr;", the code is the whole text, semicolon included.
  for (const auto& n : names) {
    const int32_t at = f.AddString(kRecordLanguage, n.text) - header;
    RecordText display, code;
    GetLanguageNames(f.block, id, at, &display, &code);
    EXPECT_EQ(Text(display), n.display) << n.text;
    EXPECT_EQ(Text(code), n.code) << n.text;
  }
  RecordText display, code;
  GetLanguageNames(f.block, id, -2, &display, &code);
  EXPECT_EQ(display.text, nullptr);
  EXPECT_EQ(code.length, 0);
}

TEST(RecordList, NextLanguageSkipsRepeatedDisplayNames) {
  InstanceFixture f;
  const int32_t id = f.NewInstance();
  int32_t header = 0;
  ASSERT_EQ(FindInstanceHeader(f.block, id, &header), kOk);
  const int32_t english = f.AddString(kRecordLanguage, "English;en") - header;
  const int32_t french = f.AddString(kRecordLanguage, "Francais;fr") - header;
  f.AddString(kRecordDefine, "d", {1});
  f.AddString(kRecordLanguage, "English;uk");
  f.Add(kRecordEndLanguage);
  std::vector<std::string> seen;
  int32_t cursor = -1;
  RecordText display, code;
  while (NextLanguage(f.block, id, &cursor, &display, &code) == kOk) seen.push_back(Text(code));
  // "English;uk" is left out although its code is new, because its display name was already given
  // by "English;en".
  EXPECT_EQ(seen, (std::vector<std::string>{"en", "fr"}));

  // A language can be chosen by code or by display name, and case does not matter: "FR" finds the
  // code "fr", "english" the name "English". A part of a name such as "Englis" does not match.
  ASSERT_EQ(SelectLanguageByName(f.block, id, "FR", -1), kOk);
  int32_t current = 0;
  ASSERT_EQ(GetCurrentLanguage(f.block, id, &current, &display, &code), kOk);
  EXPECT_EQ(current, french);
  EXPECT_EQ(Text(display), "Francais");
  EXPECT_NE(*InstanceFlags(f.block, id) & kInstanceLanguageChanged, 0u);
  *InstanceFlags(f.block, id) = 0;
  ASSERT_EQ(SelectLanguageByName(f.block, id, "english", -1), kOk);
  EXPECT_EQ(FindInstance(f.block, id)->language, english);
  EXPECT_EQ(SelectLanguageByName(f.block, id, "Englis", -1), kZvUndefElement);
  EXPECT_EQ(SelectLanguageByName(f.block, id, "xx", 2), kZvUndefElement);
  // Choosing the current language again is no change.
  *InstanceFlags(f.block, id) = 0;
  ASSERT_EQ(SetCurrentLanguage(f.block, id, english), kOk);
  EXPECT_EQ(*InstanceFlags(f.block, id), 0u);
}

TEST(RecordList, InstanceHeaderSourceExtensionsAndDocuments) {
  InstanceFixture f;
  const int32_t script = f.NewInstance("script.zv");
  f.AddString(kRecordScript, "x = 1;");
  const int32_t app = f.NewInstance("app");
  f.AddString(kRecordExtension, "ext1");
  f.AddString(kRecordDocOpen, "*.txt", {});  // string 2 missing: read as absent
  RecordWriter doc(f.block, kRecordDocOpen);
  doc.PutString("first", -1);
  doc.PutString("second", -1);
  doc.PutHandlerBlock(kHandlerNoFunction, 0, nullptr, 0, nullptr);
  ASSERT_EQ(doc.Finish(), kOk);
  f.AddString(kRecordExtension, "ext2");
  const int32_t kept = f.NewInstance("kept");
  RecordWriter source(f.block, kRecordSourceText);
  // This record carries three words before its string, unlike the script record, yet GetSourceText
  // returns the plain text for both.
  source.PutWord(3), source.PutWord(4), source.PutWord(1);
  source.PutString("{@ f @}", -1);
  ASSERT_EQ(source.Finish(), kOk);

  EXPECT_TRUE(IsScriptInstance(f.block, script));
  EXPECT_FALSE(IsApplicationInstance(f.block, script));
  EXPECT_TRUE(IsApplicationInstance(f.block, app));
  EXPECT_FALSE(IsScriptInstance(f.block, app));
  RecordText text;
  ASSERT_EQ(GetSourceText(f.block, script, &text), kOk);
  EXPECT_EQ(Text(text), "x = 1;");
  EXPECT_EQ(GetSourceText(f.block, app, &text), kZvZVSrcNotAvailable);
  ASSERT_EQ(GetSourceText(f.block, kept, &text), kOk);
  EXPECT_EQ(Text(text), "{@ f @}");

  // Extensions are counted from 0 and other records between them are passed over, so index 1 is
  // "ext2" despite the docopen records in front of it.
  ASSERT_EQ(GetExtensionName(f.block, app, 1, &text), kOk);
  EXPECT_EQ(Text(text), "ext2");
  EXPECT_EQ(GetExtensionName(f.block, app, 2, &text), kZvUndefElement);

  // Two docopen records in a row: both, with their strings.
  std::vector<std::string> docs;
  int32_t cursor = -1;
  RecordText s1, s2;
  // The record's first string arrives in the last argument and its second in the one before, hence
  // s2 ahead of s1.
  while (NextDocHandler(f.block, app, false, &cursor, &s2, &s1) == kOk)
    docs.push_back(Text(s1) + "|" + Text(s2));
  EXPECT_EQ(docs, (std::vector<std::string>{"*.txt|<null>", "first|second"}));
  cursor = -1;
  EXPECT_EQ(NextDocHandler(f.block, app, true, &cursor, &s2, &s1), kZvUndefElement);

  EXPECT_EQ(Text(GetInstanceName(f.block, app)), "app");
  // A name that is too long is cut to 31 characters and still answers kOk.
  ASSERT_EQ(SetInstanceName(f.block, app, "a-name-that-is-longer-than-31-characters", -1), kOk);
  EXPECT_EQ(Text(GetInstanceName(f.block, app)), "a-name-that-is-longer-than-31-c");
  EXPECT_EQ(Text(GetInstanceName(f.block, 99)), "<null>");
  EXPECT_EQ(SetInstanceName(f.block, 99, "x", 1), kZvNonexistentInstance);
}

TEST(RecordList, RemovingAnInstanceMovesTheLaterRecordsDown) {
  InstanceFixture f;
  const int32_t a = f.NewInstance("a");
  f.AddString(kRecordTitle, "A");
  const int32_t b = f.NewInstance("b");
  f.AddString(kRecordTitle, "B");
  f.AddHandler(kRecordInit, 5);
  const int32_t c = f.NewInstance("c");
  f.AddString(kRecordTitle, "C");
  int32_t hb = 0, hc = 0;
  ASSERT_EQ(FindInstanceHeader(f.block, b, &hb), kOk);
  ASSERT_EQ(FindInstanceHeader(f.block, c, &hc), kOk);
  const uint32_t* words = BlockRecordList(f.block);
  const int32_t fill = f.block->record_words_used;
  // The wanted list is everything before b's header followed by everything from c's header on. It
  // is copied before the removal, which overwrites the words in place.
  std::vector<uint32_t> want(words, words + hb);
  want.insert(want.end(), words + hc, words + fill);
  RemoveInstanceRecords(f.block, b);
  EXPECT_EQ(f.block->record_words_used, fill - (hc - hb));
  EXPECT_EQ(std::vector<uint32_t>(words, words + f.block->record_words_used), want);
  EXPECT_EQ(FindInstanceHeader(f.block, b, nullptr), kZvNonexistentInstance);
  int32_t moved = 0;
  ASSERT_EQ(FindInstanceHeader(f.block, c, &moved), kOk);
  // Absolute offsets of later instances change with a removal and must be looked up again; offsets
  // relative to a header stay valid, since an instance's records move together.
  EXPECT_EQ(moved, hb);
  (void)a;
  // The last instance: its records simply go.
  RemoveInstanceRecords(f.block, c);
  EXPECT_EQ(f.block->record_words_used, hb);
}

}  // namespace
}  // namespace kvx
