#include "check/imap/FolderWatch.h"

#include "check/imap/FolderChoice.h"
#include "check/imap/ImapMark.h"

namespace sorbel {

FolderWatch::FolderWatch(ImapJobRunner& runner, const ImapMark& mark, WatchedFolders watched, QObject* parent)
    : QObject(parent), runner_(runner), mark_(mark), watched_(std::move(watched))
{
}

FolderWatch::~FolderWatch() = default;

bool FolderWatch::WatchesOthers() const { return !watched_.InboxAlone(); }

template <typename Job>
Job& FolderWatch::Begin(std::unique_ptr<Job> job)
{
    Job& started = *job;
    running_ = std::move(job);
    connect(&started, &ImapJob::failed, this, &FolderWatch::JobFailed);
    runner_.Run(started);
    return started;
}

void FolderWatch::Start()
{
    Stop();
    if (!WatchesOthers()) return;
    auto& job = Begin(std::make_unique<FolderListJob>());
    connect(&job, &ImapJob::completed, this, &FolderWatch::Listed);
}

void FolderWatch::Stop()
{
    // A job may be ending in its own signal: it goes once that is over.
    if (running_) {
        running_->disconnect(this);
        running_.release()->deleteLater();
    }
    toCheck_.clear();
    queued_.clear();
    listed_ = false;
    notifying_ = false;
    pollWanted_ = false;
}

void FolderWatch::Listed()
{
    const auto* job = static_cast<FolderListJob*>(running_.get());
    QVector<ImapListItem> items;
    for (const FolderListJob::Folder& f : job->Folders()) items << f.item;
    const FolderChoice choice = ChooseFolders(items, watched_);
    shown_.clear();
    order_.clear();
    for (const ImapListItem& item : choice.folders) {
        if (item.wireName == "INBOX") continue;
        shown_.insert(item.wireName, item.name);
        order_ << item.wireName;
    }
    missing_ = choice.missing;
    for (const QString& name : std::as_const(missing_))
        emit statusChanged(QStringLiteral("Folder ") + name + QStringLiteral(" is not on the server: passed over"));
    running_.release()->deleteLater();
    listed_ = true;
    AskStatus();
}

void FolderWatch::AskStatus()
{
    if (running_) {
        pollWanted_ = true;
        return;
    }
    pollWanted_ = false;
    auto& job = Begin(std::make_unique<StatusRoundJob>(order_));
    connect(&job, &ImapJob::completed, this, &FolderWatch::StatusAnswered);
}

void FolderWatch::StatusAnswered()
{
    const auto* job = static_cast<StatusRoundJob*>(running_.get());
    for (const QByteArray& wire : order_) {
        const auto it = job->Statuses().constFind(wire);
        if (it != job->Statuses().constEnd()) OnStatus(*it);
    }
    for (const QByteArray& wire : job->Missing()) {
        const QString name = shown_.value(wire);
        if (!missing_.contains(name)) missing_ << name;
        emit statusChanged(QStringLiteral("Folder ") + name + QStringLiteral(" is not on the server: passed over"));
    }
    running_.release()->deleteLater();
    CheckNext();
}

bool FolderWatch::OnStatus(const ImapStatus& status)
{
    if (!shown_.contains(status.wireName)) return false;
    const quint32 handled = mark_.HighestUid(status.wireName);
    const bool renumbered = status.uidValidity && *status.uidValidity != mark_.Validity(status.wireName);
    const bool newer = !status.uidNext || *status.uidNext - 1 > handled || handled == 0;
    if ((renumbered || newer) && !queued_.contains(status.wireName)) {
        queued_.insert(status.wireName);
        toCheck_ << status.wireName;
    }
    if (!running_ && listed_) CheckNext();
    return true;
}

void FolderWatch::Poll()
{
    if (!listed_ || notifying_ || shown_.isEmpty()) return;
    AskStatus();
}

void FolderWatch::CheckNext()
{
    if (running_) return;
    if (!toCheck_.isEmpty()) {
        const QByteArray wire = toCheck_.takeFirst();
        queued_.remove(wire);
        auto& job = Begin(std::make_unique<FolderCheckJob>(wire, mark_.Validity(wire), mark_.HighestUid(wire)));
        connect(&job, &ImapJob::completed, this, &FolderWatch::Checked);
        return;
    }
    if (!notifying_ && !notifyRefused_ && !shown_.isEmpty() && runner_.HasCapability("NOTIFY")) {
        auto& job = Begin(std::make_unique<NotifySetJob>(order_));
        connect(&job, &ImapJob::completed, this, [this] {
            notifying_ = true;
            running_.release()->deleteLater();
            CheckNext();
        });
        return;
    }
    if (pollWanted_) AskStatus();
}

void FolderWatch::Checked()
{
    auto* job = static_cast<FolderCheckJob*>(running_.release());
    job->deleteLater();
    const FolderCheckJob::Result& result = job->Found();
    if (result.missing) {
        const QString name = shown_.value(job->WireName());
        if (!missing_.contains(name)) missing_ << name;
        emit statusChanged(QStringLiteral("Folder ") + name + QStringLiteral(" is not on the server: passed over"));
    } else {
        emit found(job->WireName(), shown_.value(job->WireName()), result);
    }
    CheckNext();
}

void FolderWatch::JobFailed(const QString& why)
{
    const bool notify = qobject_cast<NotifySetJob*>(running_.get()) != nullptr;
    if (running_) running_.release()->deleteLater();
    if (notify) {
        // The STATUS rounds take over.
        notifyRefused_ = true;
        emit statusChanged(QStringLiteral("NOTIFY refused (") + why + QStringLiteral("): folders are asked at each check"));
    } else {
        emit statusChanged(why);
    }
    CheckNext();
}

}  // namespace sorbel
