#pragma once

#include <QByteArray>
#include <QList>
#include <QProcess>
#include <QStringList>

#include "RunEvents.h"

namespace sorbel::bench {

// The delaying proxy (delay_proxy.py, named by SORBEL_DELAY_PROXY) in a
// process of its own: a loopback port whose connections reach `upstream`
// with `roundTripMs` added to every round trip. `hide` lists capability
// words it takes out of the server's answers.
class DelayProxy {
public:
    DelayProxy(quint16 upstream, int roundTripMs, const QStringList& hide = {})
    {
        process_.start(QStringLiteral("python3"),
                       QStringList{QStringLiteral(SORBEL_DELAY_PROXY), QString::number(upstream),
                                   QString::number(roundTripMs)} +
                           hide);
        if (test::RunEventsUntil([&] { return process_.canReadLine(); }, 10000))
            port_ = static_cast<quint16>(process_.readLine().trimmed().toUInt());
    }
    ~DelayProxy()
    {
        process_.kill();
        process_.waitForFinished(5000);
    }
    DelayProxy(const DelayProxy&) = delete;
    DelayProxy& operator=(const DelayProxy&) = delete;

    // 0 when it did not start.
    quint16 port() const { return port_; }

    // Bytes of the connection that ended last (client to server, and back).
    bool TakeClosed(qint64& up, qint64& down)
    {
        if (!test::RunEventsUntil([&] { return process_.canReadLine(); }, 10000)) return false;
        const QList<QByteArray> words = process_.readLine().trimmed().split(' ');
        if (words.size() != 3 || words[0] != "closed") return false;
        up = words[1].toLongLong();
        down = words[2].toLongLong();
        return true;
    }

private:
    QProcess process_;
    quint16 port_ = 0;
};

}  // namespace sorbel::bench
