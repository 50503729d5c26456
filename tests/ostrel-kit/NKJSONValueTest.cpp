// PWJSONValue: kinds stay apart, copies are deep, moves leave the null
// marker, dictionaries stay sorted with one member per key. Run under
// AddressSanitizer these also catch ownership faults of the hand-made blocks.

#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "ostrel-kit/NKJSON.h"

using Kind = PWJSONValue::Kind;

TEST(NKJSONValue, KindsStayApart) {
    static const struct {
        PWJSONValue value;
        Kind kind;
    } kCases[] = {
        {PWJSONValue(), Kind::null},
        {PWJSONValue(nullptr), Kind::null},
        {PWJSONValue(true), Kind::boolean},
        {PWJSONValue(1), Kind::integer},
        {PWJSONValue(1LL), Kind::integer},
        {PWJSONValue(1.0), Kind::real},
        {PWJSONValue("1"), Kind::string},
        {PWJSONValue::array(), Kind::array},
        {PWJSONValue::dictionary(), Kind::dictionary},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(static_cast<int>(c.kind));
        EXPECT_EQ(c.value.kind(), c.kind);
    }
    EXPECT_NE(PWJSONValue(true), PWJSONValue(1));
    EXPECT_NE(PWJSONValue(1), PWJSONValue(1.0));
    EXPECT_EQ(PWJSONValue(true).integerValue(), 0);  // no conversion here
    EXPECT_EQ(PWJSONValue(7).doubleValue(), 0.0);
    EXPECT_EQ(PWJSONValue(7).string(), "");
}

TEST(NKJSONValue, StringsOfEveryLength) {
    // Up to 14 bytes live inside the value, longer ones in a block.
    for (size_t n : {0, 1, 13, 14, 15, 16, 100, 100000}) {
        SCOPED_TRACE(n);
        std::string s(n, 'x');
        if (n > 0) s[n - 1] = '\0';  // zero bytes are part of the string
        PWJSONValue v(s);
        EXPECT_EQ(v.string(), s);
        PWJSONValue copy = v;
        PWJSONValue moved = std::move(v);
        EXPECT_EQ(copy.string(), s);
        EXPECT_EQ(moved.string(), s);
        EXPECT_TRUE(v.isNull());  // NOLINT(bugprone-use-after-move): moving leaves the null marker
    }
}

TEST(NKJSONValue, CopiesAreDeepAndIndependent) {
    PWJSONValue tree = *PWJSON::parse(R"({"a":[1,{"b":"a string longer than fourteen"}],"c":2.5})");
    PWJSONValue copy = tree;
    EXPECT_EQ(copy, tree);
    copy.find("a")->elements()[1].set("b", "changed");
    copy.find("a")->append(3);
    EXPECT_EQ(PWJSON::stringify(tree),
              R"({"a":[1,{"b":"a string longer than fourteen"}],"c":2.5})");
    EXPECT_EQ(PWJSON::stringify(copy), R"({"a":[1,{"b":"changed"},3],"c":2.5})");
    copy = tree;
    EXPECT_EQ(copy, tree);
}

TEST(NKJSONValue, AssigningAPartOfItselfKeepsThePart) {
    PWJSONValue tree = *PWJSON::parse(R"({"a":{"b":["a string longer than fourteen"]}})");
    tree = *tree.find("a");  // copy from inside
    EXPECT_EQ(PWJSON::stringify(tree), R"({"b":["a string longer than fourteen"]})");
    tree = std::move(*tree.find("b"));  // move from inside
    EXPECT_EQ(PWJSON::stringify(tree), R"(["a string longer than fourteen"])");
    const PWJSONValue &same = tree;  // through a reference: clang warns on a plain self-assignment
    tree = same;
    EXPECT_EQ(PWJSON::stringify(tree), R"(["a string longer than fourteen"])");
}

TEST(NKJSONValue, DictionariesStaySortedWithOneMemberPerKey) {
    PWJSONValue d = PWJSONValue::dictionary();
    const char *keys[] = {"m", "b", "z", "B", "a", "\xC3\xA9", "ab", "", "m"};
    int i = 0;
    for (const char *k : keys) d.set(k, i++);
    EXPECT_EQ(PWJSON::stringify(d),
              "{\"\":7,\"B\":3,\"a\":4,\"ab\":6,\"b\":1,\"m\":8,\"z\":2,\"\xC3\xA9\":5}");
    ASSERT_NE(d.find("ab"), nullptr);
    EXPECT_EQ(d.find("ab")->integerValue(), 6);
    EXPECT_EQ(d.find("abc"), nullptr);
    // Past the linear scan of small dictionaries.
    for (int k = 0; k < 50; k++) d.set("key" + std::to_string(k), k);
    for (int k = 0; k < 50; k++) ASSERT_EQ(d.find("key" + std::to_string(k))->integerValue(), k);
    EXPECT_EQ(d.find("key50"), nullptr);
    EXPECT_EQ(d.size(), 58u);
}

TEST(NKJSONValue, ContainerCallsOnOtherKindsDoNothing) {
    PWJSONValue s("text");
    EXPECT_EQ(s.size(), 0u);
    EXPECT_TRUE(s.elements().empty());
    EXPECT_TRUE(s.members().empty());
    EXPECT_EQ(s.find("x"), nullptr);
    PWJSONValue a = PWJSONValue::array();
    EXPECT_EQ(a.find("x"), nullptr);
    for (int k = 0; k < 100; k++) a.append(PWJSONValue(std::string(k, 'y')));
    EXPECT_EQ(a.size(), 100u);
    EXPECT_EQ(a.elements()[99].string(), std::string(99, 'y'));
}

TEST(NKJSONValue, PartsOfAParsedTreeOutliveIt) {
    // A parsed tree lives in one region of memory; a part moved out keeps it
    // alive, a part copied out does not need it.
    PWJSONValue moved, copied;
    {
        std::optional<PWJSONValue> tree = PWJSON::parse(
            R"({"keep":["a string longer than fourteen",{"k":"another long string here"}],"drop":[1,2]})");
        ASSERT_TRUE(tree);
        moved = std::move(*tree->find("keep"));
        copied = moved;
    }
    EXPECT_EQ(PWJSON::stringify(moved),
              R"(["a string longer than fourteen",{"k":"another long string here"}])");
    EXPECT_EQ(copied, moved);
}

TEST(NKJSONValue, ParsedContainersGrowAndChange) {
    PWJSONValue tree = *PWJSON::parse(R"({"a":["a string longer than fourteen"],"b":{"x":1}})");
    for (int i = 0; i < 20; i++) tree.find("a")->append(i);
    tree.find("b")->set("w", "a value longer than fourteen bytes");
    tree.set("c", true);
    EXPECT_EQ(tree.find("a")->size(), 21u);
    EXPECT_EQ(tree.find("a")->elements()[0].string(), "a string longer than fourteen");
    EXPECT_EQ(PWJSON::stringify(*tree.find("b")),
              R"({"w":"a value longer than fourteen bytes","x":1})");
    EXPECT_TRUE(tree.find("c")->boolValue());
}

// The parts of one parse share its memory: each keeps it alive, and the last
// one let go frees it, on whichever thread that is. Each thread reads its own
// half while the other frees its half; ThreadSanitizer (ctest -L tsan) fails
// the test on any unsynchronised access to the shared memory, and the
// contents must come out whole on both threads.
TEST(NKJSONValue, PartsOfOneParseDieOnDifferentThreads) {
    std::string text = "[";
    for (int i = 0; i < 2000; i++)
        text += std::string(i ? "," : "") + "{\"s\":\"a string longer than fourteen\",\"n\":[" +
                std::to_string(i) + "]}";
    text += "]";
    // The sum of "n" over every other element and a check of each string.
    auto check = [](const PWJSONValue &half, int first) {
        long long sum = 0, want = 0;
        bool strings = true;
        for (size_t k = 0; k < half.size(); k++) {
            const PWJSONValue &e = half.elements()[k];
            sum += e.find("n")->elements()[0].integerValue();
            want += first + 2 * int(k);
            strings = strings && e.find("s")->string() == "a string longer than fourteen";
        }
        return half.size() == 1000 && sum == want && strings;
    };
    for (int round = 0; round < 20; round++) {
        PWJSONValue tree = *PWJSON::parse(text);
        PWJSONValue even = PWJSONValue::array(), odd = PWJSONValue::array();
        for (size_t i = 0; i < tree.size(); i++)
            (i % 2 ? odd : even).append(std::move(tree.elements()[i]));
        tree = PWJSONValue();  // the halves alone keep the parse alive now
        bool otherOk = false;
        std::thread other([&otherOk, check, h = std::move(even)]() mutable {
            otherOk = check(h, 0);
            h = PWJSONValue();
        });
        bool mineOk = check(odd, 1);
        odd = PWJSONValue();
        other.join();
        ASSERT_TRUE(otherOk) << "round " << round;
        ASSERT_TRUE(mineOk) << "round " << round;
    }
}
