#include "handle.hpp"

#include <gtest/gtest.h>

#include <type_traits>
#include <vector>

namespace quorvel {
namespace {

std::vector<int> released;
void release_id(int id) { released.push_back(id); }
using Id = Handle<int, release_id>;
// A copy would release the same handle twice.
static_assert(!std::is_copy_constructible_v<Id> && !std::is_copy_assignable_v<Id>);

TEST(Handle, ReleasesOnceWhateverIsMovedWhere) {
  released.clear();
  {
    Id a(3);
    Id b(std::move(a));
    EXPECT_FALSE(a);  // NOLINT(bugprone-use-after-move): the moved-from owner is empty by contract
    Id c(5);
    c = std::move(b);  // 5 goes now, 3 moves on
    EXPECT_EQ(released, std::vector<int>{5});
    EXPECT_EQ(c.get(), 3);
    Id d(7);
    EXPECT_EQ(d.release(), 7);
    Id none;
    none.reset();
  }
  EXPECT_EQ(released, (std::vector<int>{5, 3}));
}

}  // namespace
}  // namespace quorvel
