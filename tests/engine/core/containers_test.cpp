/*
 * Drives the container functions on a real context and compares the resulting stacks word for
 * word. Tests push values with the shared helpers, pack them into lists, structs, cell arrays or
 * struct arrays, then reshape, index or unpack them and read back the descriptor and data words.
 * Expected contents are assembled from element headers, payload words and, for the array forms, a
 * leading dims element. Since all calls in a test share one stack, depths shift with each push,
 * and many checks depend on what earlier lines left there. Refused calls are also checked for what
 * they leave on the stack.
 */
#include "engine/core/containers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core_test_fixture.h"
#include "container_test_values.h"
#include "engine/core/name_table.h"

namespace kvx {
namespace {

using namespace testvalues;
using W = std::vector<uint64_t>;

class Containers : public ::testing::Test {
 protected:
  Containers() : f_(1 << 16) {}
  EngineContext* ctx() { return f_.ctx; }
  int32_t Id(const char* name) {
    int32_t id = 0;
    EXPECT_EQ(InternName(ctx(), name, -1, kMaxIdentifierLength, &id), kOk);
    return id;
  }
  // A struct of scalar fields, built by packing and appending.
  void PushStruct(const std::vector<std::pair<const char*, double>>& fields) {
    // A failed ASSERT here ends only this helper, not the test that called it.
    ASSERT_EQ(PushEmptyStruct(ctx()), kOk);
    for (const auto& [name, x] : fields) {
      // The value has to be on top, directly above the struct, when AppendListElement takes it in.
      // Fields therefore end up in the order of the argument.
      PushScalar(ctx(), x);
      ASSERT_EQ(AppendListElement(ctx(), Id(name)), kOk);
    }
  }
  // Element of a scalar field: header and one data word.
  W Field(const char* name, double x) { return Cat({Header(0, 1, 1, Id(name)), {Bits(x)}}); }
  // A field without a value is a header alone: two words, with size and aux 0.
  W EmptyField(const char* name) { return Header(0, 0, 0, Id(name)); }
  // Dims element with the q values.
  static W Dims(std::vector<uint32_t> v) {
    // The count is taken before padding, because the added 0 must fill the last word without being
    // counted as a dim.
    const uint32_t q = static_cast<uint32_t>(v.size());
    if (q % 2 != 0) v.push_back(0);
    // The payload is a 1 x q array: one word for class and dim count, one for its own dims, then
    // the values two to a word. For {2, 1, 3}, q is 3 and the size is 2 + 2 = 4, so the element
    // takes 6 words with its header.
    W w = Cat({Header(kFlagBlock, 2 + (q + 1) / 2, kBlockNumericArray, 0), {Pair(4, 2), Pair(1, q)}});
    for (size_t i = 0; i < v.size(); i += 2) w.push_back(Pair(v[i], v[i + 1]));
    return w;
  }

 private:
  ContextFixture f_;
};

TEST_F(Containers, PackListBuildsListsAndStructs) {
  ASSERT_EQ(PackList(ctx(), 0, false, nullptr, 0), kOk);
  EXPECT_EQ(Desc(ctx(), 0).flags, kFlagContainer);
  EXPECT_EQ(Desc(ctx(), 0).size, 0u);
  EXPECT_EQ(Desc(ctx(), 0).aux, kContainerList);
  // The name pointer, not the length, selects the form: null gives a list, and non-null gives a
  // struct even with length 0.
  ASSERT_EQ(PackList(ctx(), 0, false, "", 0), kOk);
  EXPECT_EQ(Desc(ctx(), 0).aux, kContainerStruct);
  ASSERT_EQ(PackList(ctx(), 0, true, nullptr, 0), kOk);  // nothing to append
  // Appending zero values pushes no container, so only the first two results are on the stack.
  EXPECT_EQ(Count(ctx()), 2);

  PushScalar(ctx(), 1);
  PushText(ctx(), u"ab");
  PushMat(ctx(), 0, 0, {});
  ASSERT_EQ(PackList(ctx(), 3, false, nullptr, 0), kOk);
  EXPECT_EQ(Count(ctx()), 3);
  EXPECT_EQ(Desc(ctx(), 0).aux, kContainerList);
  EXPECT_EQ(Words(ctx(), 0), Cat({Header(0, 1, 1, 0), {Bits(1)},
                                  Header(kFlagBlock, 3, kBlockCharArray, 0),
                                  {Pair(kClassChar, 2), Pair(1, 2), 0x00620061u},
                                  Header(0, 0, 0, 0)}));
  // The elements take 3 + 5 + 2 words, and the two empty containers below take none.
  EXPECT_EQ(ctx()->data_top, 10);

  // One name for every element.
  PushScalar(ctx(), 1);
  PushScalar(ctx(), 2);
  PushScalar(ctx(), 3);
  ASSERT_EQ(PackList(ctx(), 3, false, "a", 1), kOk);
  EXPECT_EQ(Desc(ctx(), 0).aux, kContainerStruct);
  // Names need not be unique at this level: the struct keeps three separate elements, all named a.
  EXPECT_EQ(Words(ctx(), 0), Cat({Field("a", 1), Field("a", 2), Field("a", 3)}));
}

TEST_F(Containers, PackListAppendsToTheContainerBelow) {
  PushScalar(ctx(), 1);
  ASSERT_EQ(PackList(ctx(), 1, false, nullptr, 0), kOk);
  PushScalar(ctx(), 2);
  PushScalar(ctx(), 3);
  // The appended values follow the existing element in stack order, and the one container that
  // remains is the old one, grown.
  ASSERT_EQ(PackList(ctx(), 2, true, nullptr, 0), kOk);
  EXPECT_EQ(Count(ctx()), 1);
  EXPECT_EQ(Words(ctx(), 0), Cat({Header(0, 1, 1, 0), {Bits(1)}, Header(0, 1, 1, 0), {Bits(2)},
                                  Header(0, 1, 1, 0), {Bits(3)}}));
}

TEST_F(Containers, AppendOntoANonContainerRemovesTheValues) {
  PushScalar(ctx(), 7);
  PushScalar(ctx(), 2);
  PushScalar(ctx(), 3);
  EXPECT_EQ(PackList(ctx(), 2, true, nullptr, 0), kErrBadArg);
  // The two values meant for appending are gone although the call failed, while the 7 below is
  // untouched. A caller must not expect to find them again after this error.
  EXPECT_EQ(Count(ctx()), 1);
  EXPECT_EQ(ctx()->data_top, 1);
  PushScalar(ctx(), 3);
  // The single-value form behaves alike: the 3 is removed and the 7 stays.
  EXPECT_EQ(AppendListElement(ctx(), 0), kErrBadArg);
  EXPECT_EQ(Count(ctx()), 1);
}

TEST_F(Containers, PackListRefusesWithoutRoom) {
  // Two scalars fit into 3 words, but packing adds a two-word header to each and needs 6. Unlike
  // the failed append, this refusal leaves the values on the stack.
  ctx()->data_capacity = ctx()->data_top + 3;
  PushScalar(ctx(), 1);
  PushScalar(ctx(), 2);
  EXPECT_EQ(PackList(ctx(), 2, false, nullptr, 0), kErrDataOverflow);
  EXPECT_EQ(Count(ctx()), 2);
}

// One shape request and its expected outcome. The dims are what the caller passes, stored is the
// normalized form kept in the container, and cells is the product of the stored dims.
struct CellCase {
  std::vector<int32_t> dims;
  bool no_dims;
  std::vector<uint32_t> stored;  // dims in the dims element
  uint32_t cells;
};

class CellArrays : public Containers, public ::testing::WithParamInterface<CellCase> {};

TEST_P(CellArrays, WordCounts) {
  const CellCase& c = GetParam();
  ASSERT_EQ(PushCellArray(ctx(), static_cast<int>(c.dims.size()),
                          c.no_dims ? nullptr : c.dims.data()),
            kOk);
  const uint32_t k = static_cast<uint32_t>(c.stored.size());
  EXPECT_EQ(Desc(ctx(), 0).aux, kContainerCell);
  // The dims element takes a 2-word header, 2 words of array head and the dims two to a word; each
  // empty cell adds a 2-word header. For 3 x 3 that is 4 + 1 + 18 = 23.
  EXPECT_EQ(Desc(ctx(), 0).size, 4 + (k + 1) / 2 + 2 * c.cells);
  W expected = Dims(c.stored);
  for (uint32_t i = 0; i < c.cells; ++i) expected = Cat({expected, Header(0, 0, 0, 0)});
  EXPECT_EQ(Words(ctx(), 0), expected);
  int32_t ndims = 0, count = 0, fields = 0;
  int32_t dims[kMaxContainerDims + 1] = {};
  ASSERT_EQ(GetContainerDims(ctx(), 0, 0, &ndims, dims, &count, &fields, nullptr), kOk);
  EXPECT_EQ(ndims, static_cast<int32_t>(k));
  EXPECT_EQ(count, static_cast<int32_t>(c.cells));
  // A field count of -1 means that the container has no fields at all, as distinct from a struct
  // with 0 fields.
  EXPECT_EQ(fields, -1);
  for (uint32_t i = 0; i < k; ++i) EXPECT_EQ(dims[i], static_cast<int32_t>(c.stored[i]));
}

// One dim n means n x n, and no dims mean 0 x 0. Trailing ones after the second dim are dropped,
// so {2, 3, 1, 1} is stored as {2, 3}, while {1, 2, 2} keeps its three dims. A zero or negative
// dim collapses the whole shape to 0 x 0, not 2 x 0 or similar.
INSTANTIATE_TEST_SUITE_P(
    Shapes, CellArrays,
    ::testing::Values(CellCase{{3}, false, {3, 3}, 9}, CellCase{{}, true, {0, 0}, 0},
                      CellCase{{2, 3}, false, {2, 3}, 6}, CellCase{{2, 3, 1, 1}, false, {2, 3}, 6},
                      CellCase{{1, 2, 2}, false, {1, 2, 2}, 4}, CellCase{{2, 0}, false, {0, 0}, 0},
                      CellCase{{-1, 3}, false, {0, 0}, 0}));

TEST_F(Containers, PushCellArrayRefusesTooManyDims) {
  std::vector<int32_t> dims(kMaxContainerDims + 1, 2);
  EXPECT_EQ(PushCellArray(ctx(), static_cast<int>(dims.size()), dims.data()), kErrOutOfRangeArg);
  // The dim count is refused before anything is pushed.
  EXPECT_EQ(Count(ctx()), 0);
}

TEST_F(Containers, ShapesOfTheListForms) {
  int32_t ndims = 0, count = 0, fields = 0;
  int32_t dims[kMaxContainerDims + 1] = {};
  ASSERT_EQ(PushEmptyList(ctx()), kOk);
  ASSERT_EQ(GetContainerDims(ctx(), 0, 'c', &ndims, dims, &count, &fields, nullptr), kOk);
  // The list form reports one dim, yet dims[0] and dims[1] are both filled: 0 and 0 for an empty
  // list, 1 and 2 for two elements below.
  EXPECT_EQ((std::vector<int32_t>{ndims, dims[0], dims[1], count, fields}),
            (std::vector<int32_t>{1, 0, 0, 0, -1}));
  // The third argument restricts the accepted form: 's' refuses this list, which 'c' accepted just
  // above. With 0 the plain scalar below is still refused.
  EXPECT_EQ(GetContainerDims(ctx(), 0, 's', &ndims, dims, &count, &fields, nullptr), kErrWrongType);
  PushScalar(ctx(), 1);
  PushScalar(ctx(), 2);
  ASSERT_EQ(PackList(ctx(), 2, true, nullptr, 0), kOk);
  ASSERT_EQ(GetListDims(ctx(), 0, &ndims, dims, nullptr), kOk);
  EXPECT_EQ((std::vector<int32_t>{ndims, dims[0], dims[1]}), (std::vector<int32_t>{1, 1, 2}));
  PushStruct({{"a", 1}, {"b", 2}});
  ASSERT_EQ(GetContainerDims(ctx(), 0, 's', &ndims, dims, &count, &fields, nullptr), kOk);
  // A plain struct counts as one 1 x 1 record, so the count is 1 while the two names appear in the
  // field count.
  EXPECT_EQ((std::vector<int32_t>{ndims, dims[0], dims[1], count, fields}),
            (std::vector<int32_t>{1, 1, 1, 1, 2}));
  EXPECT_EQ(GetListDims(ctx(), 0, &ndims, dims, nullptr), kErrWrongType);
  EXPECT_TRUE(IsStruct(ctx(), 0));
  EXPECT_FALSE(IsList(ctx(), 0));
  // The struct was pushed above the list, which has therefore moved to depth 1.
  EXPECT_TRUE(IsList(ctx(), 1));
  PushScalar(ctx(), 1);
  EXPECT_EQ(GetContainerDims(ctx(), 0, 0, &ndims, dims, &count, &fields, nullptr), kErrWrongType);
  EXPECT_EQ(GetListElements(ctx(), 0, &count, nullptr), kErrWrongType);
  // A container whose aux is -30 is taken as an object. It is neither a struct nor a form whose
  // dims can be read, even when no form is demanded.
  PushRaw(ctx(), kFlagContainer, static_cast<uint32_t>(-30), {});
  EXPECT_TRUE(IsObject(ctx(), 0));
  EXPECT_FALSE(IsStruct(ctx(), 0));
  EXPECT_EQ(GetContainerDims(ctx(), 0, 0, &ndims, dims, &count, &fields, nullptr), kErrWrongType);
}

TEST_F(Containers, FieldNames) {
  PushStruct({{"alpha", 1}, {"b", 2}});
  int32_t id = 0;
  // Field numbers start at 1, so both 0 and 3 are outside a struct of two fields.
  ASSERT_EQ(GetFieldNameId(ctx(), 0, 2, &id), kOk);
  EXPECT_EQ(id, Id("b"));
  EXPECT_EQ(GetFieldNameId(ctx(), 0, 3, &id), kErrIndexOutOfRange);
  EXPECT_EQ(GetFieldNameId(ctx(), 0, 0, &id), kErrIndexOutOfRange);
  const char* text = nullptr;
  int len = 0;
  ASSERT_EQ(GetFieldName(ctx(), 0, 1, &text, &len), kOk);
  // The name is read with its returned length, so the check does not rely on a terminator.
  EXPECT_EQ(std::string(text, len), "alpha");
  ASSERT_EQ(PushCellArray(ctx(), 1, std::vector<int32_t>{1}.data()), kOk);
  EXPECT_EQ(GetFieldNameId(ctx(), 0, 1, &id), kErrWrongType);
}

TEST_F(Containers, ElementsAndFieldsAreCopiedOut) {
  PushStruct({{"a", 1}, {"b", 2}});
  // A plain struct is indexed as a single record: element 1 is the whole struct, not field a, and
  // element 2 does not exist although there are two fields.
  ASSERT_EQ(PushListElement(ctx(), 0, 2), kErrIndexOutOfRange);
  ASSERT_EQ(PushListElement(ctx(), 0, 1), kOk);
  EXPECT_EQ(Words(ctx(), 0), Words(ctx(), 1));
  EXPECT_EQ(Desc(ctx(), 0).aux, kContainerStruct);
  // The copy is now on top, so depth 1 names the original struct.
  ASSERT_EQ(PushStructField(ctx(), 1, Id("b")), kOk);
  EXPECT_EQ(Words(ctx(), 0), W{Bits(2)});
  EXPECT_EQ(PushStructField(ctx(), 1, Id("zz")), kErrUndefField);
  // Name id 0 is what unnamed elements carry, and it matches no field here.
  EXPECT_EQ(PushStructField(ctx(), 1, 0), kErrUndefField);
  EXPECT_EQ(PushStructField(ctx(), 0, Id("a")), kErrWrongType);

  PushScalar(ctx(), 5);
  PushText(ctx(), u"x");
  ASSERT_EQ(PackList(ctx(), 2, false, nullptr, 0), kOk);
  // Elements count from 1, so 2 is the text. Its push moves the list to depth 1, which the two
  // refused calls below use.
  ASSERT_EQ(PushListElement(ctx(), 0, 2), kOk);
  EXPECT_EQ(Desc(ctx(), 0).aux, kBlockCharArray);
  EXPECT_EQ(PushListElement(ctx(), 1, 3), kErrIndexOutOfRange);
  EXPECT_EQ(PushListElement(ctx(), 1, 0), kErrIndexOutOfRange);
}

TEST_F(Containers, UnpackListSkipsTheDimsElement) {
  ASSERT_EQ(PushCellArray(ctx(), 2, std::vector<int32_t>{2, 2}.data()), kOk);
  int32_t n = 0;
  ASSERT_EQ(UnpackList(ctx(), &n), kOk);
  // The dims element is neither counted nor pushed. The four empty cells become four descriptors
  // without data, which is why data_top returns to 0.
  EXPECT_EQ(n, 4);
  EXPECT_EQ(Count(ctx()), 4);
  EXPECT_EQ(ctx()->data_top, 0);

  PushScalar(ctx(), 1);
  PushText(ctx(), u"ab");
  PushScalar(ctx(), 3);
  ASSERT_EQ(PackList(ctx(), 3, false, nullptr, 0), kOk);
  const int32_t top = ctx()->data_top;
  ASSERT_EQ(UnpackList(ctx(), &n), kOk);
  EXPECT_EQ(n, 3);
  // Only the three element headers of two words each disappear: 3 + 5 + 3 = 11 words shrink to 5.
  // The first element ends up deepest.
  EXPECT_EQ(ctx()->data_top, top - 6);
  EXPECT_EQ(Words(ctx(), 0), W{Bits(3)});
  EXPECT_EQ(Desc(ctx(), 1).aux, kBlockCharArray);
  EXPECT_EQ(Words(ctx(), 2), W{Bits(1)});
}

TEST_F(Containers, ReshapeTopOfMatrices) {
  PushMat(ctx(), 2, 3, {1, 2, 3, 4, 5, 6});
  ASSERT_EQ(ReshapeTop(ctx(), 2, std::vector<int32_t>{3, 2}.data()), kOk);
  EXPECT_EQ(Desc(ctx(), 0).aux, 2u);
  EXPECT_EQ(Desc(ctx(), 0).size, 6u);
  // Without dims the matrix becomes a column: aux 1 with the same 6 words.
  ASSERT_EQ(ReshapeTop(ctx(), 0, nullptr), kOk);
  EXPECT_EQ(Desc(ctx(), 0).aux, 1u);
  EXPECT_EQ(ReshapeTop(ctx(), 2, std::vector<int32_t>{2, 2}.data()), kErrBadSize);
  // The product of -2 and -3 is 6, the right number of elements, so this shows that negative dims
  // are refused on their own account.
  EXPECT_EQ(ReshapeTop(ctx(), 2, std::vector<int32_t>{-2, -3}.data()), kErrBadSize);
  // To three dims and back: a class-64 block, then a plain matrix again.
  ASSERT_EQ(ReshapeTop(ctx(), 3, std::vector<int32_t>{2, 1, 3}.data()), kOk);
  EXPECT_EQ(Desc(ctx(), 0).flags, kFlagBlock);
  // Three dims do not fit the descriptor's single column count, so the matrix becomes a block with
  // three head words in front of the data, the last padded with 0.
  EXPECT_EQ(Words(ctx(), 0), (W{Pair(kClassDouble, 3), Pair(2, 1), Pair(3, 0), Bits(1), Bits(2),
                                Bits(3), Bits(4), Bits(5), Bits(6)}));
  ASSERT_EQ(ReshapeTop(ctx(), 2, std::vector<int32_t>{1, 6}.data()), kOk);
  EXPECT_EQ(Desc(ctx(), 0).flags, 0u);
  EXPECT_EQ(Desc(ctx(), 0).aux, 6u);
  EXPECT_EQ(Words(ctx(), 0), (W{Bits(1), Bits(2), Bits(3), Bits(4), Bits(5), Bits(6)}));
  // The return to two dims takes the three head words out again, and the data moves back down over
  // them.
  EXPECT_EQ(ctx()->data_top, 6);
}

TEST_F(Containers, ReshapeTopRewritesArrayHeaders) {
  PushArray(ctx(), kBlockNumericArray, kClassInt8, {1, 4}, {1, 2, 3, 4});
  ASSERT_EQ(ReshapeTop(ctx(), 4, std::vector<int32_t>{1, 2, 1, 2}.data()), kOk);
  // Four dims need one head word more than two, so the single word of int8 data moves up by one
  // and the value grows from 3 words to 4.
  EXPECT_EQ(Words(ctx(), 0), (W{Pair(kClassInt8, 4), Pair(1, 2), Pair(1, 2), 0x04030201u}));
  ASSERT_EQ(ReshapeTop(ctx(), 2, std::vector<int32_t>{4, 1}.data()), kOk);
  // With two dims an int8 array stays a block, whereas the double matrix above became a plain one.
  EXPECT_EQ(Words(ctx(), 0), (W{Pair(kClassInt8, 2), Pair(4, 1), 0x04030201u}));
  EXPECT_EQ(ctx()->data_top, 3);
}

TEST_F(Containers, ReshapeListGivesAndRemovesArrayShapes) {
  for (double x : {1.0, 2.0, 3.0, 4.0}) PushScalar(ctx(), x);
  ASSERT_EQ(PackList(ctx(), 4, false, nullptr, 0), kOk);
  ASSERT_EQ(ReshapeList(ctx(), 0, nullptr), kOk);  // list form without dims: unchanged
  EXPECT_EQ(Desc(ctx(), 0).aux, kContainerList);
  // ReshapeTop also takes a list: the elements stay as they are and a dims element is put in
  // front, which makes it a cell array.
  ASSERT_EQ(ReshapeTop(ctx(), 2, std::vector<int32_t>{2, 2}.data()), kOk);
  EXPECT_EQ(Desc(ctx(), 0).aux, kContainerCell);
  EXPECT_EQ(Words(ctx(), 0), Cat({Dims({2, 2}), Header(0, 1, 1, 0), {Bits(1)}, Header(0, 1, 1, 0),
                                  {Bits(2)}, Header(0, 1, 1, 0), {Bits(3)}, Header(0, 1, 1, 0),
                                  {Bits(4)}}));
  ASSERT_EQ(ReshapeList(ctx(), 3, std::vector<int32_t>{1, 2, 2}.data()), kOk);
  // The dims element grows from 5 to 6 words for the third dim and replaces the old one, in front
  // of four scalar elements of 3 words each.
  EXPECT_EQ(Words(ctx(), 0).size(), 6u + 12u);
  EXPECT_EQ(Words(ctx(), 0)[2], Pair(4, 2));
  ASSERT_EQ(ReshapeList(ctx(), 0, nullptr), kOk);  // array form: back to a list
  EXPECT_EQ(Desc(ctx(), 0).aux, kContainerList);
  EXPECT_EQ(Desc(ctx(), 0).size, 12u);
  EXPECT_EQ(ctx()->data_top, 12);
  EXPECT_EQ(ReshapeList(ctx(), kMaxContainerDims + 1, std::vector<int32_t>(17, 1).data()),
            kErrOutOfRangeArg);
}

TEST_F(Containers, ListToStructArrayUnitesFields) {
  PushStruct({{"a", 1}, {"b", 2}});
  PushStruct({{"b", 3}, {"a", 4}});
  ASSERT_EQ(PackList(ctx(), 2, false, nullptr, 0), kOk);
  ASSERT_EQ(ListToStructArray(ctx()), kOk);
  ASSERT_EQ(Count(ctx()), 1);
  EXPECT_EQ(Desc(ctx(), 0).aux, kContainerStructArray);
  // The last value's fields come first.
  EXPECT_EQ(Words(ctx(), 0), Cat({Dims({2, 1, 2}), Field("b", 2), Field("a", 1), Field("b", 3),
                                  Field("a", 4)}));
  // Nothing of the source list remains below the result.
  EXPECT_EQ(ctx()->data_top, static_cast<int32_t>(Desc(ctx(), 0).size));

  // A 1 x 2 struct array of fields a, b, record by record.
  ASSERT_EQ(PushListElement(ctx(), 0, 2), kOk);
  EXPECT_EQ(Words(ctx(), 0), Cat({Field("b", 3), Field("a", 4)}));
  int32_t field = Id("a");
  // The record pushed above has moved the struct array to depth 1; after this push it is at depth
  // 2.
  ASSERT_EQ(PushStructArrayField(ctx(), 1, 1, field), kOk);
  EXPECT_EQ(Words(ctx(), 0), W{Bits(1)});
  EXPECT_EQ(PushStructArrayField(ctx(), 2, 3, field), kErrIndexOutOfRange);
  EXPECT_EQ(PushStructArrayField(ctx(), 2, 1, Id("c")), kErrUndefField);
}

TEST_F(Containers, ListToStructArrayFillsMissingFields) {
  PushStruct({{"a", 1}, {"b", 2}});
  PushStruct({{"b", 3}, {"c", 4}});
  ASSERT_EQ(PackList(ctx(), 2, false, nullptr, 0), kOk);
  ASSERT_EQ(ListToStructArray(ctx()), kOk);
  // The last struct gives b and c, then the first adds a. A field that a record lacks is stored as
  // a bare header, so every record has all three.
  EXPECT_EQ(Words(ctx(), 0), Cat({Dims({2, 1, 3}), Field("b", 2), EmptyField("c"), Field("a", 1),
                                  Field("b", 3), Field("c", 4), EmptyField("a")}));
  int32_t ndims = 0, count = 0, fields = 0;
  int32_t dims[kMaxContainerDims + 1] = {};
  ASSERT_EQ(GetContainerDims(ctx(), 0, 's', &ndims, dims, &count, &fields, nullptr), kOk);
  // The stored dims are {2, 1, 3}, but the last is the field count: it is reported apart and left
  // out of ndims, which is 2.
  EXPECT_EQ((std::vector<int32_t>{ndims, dims[0], dims[1], count, fields}),
            (std::vector<int32_t>{2, 2, 1, 2, 3}));
}

TEST_F(Containers, ListToStructArrayStacksStructArrays) {
  // Two 1 x 2 struct arrays give a 2 x 2 one, row after row.
  for (double base : {10.0, 20.0}) {
    PushStruct({{"a", base + 1}});
    PushStruct({{"a", base + 2}});
    ASSERT_EQ(PackList(ctx(), 2, false, nullptr, 0), kOk);
    ASSERT_EQ(ListToStructArray(ctx()), kOk);
    // The dims given here cover the records only; the field count stays with the container. Each 2
    // x 1 result is turned into a 1 x 2 row before the stacking.
    ASSERT_EQ(ReshapeList(ctx(), 2, std::vector<int32_t>{1, 2}.data()), kOk);
  }
  ASSERT_EQ(PackList(ctx(), 2, false, nullptr, 0), kOk);
  ASSERT_EQ(ListToStructArray(ctx()), kOk);
  EXPECT_EQ(Words(ctx(), 0), Cat({Dims({2, 2, 1}), Field("a", 11), Field("a", 12), Field("a", 21),
                                  Field("a", 22)}));
  // A single struct gives a struct; mismatched columns give 20.
  PushStruct({{"a", 1}});
  ASSERT_EQ(PackList(ctx(), 1, false, nullptr, 0), kOk);
  ASSERT_EQ(ListToStructArray(ctx()), kOk);
  EXPECT_EQ(Desc(ctx(), 0).aux, kContainerStruct);
  EXPECT_EQ(Words(ctx(), 0), Field("a", 1));
  // This packs the 2 x 2 struct array with the single struct, which has one column, so the rows
  // cannot be stacked.
  ASSERT_EQ(PackList(ctx(), 2, false, nullptr, 0), kOk);
  const W list = Words(ctx(), 0);
  EXPECT_EQ(ListToStructArray(ctx()), kErrIncompSize);
  // The refusal must leave the list word for word as it was.
  EXPECT_EQ(Words(ctx(), 0), list);
}

TEST_F(Containers, ListToStructArrayOfACellArray) {
  PushStruct({{"a", 1}});
  PushStruct({{"a", 2}});
  ASSERT_EQ(PackList(ctx(), 2, false, nullptr, 0), kOk);
  ASSERT_EQ(ReshapeTop(ctx(), 2, std::vector<int32_t>{1, 2}.data()), kOk);
  ASSERT_EQ(Desc(ctx(), 0).aux, kContainerCell);
  ASSERT_EQ(ListToStructArray(ctx()), kOk);
  // The cell array's own 1 x 2 shape is not carried over: its two structs give a 2 x 1 struct
  // array, as a list would.
  EXPECT_EQ(Words(ctx(), 0), Cat({Dims({2, 1, 1}), Field("a", 1), Field("a", 2)}));
}

TEST_F(Containers, StructArrayWithoutFieldsCountsItsRecords) {
  ASSERT_EQ(PushEmptyStruct(ctx()), kOk);
  ASSERT_EQ(PushEmptyStruct(ctx()), kOk);
  ASSERT_EQ(PushEmptyStruct(ctx()), kOk);
  ASSERT_EQ(PackList(ctx(), 3, false, nullptr, 0), kOk);
  ASSERT_EQ(ListToStructArray(ctx()), kOk);
  // With no fields there are no elements after the dims, so the dims are the sole record of the
  // count of 3.
  EXPECT_EQ(Words(ctx(), 0), Dims({3, 1, 0}));
  int32_t ndims = 0, count = 0, fields = 0;
  int32_t dims[kMaxContainerDims + 1] = {};
  ASSERT_EQ(GetContainerDims(ctx(), 0, 's', &ndims, dims, &count, &fields, nullptr), kOk);
  EXPECT_EQ((std::vector<int32_t>{ndims, dims[0], dims[1], count, fields}),
            (std::vector<int32_t>{2, 3, 1, 3, 0}));
  ASSERT_EQ(PushListElement(ctx(), 0, 3), kOk);
  // An existing record without fields comes out as an empty struct, while index 4 is still
  // refused.
  EXPECT_EQ(Desc(ctx(), 0).aux, kContainerStruct);
  EXPECT_EQ(Desc(ctx(), 0).size, 0u);
  EXPECT_EQ(PushListElement(ctx(), 1, 4), kErrIndexOutOfRange);
}

TEST_F(Containers, CountsBeyondTheElementsAreRefused) {
  // The counts come from the dims: dims promising more cells or records
  // than the data can hold mark the container as malformed.
  struct Case { uint32_t aux; std::vector<uint32_t> dims; int elements; int rc; };
  // Each promised element needs at least its 2-word header. Five cells need 10 words where two
  // scalar cells give 6, and two records of two fields need 8 where 6 are present. The 7 x 1 case
  // has no fields, so it needs no elements at all.
  const Case cases[] = {{kContainerCell, {1, 2}, 2, kOk},
                        {kContainerCell, {1, 5}, 2, kErrWrongType},
                        {kContainerCell, {3, 3}, 4, kErrWrongType},
                        {kContainerStructArray, {2, 1, 1}, 2, kOk},
                        {kContainerStructArray, {2, 1, 2}, 2, kErrWrongType},
                        {kContainerStructArray, {7, 1, 0}, 0, kOk}};
  for (const Case& c : cases) {
    W body = Dims(c.dims);
    for (int k = 0; k < c.elements; ++k) {
      const W e = c.aux == kContainerCell ? Cat({Header(0, 1, 1, 0), {Bits(k)}}) : Field("a", k);
      body.insert(body.end(), e.begin(), e.end());
    }
    PushRaw(ctx(), kFlagContainer, c.aux, body);
    int32_t count = -1;
    EXPECT_EQ(GetContainerDims(ctx(), 0, 0, nullptr, nullptr, &count, nullptr, nullptr), c.rc)
        << c.dims[0] << "x" << c.dims[1];
    if (c.rc == kOk) {
      EXPECT_EQ(count, static_cast<int32_t>(c.dims[0] * c.dims[1]));
    }
    // Removes the container, so each case starts from an empty stack.
    PopValue(ctx());
  }
}

TEST_F(Containers, ListToStructArrayRefusals) {
  ASSERT_EQ(PushEmptyList(ctx()), kOk);
  ASSERT_EQ(ListToStructArray(ctx()), kOk);
  EXPECT_EQ(Desc(ctx(), 0).aux, kContainerStruct);
  EXPECT_EQ(Desc(ctx(), 0).size, 0u);
  // The empty list has just become an empty struct, and a second conversion is refused because the
  // top is no longer a list.
  EXPECT_EQ(ListToStructArray(ctx()), kErrWrongType);  // a struct, not a list
  PushStruct({{"a", 1}});
  PushScalar(ctx(), 2);
  ASSERT_EQ(PackList(ctx(), 2, false, nullptr, 0), kOk);
  const W list = Words(ctx(), 0);
  const int32_t top = ctx()->data_top;
  EXPECT_EQ(ListToStructArray(ctx()), kErrWrongType);
  EXPECT_EQ(Words(ctx(), 0), list);
  // The scalar in second place makes the conversion fail, and data_top must show no leftover
  // working data.
  EXPECT_EQ(ctx()->data_top, top);
}

TEST_F(Containers, FieldUnionForConcatenation) {
  PushStruct({{"a", 1}, {"b", 2}});
  PushStruct({{"b", 3}, {"c", 4}});
  int32_t ids[4] = {};
  int32_t n = 0;
  ASSERT_EQ(CollectStructFieldUnion(ctx(), 2, ids, 4, &n), kOk);
  // The union starts with the top struct, giving b and c, and the one below adds only a. The next
  // call has room for 2 ids where 3 are needed.
  EXPECT_EQ((std::vector<int32_t>(ids, ids + n)),
            (std::vector<int32_t>{Id("b"), Id("c"), Id("a")}));
  EXPECT_EQ(CollectStructFieldUnion(ctx(), 2, ids, 2, &n), kErrDataOverflow);
  PushScalar(ctx(), 1);
  // The scalar is now one of the top two values. The error differs from the kErrWrongType used
  // elsewhere in these tests.
  EXPECT_EQ(CollectStructFieldUnion(ctx(), 2, ids, 4, &n), kErrWrongType46);
}

}  // namespace
}  // namespace kvx
