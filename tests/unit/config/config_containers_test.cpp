#include <gtest/gtest.h>

#include "config/common.h"
#include "config/pointer_array.h"

namespace {

using qv::config::PointerArray;

TEST(PointerArrayTest, GrowsByAStepChosenFromTheSize) {
  struct Case {
    int size;
    int growBy;
    int capacityAfterOneMore;
  };
  for (const Case& c : {Case{100, 0, 112}, Case{16000, 0, 17024}, Case{8, 0, 12}, Case{10, 50, 60}}) {
    PointerArray array(c.growBy);
    ASSERT_TRUE(array.SetSize(c.size));
    EXPECT_EQ(array.Capacity(), c.size);
    ASSERT_TRUE(array.SetSize(c.size + 1));
    EXPECT_EQ(array.Capacity(), c.capacityAfterOneMore) << c.size;
    EXPECT_EQ(array.Size(), c.size + 1);
  }
}

TEST(PointerArrayTest, NewElementsAreAlwaysNull) {
  PointerArray array;
  int marker = 0;
  ASSERT_TRUE(array.SetSize(4));
  for (int i = 0; i < 4; ++i) array[i] = &marker;
  ASSERT_TRUE(array.SetSize(2));
  ASSERT_TRUE(array.SetSize(4));  // within the capacity: the two come back cleared
  EXPECT_EQ(array[2], nullptr);
  EXPECT_EQ(array[3], nullptr);
  ASSERT_TRUE(array.SetSize(40));  // grown: old elements copied, new ones null
  EXPECT_EQ(array[1], &marker);
  EXPECT_EQ(array[39], nullptr);
  EXPECT_FALSE(array.SetSize(-1));
  EXPECT_EQ(array.Size(), 40);
  ASSERT_TRUE(array.SetSize(0));
  EXPECT_EQ(array.Data(), nullptr);
  EXPECT_EQ(array.Capacity(), 0);
}

struct Counted : qv::config::CQVFeatureElement, qv::config::CQVComponentObject {
  explicit Counted(int* count) : count_(count) {}
  ~Counted() override { ++*count_; }
  int* count_;
};

TEST(CommonObjectTest, DestructorReleasesWhatItOwns) {
  int destroyed = 0;
  {
    qv::config::CQVRenderCommon common;
    common.featureList.elements = new qv::config::CQVFeatureElement*[3]{new Counted(&destroyed), nullptr,
                                                                        new Counted(&destroyed)};
    common.featureList.count = 3;
    common.componentObject = new Counted(&destroyed);
  }
  EXPECT_EQ(destroyed, 3);
}

}  // namespace
