// The order of photos: fresh articles shuffled first, recently shown ones
// after them oldest first, at most four photos of each in their own order.
#include "PWPhotoQueue.h"

#include <cstdlib>
#include <map>

#include <gtest/gtest.h>

namespace {

PWArticle article(const std::string &id, int photos) {
    PWArticle a{id, "title " + id, "sub " + id, {}};
    for (int k = 0; k < photos; k++)
        a.photos.push_back({"http://s/" + id + "/" + std::to_string(k) + ".jpg",
                            id + "-" + std::to_string(k) + ".jpg"});
    return a;
}

// The articles of the queue, each once, in their order.
std::vector<std::string> articleOrder(const std::deque<PWPhoto> &queue) {
    std::vector<std::string> order;
    for (auto &p : queue)
        if (order.empty() || order.back() != p.article) order.push_back(p.article);
    return order;
}

PWRandom constant(long value) {
    return [value] { return value; };
}

}  // namespace

TEST(PWPhotoQueueTest, FreshArticlesComeFirstThenRecentOnesOldestFirst) {
    std::vector<PWArticle> four = {article("a1", 1), article("a2", 1), article("a3", 1),
                                   article("a4", 1)};
    static const struct {
        std::vector<std::string> recent;
        long random;
        std::vector<std::string> order;
    } kCases[] = {
        // Nothing recent: the shuffle swaps i-1 and random() % i for i = 4..2.
        {{}, 0, {"a2", "a3", "a4", "a1"}},
        {{}, 11, {"a1", "a2", "a3", "a4"}},  // 11 % 4 = 3, % 3 = 2, % 2 = 1: no swap
        {{"a3", "a1", "a2"}, 0, {"a4", "a3", "a1", "a2"}},
        {{"a3", "a1", "a2", "a4"}, 0, {"a3", "a1", "a2", "a4"}},
        // An id no article has is skipped.
        {{"gone", "a2", "a1", "a3"}, 0, {"a4", "a2", "a1", "a3"}},
    };
    for (auto &c : kCases) {
        auto queue = PWMakeQueue(four, c.recent, constant(c.random));
        EXPECT_EQ(articleOrder(queue), c.order)
            << "recent " << c.recent.size() << ", random " << c.random;
    }
}

TEST(PWPhotoQueueTest, AShuffleReachesEveryOrder) {
    std::vector<PWArticle> three = {article("a", 1), article("b", 1), article("c", 1)};
    std::map<std::vector<std::string>, int> seen;
    srandom(11);
    for (int i = 0; i < 600; i++)
        seen[articleOrder(PWMakeQueue(three, {}, [] { return random(); }))]++;
    EXPECT_EQ(seen.size(), 6u);
    for (auto &[order, count] : seen) EXPECT_GT(count, 50) << order[0] << order[1] << order[2];
}

TEST(PWPhotoQueueTest, AtMostFourPhotosOfEachArticleInTheirOrder) {
    std::vector<PWArticle> articles = {article("ten", 10), article("three", 3)};
    std::map<std::string, int> picks;
    srandom(5);
    for (int round = 0; round < 400; round++) {
        auto queue = PWMakeQueue(articles, {"ten", "three"}, [] { return random(); });
        ASSERT_EQ(queue.size(), 7u);
        for (size_t i = 0; i < 4; i++) {
            EXPECT_EQ(queue[i].article, "ten");
            if (i > 0) {
                EXPECT_LT(queue[i - 1].file, queue[i].file) << "photos out of order";
            }
            picks[queue[i].file]++;
        }
        EXPECT_EQ(queue[4].file, "three-0.jpg");
        EXPECT_EQ(queue[5].file, "three-1.jpg");
        EXPECT_EQ(queue[6].file, "three-2.jpg");
    }
    // Every photo of the ten is picked about 4 times in 10.
    for (int k = 0; k < 10; k++) {
        int n = picks["ten-" + std::to_string(k) + ".jpg"];
        EXPECT_GT(n, 100) << k;
        EXPECT_LT(n, 220) << k;
    }
    // The record carries the article's id and caption lines.
    auto queue = PWMakeQueue({article("x", 1)}, {}, constant(0));
    ASSERT_EQ(queue.size(), 1u);
    EXPECT_EQ(queue[0].url, "http://s/x/0.jpg");
    EXPECT_EQ(queue[0].title, "title x");
    EXPECT_EQ(queue[0].subtitle, "sub x");
}

TEST(PWPhotoQueueTest, NoArticlesMakeAnEmptyQueue) {
    EXPECT_TRUE(PWMakeQueue({}, {"a"}, constant(0)).empty());
}
