#include "graphics/render/depth_sort.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <algorithm>
#include <map>
#include <vector>

namespace kvx {
namespace {

// What the flush handed back, in order.
struct Emitted {
  int kind = 0;  // 1 point, 2 segment, 3 triangle
  int owner = 0;
  int32_t index = 0;
  float x[3] = {}, y[3] = {}, z[3] = {};
  int32_t edge[3] = {};
  bool front = false;
};

// Owners are tags: the address of an element of this array.
const double kOwners[16] = {};
const double* Owner(int k) { return &kOwners[k]; }
int OwnerTag(const double* p) { return static_cast<int>(p - kOwners); }

void OnPoint(void* c, const double* owner, const double*, int32_t index, float x, float y,
             float z) {
  Emitted e;
  e.kind = 1;
  e.owner = OwnerTag(owner);
  e.index = index;
  e.x[0] = x, e.y[0] = y, e.z[0] = z;
  static_cast<std::vector<Emitted>*>(c)->push_back(e);
}

void OnLine(void* c, const double* owner, const double*, int32_t index, const float* x,
            const float* y, const float* z, const int32_t* edge) {
  Emitted e;
  e.kind = 2;
  e.owner = OwnerTag(owner);
  e.index = index;
  for (int k = 0; k < 2; ++k) e.x[k] = x[k], e.y[k] = y[k], e.z[k] = z[k], e.edge[k] = edge[k];
  static_cast<std::vector<Emitted>*>(c)->push_back(e);
}

void OnTriangle(void* c, const double* owner, const double*, int32_t index, const float* x,
                const float* y, const float* z, const int32_t* edge, bool front) {
  Emitted e;
  e.kind = 3;
  e.owner = OwnerTag(owner);
  e.index = index;
  e.front = front;
  for (int k = 0; k < 3; ++k) e.x[k] = x[k], e.y[k] = y[k], e.z[k] = z[k], e.edge[k] = edge[k];
  static_cast<std::vector<Emitted>*>(c)->push_back(e);
}

struct V {
  float x, y, z;
};

class DepthSortTest : public ::testing::Test {
 protected:
  // A list of `slots` primitives (cells of 8 bytes keep the buffer aligned).
  DepthSortList* Make(int slots, bool flip = false) {
    buffer.assign(static_cast<size_t>((48 + 96 * slots) / 8), 0.0);
    return list = InitDepthSortList(buffer.data(), 48 + 96 * static_cast<size_t>(slots), flip);
  }
  int Tri(int owner, V a, V b, V c, uint8_t edges = 7, int32_t index = 0) {
    return AddDepthTriangle(list, Owner(owner), nullptr, index, {a.x, a.y, a.z}, {b.x, b.y, b.z},
                            {c.x, c.y, c.z}, {true, true, edges});
  }
  int Seg(int owner, V a, V b) {
    return AddDepthLine(list, Owner(owner), nullptr, 0, a.x, a.y, a.z, b.x, b.y, b.z);
  }
  int Pt(int owner, V a) { return AddDepthPoint(list, Owner(owner), nullptr, 0, a.x, a.y, a.z); }
  std::vector<Emitted> Flush() {
    std::vector<Emitted> out;
    FlushDepthSortList(list, OnPoint, OnLine, OnTriangle, &out);
    return out;
  }
  std::vector<int> Owners(const std::vector<Emitted>& out) {
    std::vector<int> o;
    for (const Emitted& e : out) o.push_back(e.owner);
    return o;
  }

  void AddCycle();

  std::vector<double> buffer;
  DepthSortList* list = nullptr;
};

// Barycentric depth of a triangle at (px, py); false outside it (with a margin).
bool DepthAt(const Emitted& t, double px, double py, double* z) {
  const double x0 = t.x[0], y0 = t.y[0], x1 = t.x[1], y1 = t.y[1], x2 = t.x[2], y2 = t.y[2];
  const double d = (y1 - y2) * (x0 - x2) + (x2 - x1) * (y0 - y2);
  if (std::fabs(d) < 1e-9) return false;
  const double a = ((y1 - y2) * (px - x2) + (x2 - x1) * (py - y2)) / d;
  const double b = ((y2 - y0) * (px - x2) + (x0 - x2) * (py - y2)) / d;
  const double c = 1 - a - b;
  const double m = 0.02;
  if (a < m || b < m || c < m) return false;
  *z = a * t.z[0] + b * t.z[1] + c * t.z[2];
  return true;
}

// The painter's order holds: wherever two emitted triangles overlap, the
// later one is not behind the earlier one (sampled over the intersection of
// their bounding boxes).
void ExpectPainterOrder(const std::vector<Emitted>& out, double slack = 0.05) {
  auto box = [](const Emitted& t, double* b) {
    b[0] = std::fmin(t.x[0], std::fmin(t.x[1], t.x[2]));
    b[1] = std::fmax(t.x[0], std::fmax(t.x[1], t.x[2]));
    b[2] = std::fmin(t.y[0], std::fmin(t.y[1], t.y[2]));
    b[3] = std::fmax(t.y[0], std::fmax(t.y[1], t.y[2]));
  };
  for (size_t i = 0; i < out.size(); ++i) {
    for (size_t j = i + 1; j < out.size(); ++j) {
      if (out[i].kind != 3 || out[j].kind != 3) continue;
      double a[4], b[4];
      box(out[i], a);
      box(out[j], b);
      const double x0 = std::fmax(a[0], b[0]), x1 = std::fmin(a[1], b[1]);
      const double y0 = std::fmax(a[2], b[2]), y1 = std::fmin(a[3], b[3]);
      if (!(x0 < x1 && y0 < y1)) continue;
      constexpr int kSteps = 16;
      for (int gx = 0; gx <= kSteps; ++gx) {
        for (int gy = 0; gy <= kSteps; ++gy) {
          const double px = x0 + (x1 - x0) * gx / kSteps, py = y0 + (y1 - y0) * gy / kSteps;
          double zi, zj;
          if (DepthAt(out[i], px, py, &zi) && DepthAt(out[j], px, py, &zj)) {
            ASSERT_GE(zj, zi - slack) << "pieces " << i << " (owner " << out[i].owner << ") and "
                                      << j << " (owner " << out[j].owner << ") at " << px << ","
                                      << py;
          }
        }
      }
    }
  }
}

double Area(const Emitted& t) {
  return std::fabs((t.x[1] - t.x[0]) * (t.y[2] - t.y[0]) - (t.x[2] - t.x[0]) * (t.y[1] - t.y[0])) /
         2;
}

std::map<int, double> AreaByOwner(const std::vector<Emitted>& out) {
  std::map<int, double> a;
  for (const Emitted& e : out)
    if (e.kind == 3) a[e.owner] += Area(e);
  return a;
}

TEST_F(DepthSortTest, CapacityFollowsTheBufferSize) {
  std::vector<double> small(8);
  EXPECT_EQ(InitDepthSortList(small.data(), 47, false), nullptr);
  EXPECT_EQ(AddDepthPoint(nullptr, Owner(0), nullptr, 0, 1, 2, 3), kDepthNoList);
  EXPECT_EQ(AddDepthLine(nullptr, Owner(0), nullptr, 0, 1, 2, 3, 4, 5, 6), kDepthNoList);
  EXPECT_NE(InitDepthSortList(small.data(), 48, false), nullptr);
  Make(3);
  for (int k = 0; k < 3; ++k) EXPECT_EQ(Pt(0, {float(k), 0, 0}), kDepthAdded);
  EXPECT_EQ(Pt(0, {9, 9, 9}), kDepthListFull);
  EXPECT_EQ(Seg(0, {0, 0, 0}, {1, 1, 1}), kDepthListFull);
  // An unwanted facing is dropped before the full test.
  EXPECT_EQ(AddDepthTriangle(list, Owner(0), nullptr, 0, {0, 0, 0}, {10, 0, 0}, {0, 10, 0},
                             {false, true, 7}),
            kDepthAdded);
  EXPECT_EQ(Tri(0, {0, 0, 0}, {10, 0, 0}, {0, 10, 0}), kDepthListFull);
  // NaN coordinates are dropped at the door.
  Make(2);
  const float nan = std::numeric_limits<float>::quiet_NaN();
  EXPECT_EQ(Pt(0, {nan, 0, 0}), kDepthAdded);
  EXPECT_EQ(Seg(0, {0, 0, 0}, {1, nan, 1}), kDepthAdded);
  EXPECT_TRUE(Flush().empty());
  FlushDepthSortList(nullptr, OnPoint, OnLine, OnTriangle, nullptr);
}

TEST_F(DepthSortTest, FacingAndClip) {
  Make(8);
  // Counter-clockwise in y-up pixels is front-facing; flipped in y-down.
  EXPECT_EQ(AddDepthTriangle(list, Owner(1), nullptr, 0, {0, 0, 0}, {10, 0, 0}, {0, 10, 0},
                             {true, false, 7}),
            kDepthAdded);
  EXPECT_EQ(AddDepthTriangle(list, Owner(2), nullptr, 0, {0, 0, 0}, {0, 10, 0}, {10, 0, 0},
                             {true, false, 7}),
            kDepthAdded);  // back-facing, not kept
  SetDepthSortClip(list, 0, 100, 0, 100);
  EXPECT_EQ(Pt(3, {200, 50, 0}), kDepthAdded);        // outside: dropped
  EXPECT_EQ(Seg(4, {-5, 10, 0}, {-1, 20, 0}), kDepthAdded);  // both left: dropped
  EXPECT_EQ(Seg(5, {-5, 10, 1}, {5, 20, 1}), kDepthAdded);   // crosses the edge: kept
  std::vector<Emitted> out = Flush();
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0].owner, 1);
  EXPECT_TRUE(out[0].front);
  EXPECT_EQ(out[1].owner, 5);

  Make(4, true);
  EXPECT_EQ(AddDepthTriangle(list, Owner(1), nullptr, 0, {0, 0, 0}, {10, 0, 0}, {0, 10, 0},
                             {true, true, 5}),
            kDepthAdded);
  out = Flush();
  ASSERT_EQ(out.size(), 1u);
  EXPECT_FALSE(out[0].front);
  // Vertices come back in decreasing depth with the edges kept on theirs.
  EXPECT_EQ(out[0].edge[0] + out[0].edge[1] + out[0].edge[2], 2 + 3 + 2);
}

TEST_F(DepthSortTest, QuadHidesItsDiagonal) {
  Make(4);
  EXPECT_EQ(AddDepthQuad(list, Owner(1), nullptr, 7, {0, 0, 0}, {10, 0, 0}, {10, 10, 0},
                         {0, 10, 0}, {true, true, 15}),
            kDepthAdded);
  const std::vector<Emitted> out = Flush();
  ASSERT_EQ(out.size(), 2u);
  for (const Emitted& t : out) {
    EXPECT_EQ(t.index, 7);
    int hidden = 0;
    for (int k = 0; k < 3; ++k) hidden += t.edge[k] == 3;
    EXPECT_EQ(hidden, 1);
  }
}

TEST_F(DepthSortTest, PointsAndSeparateSegmentsGoFarthestFirst) {
  Make(8);
  Pt(1, {10, 10, 5});
  Seg(2, {0, 0, -3}, {5, 80, 1});
  Pt(3, {50, 50, -7});
  Seg(4, {40, 0, 9}, {90, 0, 2});
  EXPECT_EQ(Owners(Flush()), (std::vector<int>{3, 2, 1, 4}));
}

TEST_F(DepthSortTest, CrossingSegmentsDeeperFirstAndNeverCut) {
  struct Case {
    V a0, a1, b0, b1;
    int first;
  };
  const Case cases[] = {
      // A is deeper at the crossing though its far end is nearer overall.
      {{0, 0, 10}, {100, 100, -10}, {0, 100, 5}, {100, 0, 1}, 1},
      {{0, 0, 10}, {100, 100, 6}, {0, 100, -5}, {100, 0, 9}, 2},
  };
  for (const Case& c : cases) {
    Make(8);
    Seg(1, c.a0, c.a1);
    Seg(2, c.b0, c.b1);
    const std::vector<Emitted> out = Flush();
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].owner, c.first);
  }
}

TEST_F(DepthSortTest, PointAgainstTriangle) {
  struct Case {
    V p;
    std::vector<int> order;
  };
  // The triangle's plane is z = 0.2 x - 10.
  const Case cases[] = {
      {{25, 25, -6}, {1, 2}},  // behind the plane: first
      {{25, 25, -4}, {2, 1}},  // in front: after
      // On the triangle's edge the first order by largest depth decides.
      {{25, 0, -4}, {1, 2}},
  };
  for (const Case& c : cases) {
    Make(4);
    Pt(1, c.p);
    Tri(2, {0, 0, -10}, {100, 0, 10}, {0, 100, -10});
    EXPECT_EQ(Owners(Flush()), c.order) << c.p.x << "," << c.p.z;
  }
}

TEST_F(DepthSortTest, SegmentPiercingATriangleIsCutAtItsPlane) {
  Make(8);
  Tri(1, {0, 0, 0}, {100, 0, 0}, {0, 100, 0});
  Seg(2, {20, 20, -10}, {30, 30, 10});
  // Drawn before the cut; the restart after it must not draw it again.
  Pt(3, {500, 500, -100});
  std::vector<Emitted> out = Flush();
  ASSERT_EQ(out.size(), 4u);
  EXPECT_EQ(Owners(out), (std::vector<int>{3, 2, 1, 2}));
  out.erase(out.begin());
  // The piece behind ends at the plane, the piece in front starts there.
  EXPECT_FLOAT_EQ(out[0].z[0], 0);
  EXPECT_FLOAT_EQ(out[0].z[1], -10);
  EXPECT_EQ(out[0].edge[0], 3);  // the cut point
  EXPECT_FLOAT_EQ(out[2].z[0], 10);
  EXPECT_FLOAT_EQ(out[2].z[1], 0);
  EXPECT_FLOAT_EQ(out[2].x[1], 25);
  EXPECT_EQ(out[2].edge[1], 3);
  // A segment that only touches the plane at its end is not cut.
  Make(8);
  Tri(1, {0, 0, 0}, {100, 0, 0}, {0, 100, 0});
  Seg(2, {20, 20, 0}, {30, 30, 10});
  EXPECT_EQ(Owners(Flush()), (std::vector<int>{1, 2}));
}

TEST_F(DepthSortTest, InterpenetratingTrianglesAreCut) {
  Make(16);
  Tri(1, {-80, -80, 0}, {80, -80, 0}, {0, 80, 0});
  Tri(2, {-60, -20, -40}, {60, -20, -40}, {0, 40, 40});
  const std::vector<Emitted> out = Flush();
  EXPECT_GT(out.size(), 2u);
  ExpectPainterOrder(out);
  // The pieces cover each triangle's projection exactly once.
  const std::map<int, double> area = AreaByOwner(out);
  EXPECT_NEAR(area.at(1), 160.0 * 160 / 2, 1);
  EXPECT_NEAR(area.at(2), 120.0 * 60 / 2, 1);
  // Every cut is a hidden edge: a piece never shows more drawn edges than
  // the original had outline length, and the cut line is never drawn.
  for (const Emitted& t : out) {
    for (int k = 0; k < 3; ++k) {
      if (t.edge[k] != 2 || t.owner != 2) continue;
      const int j = (k + 1) % 3;
      // A drawn edge of triangle 2 lies on its outline: z is not 0 at both ends
      // unless it is an original edge.
      EXPECT_FALSE(std::fabs(t.z[k]) < 0.01 && std::fabs(t.z[j]) < 0.01);
    }
  }
}

TEST_F(DepthSortTest, VertexOnTheCuttingPlaneGivesTwoPieces) {
  Make(16);
  Tri(1, {-80, -80, 0}, {80, -80, 0}, {0, 80, 0});
  // One vertex in the plane z = 0, one in front, one behind.
  Tri(2, {-40, -30, 0}, {40, -30, -30}, {0, 30, 30});
  const std::vector<Emitted> out = Flush();
  int pieces = 0;
  for (const Emitted& e : out) pieces += e.owner == 2;
  EXPECT_EQ(pieces, 2);
  ExpectPainterOrder(out);
}

// Three long triangles, each in front of the next where they overlap.
void DepthSortTest::AddCycle() {
  const double r = 20, L = 60, w = 14, k = 0.5;
  for (int i = 0; i < 3; ++i) {
    const double a = 2 * M_PI * i / 3;
    const double dx = std::cos(a), dy = std::sin(a), nx = -dy, ny = dx;
    const double cx = -r * nx, cy = -r * ny;
    const V v0{float(cx - L * dx + w * nx), float(cy - L * dy + w * ny), float(-k * L)};
    const V v1{float(cx - L * dx - w * nx), float(cy - L * dy - w * ny), float(-k * L)};
    const V v2{float(cx + L * dx), float(cy + L * dy), float(k * L)};
    Tri(i + 1, v0, v1, v2);
  }
}

TEST_F(DepthSortTest, CycleIsResolvedByCutting) {
  Make(32);
  AddCycle();
  const std::vector<Emitted> out = Flush();
  EXPECT_GT(out.size(), 3u);
  ExpectPainterOrder(out);
  const std::map<int, double> area = AreaByOwner(out);
  ASSERT_EQ(area.size(), 3u);
}

TEST_F(DepthSortTest, CycleWithoutFreeSlotsEmitsEachOnce) {
  Make(3);
  AddCycle();
  std::vector<int> owners = Owners(Flush());
  ASSERT_EQ(owners.size(), 3u);
  std::sort(owners.begin(), owners.end());
  EXPECT_EQ(owners, (std::vector<int>{1, 2, 3}));
}

TEST_F(DepthSortTest, TouchingCoplanarAndDegenerateFacetsAreNotCut) {
  struct Case {
    const char* name;
    V a[3], b[3];
  };
  const Case cases[] = {
      {"touching", {{0, 0, 0}, {50, 0, -5}, {0, 50, 5}}, {{50, 0, 3}, {0, 50, -3}, {50, 50, 0}}},
      {"coplanar", {{0, 0, 0}, {60, 0, 0}, {0, 60, 0}}, {{10, 10, 0}, {70, 10, 0}, {10, 70, 0}}},
      {"tilted coplanar",
       {{0, 0, 0}, {60, 0, 6}, {0, 60, 12}},
       {{10, 10, 3}, {70, 10, 9}, {10, 70, 15}}},
      {"degenerate", {{0, 0, -5}, {30, 30, 5}, {60, 60, 15}}, {{0, 60, 0}, {60, 0, 0}, {0, 0, 0}}},
      {"point-like", {{20, 20, 1}, {20, 20, 1}, {20, 20, 1}}, {{0, 0, 0}, {60, 0, 0}, {0, 60, 0}}},
  };
  for (const Case& c : cases) {
    Make(16);
    Tri(1, c.a[0], c.a[1], c.a[2]);
    Tri(2, c.b[0], c.b[1], c.b[2]);
    std::vector<int> owners = Owners(Flush());
    std::sort(owners.begin(), owners.end());
    EXPECT_EQ(owners, (std::vector<int>{1, 2})) << c.name;
  }
}

// A scene of many crossing triangles ends and keeps the painter's order.
TEST_F(DepthSortTest, RandomSceneEndsInPainterOrder) {
  uint32_t seed = 12345;
  auto next = [&]() {
    seed = seed * 1664525u + 1013904223u;
    return static_cast<float>((seed >> 8) % 2001) / 10.0f - 100.0f;  // -100 .. 100
  };
  // Few slots (cuts run out), many, and a scene large enough for the flush
  // to look up overlaps in its screen buckets.
  struct Case {
    int slots, triangles;
    float size;
  };
  for (const Case c : {Case{24, 12, 100}, Case{400, 12, 100}, Case{4000, 90, 25}}) {
    Make(c.slots);
    for (int k = 0; k < c.triangles; ++k) {
      const float cx = next(), cy = next(), cz = next();
      auto corner = [&]() { return V{cx + next() * c.size / 100, cy + next() * c.size / 100,
                                     cz + next() * c.size / 100}; };
      Tri(k % 16, corner(), corner(), corner());
    }
    const std::vector<Emitted> out = Flush();
    EXPECT_GE(out.size(), size_t(c.triangles));
    if (c.slots >= 400) ExpectPainterOrder(out, 0.5);
  }
}

// A folded surface of 242 triangles seen at a slant: the flush that looks
// obstacles up in its screen buckets (a roomy list) hands back exactly what
// the one that scans the whole order (a list with few spare slots) does.
TEST_F(DepthSortTest, ScreenBucketsChangeNothing) {
  auto add = [&]() {
    const int n = 12;
    auto at = [&](int i, int j) {
      const double u = -1 + 2.0 * j / (n - 1), v = -1 + 2.0 * i / (n - 1);
      const double w = std::sin(3 * u) * std::cos(2 * v);
      // A slanted view: depth mixes v and the height, the screen y the other way.
      return V{float(200 + 150 * u), float(200 + 120 * v - 60 * w), float(40 * w - 30 * v)};
    };
    for (int i = 0; i + 1 < n; ++i)
      for (int j = 0; j + 1 < n; ++j) {
        const V a = at(i, j), b = at(i, j + 1), c = at(i + 1, j + 1), d = at(i + 1, j);
        const int32_t face = i * n + j;
        AddDepthTriangle(list, Owner(1), nullptr, face, {a.x, a.y, a.z}, {b.x, b.y, b.z},
                         {c.x, c.y, c.z}, {true, true, 3});
        AddDepthTriangle(list, Owner(1), nullptr, face, {a.x, a.y, a.z}, {c.x, c.y, c.z},
                         {d.x, d.y, d.z}, {true, true, 6});
      }
  };
  Make(4000);
  add();
  const std::vector<Emitted> indexed = Flush();
  Make(242 + 6);
  add();
  const std::vector<Emitted> scanned = Flush();
  ASSERT_EQ(indexed.size(), scanned.size());
  for (size_t k = 0; k < indexed.size(); ++k) {
    EXPECT_EQ(indexed[k].index, scanned[k].index) << k;
    EXPECT_EQ(std::memcmp(indexed[k].x, scanned[k].x, sizeof indexed[k].x), 0) << k;
  }
  ExpectPainterOrder(indexed, 0.5);
}

}  // namespace
}  // namespace kvx
