/*
 * Watches the folders other than INBOX by running one job at a time, held in running_. Start()
 * lists the folders, a STATUS round then queues those that look changed, and CheckNext() picks
 * what follows: folder checks, then questions about lit mail, then NOTIFY SET, then a STATUS round
 * that had to wait. The handler of a job that ended must empty running_ before it calls
 * CheckNext(), or nothing further would start. Lit mail is kept in lit_ across Stop() and Start(),
 * while the queues are dropped and filled again.
 */
#include "check/imap/FolderWatch.h"

#include <algorithm>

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
    // Taken before the move leaves job empty; from then on running_ owns the object.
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
        // Disconnected first, so that a job which still ends after this cannot reach the handlers
        // and act on a newer running_.
        running_->disconnect(this);
        running_.release()->deleteLater();
    }
    toCheck_.clear();
    queued_.clear();
    // What lit the LED stays watched, and is asked about once listed again.
    litToAsk_.clear();
    litQueued_.clear();
    counts_.clear();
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
        // Jobs select INBOX again after each folder, so it is not one of the folders they are sent
        // to.
        if (item.wireName == "INBOX") continue;
        shown_.insert(item.wireName, item.name);
        order_ << item.wireName;
    }
    missing_ = choice.missing;
    for (const QString& name : std::as_const(missing_))
        emit statusChanged(QStringLiteral("Folder ") + name + QStringLiteral(" is not on the server: passed over"));
    running_.release()->deleteLater();
    listed_ = true;
    // Lit mail may have been read while the connection was away; a folder
    // no longer watched or no longer there holds none of it.
    const std::map<QByteArray, Lit> lit = lit_;
    // The loop runs over a copy because DropLit() erases from lit_. The first AskLit() may start a
    // job at once; AskStatus() below then only sets pollWanted_, and the round follows when
    // CheckNext() has nothing else to do.
    for (const auto& [wire, entry] : lit) {
        if (shown_.contains(wire)) AskLit(wire);
        else DropLit(wire);
    }
    AskStatus();
}

void FolderWatch::AskStatus()
{
    // Requests made while a job runs merge into one later round.
    if (running_) {
        pollWanted_ = true;
        return;
    }
    pollWanted_ = false;
    // A timed request that had to wait still marks the round it ends up in, and only that one.
    timedRound_ = std::exchange(timedWanted_, false);
    auto& job = Begin(std::make_unique<StatusRoundJob>(order_));
    connect(&job, &ImapJob::completed, this, &FolderWatch::StatusAnswered);
}

void FolderWatch::StatusAnswered()
{
    const auto* job = static_cast<StatusRoundJob*>(running_.get());
    // running_ is still set during these loops, so OnStatus() and AskLit() only queue. Releasing
    // it earlier would let them start a new job halfway through the answers.
    for (const QByteArray& wire : order_) {
        const auto it = job->Statuses().constFind(wire);
        if (it == job->Statuses().constEnd()) continue;
        OnStatus(*it);
        NoteLitStatus(*it, timedRound_);
    }
    for (const QByteArray& wire : job->Missing()) {
        DropLit(wire);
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
    // The mark is only read here. Whoever receives found() has to store the new highest UID, or
    // each STATUS would queue the folder again.
    const quint32 handled = mark_.HighestUid(status.wireName);
    const bool renumbered = status.uidValidity && *status.uidValidity != mark_.Validity(status.wireName);
    // With 8 handled, UIDNEXT 9 means nothing new (9 - 1 is not above 8), while 10 queues a check.
    // A folder without UIDNEXT or without any handled UID is always checked.
    const bool newer = !status.uidNext || *status.uidNext - 1 > handled || handled == 0;
    if ((renumbered || newer) && !queued_.contains(status.wireName)) {
        queued_.insert(status.wireName);
        toCheck_ << status.wireName;
    }
    // NOTIFY's word of a folder holding lit mail: a flag may have changed.
    if (notifying_) NoteLitStatus(status, false);
    // Starts at once only when idle; otherwise the job that is running leads to CheckNext() when
    // it ends.
    if (!running_ && listed_) CheckNext();
    return true;
}

void FolderWatch::Poll(bool timed)
{
    if (!listed_ || shown_.isEmpty()) return;
    if (notifying_) {
        // NOTIFY tells of changed counts; a message only marked deleted
        // changes none.
        if (timed)
            for (const auto& [wire, entry] : lit_) AskLit(wire);
        return;
    }
    // An untimed request does not clear a timed one that is still waiting.
    timedWanted_ = timedWanted_ || timed;
    AskStatus();
}

// ---- lit mail

bool FolderWatch::WatchLit(const QByteArray& wireName, quint32 validity, const QVector<quint32>& uids)
{
    Lit& entry = lit_[wireName];
    // UIDs of another validity name other messages, so the old ones go.
    if (entry.validity != validity) entry = Lit{validity, {}};
    bool all = true;
    for (const quint32 uid : uids) {
        // At the cap a UID already held is still accepted; only one that is not kept makes the
        // result false.
        if (entry.uids.size() >= std::size_t(kMaxLitPerFolder) && !entry.uids.contains(uid)) all = false;
        else entry.uids.insert(uid);
    }
    // A folder has an entry only while it holds lit UIDs; the lookups elsewhere rely on that.
    if (entry.uids.empty()) lit_.erase(wireName);
    return all;
}

void FolderWatch::ForgetLit()
{
    // A LitCheckJob already running is not stopped: LitChecked() finds no entry and changes
    // nothing. No litRead() is sent either.
    lit_.clear();
    counts_.clear();
    litToAsk_.clear();
    litQueued_.clear();
}

// A STATUS of a folder holding lit mail: a new UIDVALIDITY means the lit
// messages are gone; otherwise they are asked about when `ask`, or when its
// counts are not the ones last seen (or it tells none). Unchanged counts ask
// nothing, so a server that repeats itself does not keep us asking.
void FolderWatch::NoteLitStatus(const ImapStatus& status, bool ask)
{
    const auto it = lit_.find(status.wireName);
    if (it == lit_.end()) return;
    if (status.uidValidity && *status.uidValidity != it->second.validity) {
        DropLit(status.wireName);
        return;
    }
    // A count not told gets a filler value, so its absence also compares as a change. After 3
    // messages with 1 unseen, 3 with 0 asks, and 3 with 1 again does not.
    const Counts counts{status.messages.value_or(-1), status.unseen.value_or(-1)};
    const auto known = counts_.constFind(status.wireName);
    if (!status.messages && !status.unseen) ask = true;
    else if (known == counts_.constEnd() || *known != counts) ask = true;
    counts_.insert(status.wireName, counts);
    if (ask) AskLit(status.wireName);
}

void FolderWatch::AskLit(const QByteArray& wireName)
{
    if (litQueued_.contains(wireName)) return;
    litQueued_.insert(wireName);
    litToAsk_ << wireName;
    if (!running_ && listed_) CheckNext();
}

void FolderWatch::LitChecked()
{
    // Released first so that CheckNext() can start another job; deleteLater() keeps this one
    // readable until its signal is over.
    auto* job = static_cast<LitCheckJob*>(running_.release());
    job->deleteLater();
    const auto it = lit_.find(job->WireName());
    // Forgotten, or lit anew under another validity, meanwhile.
    if (it != lit_.end() && it->second.validity == job->Validity()) {
        const QVector<quint32>& still = job->StillUnseen();
        bool read = false;
        // Only what was asked about: mail lit during the job stays.
        for (const quint32 uid : job->Asked()) {
            if (std::binary_search(still.begin(), still.end(), uid)) continue;
            // The erase must stand on the left: after the first hit, read || erase(...) would skip
            // the remaining erases.
            read = it->second.uids.erase(uid) > 0 || read;
        }
        if (it->second.uids.empty()) {
            lit_.erase(it);
            counts_.remove(job->WireName());
        }
        // Sent once for the whole answer, after lit_ is up to date.
        if (read) emit litRead();
    }
    CheckNext();
}

void FolderWatch::DropLit(const QByteArray& wireName)
{
    counts_.remove(wireName);
    if (lit_.erase(wireName) > 0) emit litRead();
}

void FolderWatch::CheckNext()
{
    if (running_) return;
    if (!toCheck_.isEmpty()) {
        const QByteArray wire = toCheck_.takeFirst();
        // Removed before the job starts, so that a STATUS arriving during the check can queue the
        // folder again.
        queued_.remove(wire);
        auto& job = Begin(std::make_unique<FolderCheckJob>(wire, mark_.Validity(wire), mark_.HighestUid(wire)));
        connect(&job, &ImapJob::completed, this, &FolderWatch::Checked);
        return;
    }
    while (!litToAsk_.isEmpty()) {
        const QByteArray wire = litToAsk_.takeFirst();
        litQueued_.remove(wire);
        const auto it = lit_.find(wire);
        // Its lit mail was dropped while the question waited: go on to the next folder.
        if (it == lit_.end()) continue;
        auto& job = Begin(std::make_unique<LitCheckJob>(
            wire, it->second.validity, QVector<quint32>(it->second.uids.begin(), it->second.uids.end())));
        connect(&job, &ImapJob::completed, this, &FolderWatch::LitChecked);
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
    // Lit mail of a folder gone or renumbered is not there any more.
    const auto lit = lit_.find(job->WireName());
    // A validity of 0 means that the server told none, which proves no renumbering.
    if (lit != lit_.end() && (result.missing || (result.validity && result.validity != lit->second.validity)))
        DropLit(job->WireName());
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
    // The kind of job must be read before running_ is emptied, since a refused NOTIFY is handled
    // differently from other failures.
    const bool notify = qobject_cast<NotifySetJob*>(running_.get()) != nullptr;
    if (running_) running_.release()->deleteLater();
    if (notify) {
        // The STATUS rounds take over.
        notifyRefused_ = true;
        emit statusChanged(QStringLiteral("NOTIFY refused (") + why + QStringLiteral("): folders are asked at each check"));
    } else {
        emit statusChanged(why);
    }
    // A failed folder check is not queued again here. No found() was sent for it, so a later
    // STATUS can still show it as changed.
    CheckNext();
}

}  // namespace sorbel
