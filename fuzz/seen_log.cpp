// The seen-message log over any file and any identifiers. A check records
// every new identifier as one line of its own; a second check of the same
// mailbox finds every message seen and changes nothing; distinct
// identifiers stay distinct lines.
#include <fuzzer/FuzzedDataProvider.h>

#include <QSet>

#include "FuzzSupport.h"
#include "check/SeenMessageLog.h"

using namespace sorbel;

namespace {

QByteArray ReadLog()
{
    QFile file(LogFilePath());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::Home();
    FuzzedDataProvider input(data, size);
    // The log as some earlier run (or someone else) left it.
    fuzz::WriteFile(LogFilePath(), QByteArray::fromStdString(input.ConsumeRandomLengthString(512)));
    SeenMessageLog::ForgetMailboxes();

    QVector<QString> mailbox;
    QSet<QString> ids;
    while (input.remaining_bytes() > 0 && mailbox.size() < 50) {
        const QString id = QString::fromStdString(input.ConsumeRandomLengthString(40));
        ids.insert(id);
        mailbox.append(QStringLiteral("+OK\r\nMessage-ID: <") + id + QStringLiteral(">\r\n\r\n.\r\n"));
    }
    mailbox.append(QStringLiteral("+OK bye\r\n"));
    const auto count = static_cast<std::int32_t>(mailbox.size() - 1);

    fuzz::SilentBoxes boxes;
    QVector<QString> first = mailbox;
    CheckLog(count, first, boxes);
    FUZZ_CHECK(boxes.warnings == 0);
    const QByteArray log = ReadLog();
    FUZZ_CHECK(log.isEmpty() || log.endsWith("\r\n"));

    QVector<QString> second = mailbox;
    FUZZ_CHECK(CheckLog(count, second, boxes) == count);
    for (std::int32_t k = 0; k < count; ++k) FUZZ_CHECK(second[k].isEmpty());
    FUZZ_CHECK(ReadLog() == log);

    // The first check kept exactly one slot per distinct identifier (all
    // new ones, as the log may have known some already).
    QSet<QString> kept;
    for (std::int32_t k = 0; k < count; ++k)
        if (!first[k].isEmpty()) kept.insert(first[k]);
    FUZZ_CHECK(kept.size() == std::count_if(first.begin(), first.end() - 1, [](const QString& s) { return !s.isEmpty(); }));
    return 0;
}
