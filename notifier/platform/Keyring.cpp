#include "platform/Keyring.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <qt6keychain/keychain.h>

namespace sorbel::keyring {

namespace {

constexpr char kSecretService[] = "org.freedesktop.secrets";

// Runs a job and hands its outcome to `done`. The job deletes itself when
// it has finished, however long the keyring takes.
void Start(QKeychain::Job* job, const std::function<QString(QKeychain::Job*)>& secretOf, Done done)
{
    job->setAutoDelete(true);
    job->setInsecureFallback(false);
    QObject::connect(job, &QKeychain::Job::finished, job, [secretOf, done = std::move(done)](QKeychain::Job* j) {
        Result r;
        r.ok = j->error() == QKeychain::NoError;
        r.notFound = j->error() == QKeychain::EntryNotFound;
        if (r.ok && secretOf) r.secret = secretOf(j);
        if (!r.ok) r.error = j->errorString();
        if (done) done(r);
    });
    job->start();
}

}  // namespace

bool Available()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !bus.interface()) return false;
    return bus.interface()->isServiceRegistered(QLatin1String(kSecretService)).value();
}

void Read(const QString& key, Done done)
{
    auto* job = new QKeychain::ReadPasswordJob(kService);
    job->setKey(key);
    Start(job, [](QKeychain::Job* j) { return static_cast<QKeychain::ReadPasswordJob*>(j)->textData(); },
          std::move(done));
}

void Write(const QString& key, const QString& secret, Done done)
{
    auto* job = new QKeychain::WritePasswordJob(kService);
    job->setKey(key);
    job->setTextData(secret);
    Start(job, nullptr, std::move(done));
}

void Delete(const QString& key, Done done)
{
    auto* job = new QKeychain::DeletePasswordJob(kService);
    job->setKey(key);
    Start(job, nullptr, std::move(done));
}

}  // namespace sorbel::keyring
