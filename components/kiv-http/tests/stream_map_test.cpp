// A session's stream map reusing the nodes of ended streams.
#include <gtest/gtest.h>

#include <memory>

#include "stream_map.hpp"

namespace {

using kiv::http::detail::StreamMap;

TEST(StreamMap, ReusedNodesHoldOnlyTheirNewStreamAndEndedStreamsGoAtOnce) {
  StreamMap<std::shared_ptr<int>> streams;
  auto first = std::make_shared<int>(1);
  std::weak_ptr<int> first_seen = first;
  streams.put(1, std::move(first));
  streams.drop(1);
  EXPECT_TRUE(first_seen.expired());  // not kept alive by the spare node
  EXPECT_TRUE(streams.empty());

  streams.put(3, std::make_shared<int>(3));  // on the spare node
  streams.put(5, std::make_shared<int>(5));  // on a new one
  ASSERT_EQ(streams.size(), 2u);
  EXPECT_EQ(streams.count(1), 0u);
  EXPECT_EQ(*streams.at(3), 3);
  EXPECT_EQ(*streams.at(5), 5);

  // An id in use is replaced, as `map[id] = value` does, and its old value goes.
  std::weak_ptr<int> three_seen = streams.at(3);
  streams.drop(5);
  streams.put(3, std::make_shared<int>(33));
  EXPECT_TRUE(three_seen.expired());
  ASSERT_EQ(streams.size(), 1u);
  EXPECT_EQ(*streams.at(3), 33);

  streams.drop(7);  // unknown: nothing
  EXPECT_EQ(streams.size(), 1u);
}

}  // namespace
