// The UIDL cache file. Any file that loads saves as what it loaded from,
// and any set of entries saved loads back the same.
#include <fuzzer/FuzzedDataProvider.h>

#include "FuzzSupport.h"
#include "check/pop3/UidlCache.h"

using namespace sorbel;

namespace {

QByteArray ReadFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::Home();
    FuzzedDataProvider input(data, size);
    UidlCache cache(QStringLiteral("pop.example.org"), QStringLiteral("bob"));
    QDir().mkpath(QFileInfo(cache.FilePath()).path());

    // A file as found: whatever loads is what the file said.
    QByteArray file = "Sorbel UIDL cache 2\naccount ";
    if (input.ConsumeBool()) {
        // The account line of this cache, so that the entries are read.
        UidlCache probe(QStringLiteral("pop.example.org"), QStringLiteral("bob"));
        probe.Replace({});
        probe.Save();
        const QByteArray saved = ReadFile(probe.FilePath());
        file = saved.left(saved.indexOf("\nend "));
        file += '\n';
    }
    file += QByteArray::fromStdString(input.ConsumeRandomLengthString(1024));
    fuzz::WriteFile(cache.FilePath(), file);
    cache.Load();
    FUZZ_CHECK(!cache.Changed());

    // Entries made up from the rest: saved, they load back the same.
    QHash<QByteArray, UidlCache::Entry> entries;
    while (input.remaining_bytes() > 0 && entries.size() < 20) {
        QByteArray uid = QByteArray::fromStdString(input.ConsumeRandomLengthString(70));
        uid.replace(' ', '_').replace('\n', '_');
        if (uid.isEmpty()) uid = "u";
        UidlCache::Entry entry;
        entry.size = input.ConsumeIntegralInRange<qint64>(0, 1 << 30);
        entry.summary = QStringLiteral("+OK\r\n") + QString::fromStdString(input.ConsumeRandomLengthString(200)) +
                        QStringLiteral("\r\n.\r\n");
        entries.insert(uid, entry);
    }
    cache.Replace(entries);
    FUZZ_CHECK(cache.Save());
    UidlCache loaded(QStringLiteral("pop.example.org"), QStringLiteral("bob"));
    loaded.Load();
    for (auto it = entries.cbegin(); it != entries.cend(); ++it) {
        const QString* summary = loaded.Find(it.key(), it->size);
        FUZZ_CHECK(summary != nullptr && *summary == it->summary);
    }
    loaded.Replace(entries);
    FUZZ_CHECK(!loaded.Changed());
    return 0;
}
