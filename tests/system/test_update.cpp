// Parts of the update that stand on their own: the importance sort of the playing list, and an
// update of a system that is not initialised.
#include "system/zavi_systemi.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

using namespace ZAVI;

namespace
{
int gCallbacks = 0;
ZAVI_RESULT ZAVI_CALL countingCallback(ZAVI_SYSTEM *, ZAVI_SYSTEM_CALLBACK_TYPE, void *, void *, void *)
{
    gCallbacks++;
    return ZAVI_OK;
}
} // namespace

// The sort orders by key, unsigned, and keeps equal keys in their order; the ring is whole again
// in both directions afterwards.
TEST(UpdateSort, StableByUnsignedKey)
{
    SystemI *system = ZAVI_NEW(SystemI);
    ASSERT_NE(system, nullptr);
    const std::vector<uint32_t> keys = {5, 0xFFFFFFFF, 3, 5, 0, 3, 0x80000000, 5, 1};
    std::vector<LinkedListNode> nodes(keys.size());
    for (size_t i = 0; i < keys.size(); i++)
    {
        nodes[i].setKey(keys[i]);
        nodes[i].setData(reinterpret_cast<void *>(i));
        nodes[i].addBefore(&system->mChannelUsedListHead);
    }
    system->sortChannelList();

    std::vector<size_t> expected(keys.size());
    for (size_t i = 0; i < expected.size(); i++)
    {
        expected[i] = i;
    }
    std::stable_sort(expected.begin(), expected.end(), [&](size_t a, size_t b) { return keys[a] < keys[b]; });

    std::vector<size_t> forward;
    for (LinkedListNode *node = system->mChannelUsedListHead.getNext(); node != &system->mChannelUsedListHead;
         node = node->getNext())
    {
        forward.push_back(reinterpret_cast<size_t>(node->getData()));
        ASSERT_EQ(node->getNext()->getPrev(), node);
    }
    EXPECT_EQ(forward, expected);
    EXPECT_EQ(system->mChannelUsedListHead.getPrev(), &nodes[expected.back()]);
    for (LinkedListNode &node : nodes)
    {
        node.removeNode();
    }
    ZAVI_DELETE(system);
}

TEST(Update, UninitialisedSystemCallsNoCallback)
{
    SystemI *system = ZAVI_NEW(SystemI);
    ASSERT_NE(system, nullptr);
    system->mCallback = countingCallback;
    system->mCallbackMask = ZAVI_CALLBACK_BEFORE_UPDATE | ZAVI_CALLBACK_AFTER_UPDATE;
    gCallbacks = 0;
    EXPECT_EQ(system->update(), ZAVI_ERR_NO_INIT_OR_DRIVER);
    EXPECT_EQ(gCallbacks, 0);
    EXPECT_EQ(system->close(), ZAVI_OK);
    ZAVI_DELETE(system);
}
