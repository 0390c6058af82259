// The channel list: one node per id, replacement, removal by id, and concurrent use
// from a reader and a writer.

#include "sdk/messaging/channel_list.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

namespace cloud {
namespace {

TEST(ChannelList, FindAddReplaceRemove) {
    _ChannelList_ list;
    EXPECT_EQ(list.TFind(5), nullptr);

    const auto first = list.TAddNode(5, std::string("owner-a"), true);
    const auto found = list.TFind(5);
    ASSERT_EQ(found, first);
    EXPECT_EQ(found->channelId, 5u);
    EXPECT_TRUE(found->channelExt);
    EXPECT_EQ(std::any_cast<std::string>(found->channelObj), "owner-a");

    const auto second = list.TAddNode(5, std::string("owner-b"), false);
    EXPECT_EQ(list.size(), 1u);
    EXPECT_EQ(list.TFind(5), second);
    EXPECT_FALSE(list.TFind(5)->channelExt);
    // A node handed out before the replacement stays valid.
    EXPECT_EQ(std::any_cast<std::string>(first->channelObj), "owner-a");

    list.TAddNode(6, {}, false);
    list.TRemoveNode(*first);  // removal goes by the id
    EXPECT_EQ(list.TFind(5), nullptr);
    EXPECT_NE(list.TFind(6), nullptr);
    list.TRemoveNode(*first);  // absent: nothing happens
    EXPECT_EQ(list.size(), 1u);
}

TEST(ChannelList, ReaderAndWriterOnTwoThreads) {
    _ChannelList_ list;
    std::atomic<bool> done{false};
    std::thread reader([&] {
        while (!done) {
            if (const auto node = list.TFind(3)) {
                EXPECT_EQ(node->channelId, 3u);
            }
        }
    });
    for (int i = 0; i < 2000; ++i) {
        const auto node = list.TAddNode(3, i, i % 2 == 0);
        if (i % 3 == 0) {
            list.TRemoveNode(*node);
        }
    }
    done = true;
    reader.join();
    EXPECT_LE(list.size(), 1u);
}

}  // namespace
}  // namespace cloud
