// The UIDL listing and the cache take the common case (ids in one order,
// check after check) by a shortcut; these pin that the shortcut gives what
// the general path gives.
#include <gtest/gtest.h>

#include "QtPrinters.h"

#include <algorithm>
#include <random>

#include "TempHome.h"
#include "check/pop3/Pop3Listing.h"
#include "check/pop3/UidlCache.h"

using namespace sorbel;

namespace {

// Builds the reply as a server sends it: a status line, one "number id" line per message counted
// from 1, and a lone dot. For a1 and b the middle lines are "1 a1" and "2 b".
QByteArray Listing(const QByteArrayList& ids)
{
    QByteArray reply = "+OK\r\n";
    for (qsizetype i = 0; i < ids.size(); ++i) reply += QByteArray::number(i + 1) + ' ' + ids[i] + "\r\n";
    return reply + ".\r\n";
}

TEST(UidlListing, EveryIdOnceWhateverTheOrder)
{
    struct Case {
        const char* what;
        QByteArrayList ids;
        bool read;
    };
    const Case cases[] = {
        {"ascending", {"a1", "a2", "b"}, true},
        {"out of order", {"b", "a1", "c", "a2"}, true},
        {"repeated next to itself", {"a1", "a2", "a2"}, false},
        {"repeated after the order breaks", {"a1", "c", "b", "c"}, false},
        {"repeated from before the order breaks", {"a1", "b", "a0", "a1"}, false},
    };
    for (const Case& c : cases) {
        // The count passed always matches the number of lines, so a refusal can only come from a
        // repeated id.
        const auto ids = ParseUidlListing(Listing(c.ids), static_cast<std::int32_t>(c.ids.size()));
        EXPECT_EQ(ids.has_value(), c.read) << c.what;
        if (ids) {
            EXPECT_EQ(QByteArrayList(ids->begin(), ids->end()), c.ids) << c.what;
        }
    }
}

TEST(UidlCacheOrder, FindsEveryEntryInAnyOrderAndOnlyAtItsSize)
{
    test::TempHome home;
    QHash<QByteArray, UidlCache::Entry> entries;
    QByteArrayList ids;
    for (int i = 0; i < 200; ++i) {
        // 7919 shares no factor with 1000, so the 200 ids are all different, and they come out
        // unsorted: id0, id919, id838.
        ids << "id" + QByteArray::number(i * 7919 % 1000);
        entries.insert(ids.last(), {100 + i, QStringLiteral("+OK\r\nSubject: %1\r\n\r\n.\r\n").arg(i)});
    }
    {
        // This cache is gone before the next one is built, so what the second finds has come
        // through Save and Load.
        UidlCache cache("pop.example.org", "ann");
        cache.Replace(entries);
        ASSERT_TRUE(cache.Save());
    }
    UidlCache cache("pop.example.org", "ann");
    cache.Load();
    // The fixed seed gives the same shuffle on every run.
    std::mt19937 shuffle(7);
    for (int round = 0; round < 3; ++round) {
        // In the file's order, then shuffled, then as the first pass again.
        if (round == 1) std::shuffle(ids.begin(), ids.end(), shuffle);
        if (round == 2) std::sort(ids.begin(), ids.end());
        for (const QByteArray& id : ids) {
            const QString* summary = cache.Find(id, entries[id].size);
            ASSERT_NE(summary, nullptr) << id.toStdString();
            EXPECT_EQ(*summary, entries[id].summary);
            // The size is part of the match: id0 is stored with 100 and must not be found at 101.
            EXPECT_EQ(cache.Find(id, entries[id].size + 1), nullptr);
        }
    }
    // 100 is the size stored for id0, so only the id can cause this miss.
    EXPECT_EQ(cache.Find("not-there", 100), nullptr);
}

}  // namespace
