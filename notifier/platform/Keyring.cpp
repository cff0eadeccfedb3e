/*
 * Stores, fetches and removes secrets through QtKeychain jobs, and calls the Secret Service
 * directly over D-Bus to find out about locked entries and unlock them. Read, Write and Delete
 * each build a job and pass it to Start, which turns its outcome into a Result. Unlock is a chain:
 * a search, then an unlock request, then a prompt if the service wants one, each step begun in the
 * reply handler of the one before. No state is shared between calls; the watchers, jobs and
 * prompts live on the heap and delete themselves.
 */
#include "platform/Keyring.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QPointer>
#include <QTimer>
#include <qt6keychain/keychain.h>

namespace sorbel::keyring {

namespace {

constexpr char kSecretService[] = "org.freedesktop.secrets";
constexpr char kServicePath[] = "/org/freedesktop/secrets";
constexpr char kServiceInterface[] = "org.freedesktop.Secret.Service";
constexpr char kPromptInterface[] = "org.freedesktop.Secret.Prompt";
// How long the service's unlock prompt may stay open before it is taken
// away again.
constexpr int kPromptLimitMs = 5 * 60 * 1000;

using ObjectPaths = QList<QDBusObjectPath>;

QDBusMessage ServiceCall(const char* method)
{
    return QDBusMessage::createMethodCall(kSecretService, kServicePath, kServiceInterface,
                                          QString::fromLatin1(method));
}

// Runs `then` with the reply of an asynchronous call.
void WhenAnswered(const QDBusMessage& call, std::function<void(const QDBusMessage&)> then)
{
    // The watcher has no parent, so it must delete itself once finished. Error replies reach
    // `then` as well, which has to check the message type.
    auto* watcher = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(call));
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                     [then = std::move(then)](QDBusPendingCallWatcher* w) {
                         w->deleteLater();
                         then(w->reply());
                     });
}

// An error reply, or one with too few arguments, gives an empty list, so callers see a failed call
// as "no such objects".
ObjectPaths PathsIn(const QDBusMessage& reply, int index)
{
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() <= index) return {};
    return qdbus_cast<ObjectPaths>(reply.arguments().at(index));
}

// One unlock prompt of the Secret Service, from Prompt to Completed (Qt
// D-Bus hands signals to slots only). Ends itself.
class UnlockPrompt : public QObject {
    Q_OBJECT
public:
    UnlockPrompt(const QDBusObjectPath& prompt, std::function<void(bool)> done)
        : path_(prompt.path()), done_(std::move(done))
    {
        QDBusConnection bus = QDBusConnection::sessionBus();
        // Connected before Prompt is called, so that a quick answer from the user cannot be
        // missed.
        bus.connect(kSecretService, path_, kPromptInterface, QStringLiteral("Completed"), this,
                    SLOT(Completed(bool, QDBusVariant)));
        QDBusMessage call = QDBusMessage::createMethodCall(kSecretService, path_, kPromptInterface,
                                                           QStringLiteral("Prompt"));
        call << QString();  // no window of ours to stand on
        // A good reply only means that the prompt was started; its outcome comes with Completed.
        // After an error no Completed can be expected, so the wait ends here. The reply may also
        // find this object already deleted, hence the QPointer.
        WhenAnswered(call, [self = QPointer<UnlockPrompt>(this)](const QDBusMessage& reply) {
            if (self && reply.type() != QDBusMessage::ReplyMessage) self->Finish(false);
        });
        // With `this` as context the timer dies with the object. The reply to Dismiss is not
        // awaited: Finish runs at once, and a Completed that still arrives changes nothing.
        QTimer::singleShot(kPromptLimitMs, this, [this] {
            QDBusConnection::sessionBus().asyncCall(QDBusMessage::createMethodCall(
                kSecretService, path_, kPromptInterface, QStringLiteral("Dismiss")));
            Finish(false);
        });
    }

private slots:
    void Completed(bool dismissed, const QDBusVariant&) { Finish(!dismissed); }

private:
    // Completed, a failed Prompt and the time limit can each end the prompt; the first one empties
    // `done_`, so the callback runs once. deleteLater is used because this runs inside the
    // object's own slot or timer.
    void Finish(bool unlocked)
    {
        if (!done_) return;
        auto done = std::move(done_);
        done_ = nullptr;
        deleteLater();
        done(unlocked);
    }

    QString path_;
    std::function<void(bool)> done_;
};

// Runs a job and hands its outcome to `done`. The job deletes itself when
// it has finished, however long the keyring takes.
void Start(QKeychain::Job* job, const std::function<QString(QKeychain::Job*)>& secretOf, Done done)
{
    job->setAutoDelete(true);
    job->setInsecureFallback(false);
    // An entry that is not there sets notFound but also leaves ok false and fills in error, so
    // callers should look at notFound before reporting a failure. Write and Delete pass no
    // `secretOf`, and their secret stays empty.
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
    // This asks the bus and waits for its answer, unlike the other calls here. It asks only
    // whether the name has an owner now, and a failed query counts as no.
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !bus.interface()) return false;
    return bus.interface()->isServiceRegistered(QLatin1String(kSecretService)).value();
}

void Read(const QString& key, Done done)
{
    auto* job = new QKeychain::ReadPasswordJob(kService);
    job->setKey(key);
    // The cast holds because Start hands back the very job it was given.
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

void Unlock(const QString& key, bool ask, std::function<void(Lock)> done)
{
    // Qt D-Bus can only marshal the attribute map below once its type is registered; repeating
    // this on each call does no harm.
    qDBusRegisterMetaType<QMap<QString, QString>>();
    // The attributes QtKeychain files an entry under.
    QDBusMessage search = ServiceCall("SearchItems");
    search << QVariant::fromValue(QMap<QString, QString>{{QStringLiteral("server"), kService},
                                                         {QStringLiteral("user"), key}});
    WhenAnswered(search, [ask, done = std::move(done)](const QDBusMessage& found) {
        if (!PathsIn(found, 0).isEmpty()) return done(Lock::Unlocked);  // unlocked meanwhile
        // SearchItems returns unlocked items first and locked ones second. A failed search leaves
        // both lists empty and so also ends as NoEntry.
        const ObjectPaths locked = PathsIn(found, 1);
        if (locked.isEmpty()) return done(Lock::NoEntry);
        if (!ask) return done(Lock::Locked);
        QDBusMessage unlock = ServiceCall("Unlock");
        unlock << QVariant::fromValue(locked);
        WhenAnswered(unlock, [done](const QDBusMessage& answer) {
            // The service may unlock without asking the user, and then lists the objects here at
            // once.
            if (!PathsIn(answer, 0).isEmpty()) return done(Lock::Unlocked);
            const QDBusObjectPath prompt = answer.type() == QDBusMessage::ReplyMessage && answer.arguments().size() > 1
                                               ? qdbus_cast<QDBusObjectPath>(answer.arguments().at(1))
                                               : QDBusObjectPath();
            // The path "/" is the protocol's way of saying that no prompt is needed. With nothing
            // unlocked either, the entry stays locked; an error reply ends here too, through the
            // empty path.
            if (prompt.path().isEmpty() || prompt.path() == QLatin1String("/")) return done(Lock::Locked);
            new UnlockPrompt(prompt, [done](bool unlocked) { done(unlocked ? Lock::Unlocked : Lock::Locked); });
        });
    });
}

}  // namespace sorbel::keyring

#include "Keyring.moc"
