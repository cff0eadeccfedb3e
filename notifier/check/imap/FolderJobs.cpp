#include "check/imap/FolderJobs.h"

namespace sorbel {

namespace {

bool IsTagged(const ImapResponse& response, const QByteArray& tag)
{
    return response.kind == ImapResponse::Kind::Tagged && response.tag == tag;
}

QString Refusal(const ImapResponse& response)
{
    return QString::fromUtf8(response.status + ' ' + response.text).left(300);
}

}  // namespace

// ---- FolderListJob --------------------------------------------------------

void FolderListJob::Perform(ImapJobContext& context)
{
    QByteArrayList returns;
    const bool extended = context.HasCapability("LIST-EXTENDED") || context.HasCapability("LIST-STATUS");
    if (extended && context.HasCapability("SPECIAL-USE")) returns << "SPECIAL-USE";
    if (context.HasCapability("LIST-STATUS")) returns << "STATUS (UNSEEN)";
    QByteArray command = "LIST \"\" \"*\"";
    if (!returns.isEmpty()) command += " RETURN (" + returns.join(' ') + ')';
    tag_ = context.Send(command);
}

bool FolderListJob::Handle(const ImapResponse& response)
{
    if (Finished()) return false;
    if (IsTagged(response, tag_)) {
        if (response.status == "OK") Complete();
        else Fail(Refusal(response));
        return true;
    }
    if (response.kind != ImapResponse::Kind::Untagged) return false;
    if (response.name == "LIST") {
        const auto item = ParseImapList(response.data);
        // A line we cannot read is passed over: one odd folder does not
        // hide the others.
        if (!item || byWireName_.contains(item->wireName)) return true;
        if (folders_.size() >= kMaxFolders) {
            truncated_ = true;
            return true;
        }
        byWireName_.insert(item->wireName, folders_.size());
        folders_.append({*item, std::nullopt});
        return true;
    }
    if (response.name == "STATUS") {
        const auto status = ParseImapStatus(response.data);
        if (!status) return false;
        const auto it = byWireName_.constFind(status->wireName);
        if (it == byWireName_.constEnd()) return false;
        folders_[*it].unseen = status->unseen;
        return true;
    }
    return false;
}

// ---- StatusRoundJob -------------------------------------------------------

StatusRoundJob::StatusRoundJob(QByteArrayList wireNames, QObject* parent)
    : ImapJob(parent), wireNames_(std::move(wireNames))
{
}

void StatusRoundJob::Perform(ImapJobContext& context)
{
    for (const QByteArray& name : wireNames_) {
        if (asked_.contains(name)) continue;
        asked_.insert(name);
        nameOfTag_.insert(context.Send("STATUS " + ImapMailboxArgument(name) + " (UIDVALIDITY UIDNEXT UNSEEN)"),
                          name);
    }
    if (nameOfTag_.isEmpty()) Complete();
}

bool StatusRoundJob::Handle(const ImapResponse& response)
{
    if (Finished()) return false;
    if (response.kind == ImapResponse::Kind::Tagged) {
        const auto it = nameOfTag_.find(response.tag);
        if (it == nameOfTag_.end()) return false;
        if (response.status != "OK" || !statuses_.contains(*it)) missing_.append(*it);
        nameOfTag_.erase(it);
        if (nameOfTag_.isEmpty()) Complete();
        return true;
    }
    if (response.kind != ImapResponse::Kind::Untagged || response.name != "STATUS") return false;
    const auto status = ParseImapStatus(response.data);
    // Only folders asked for are kept, so a flood costs nothing more.
    if (!status || !asked_.contains(status->wireName)) return false;
    statuses_.insert(status->wireName, *status);
    return true;
}

// ---- NotifySetJob ---------------------------------------------------------

NotifySetJob::NotifySetJob(QByteArrayList others, QObject* parent) : ImapJob(parent), others_(std::move(others)) {}

void NotifySetJob::Perform(ImapJobContext& context) { tag_ = context.Send(ImapNotifySet(others_)); }

bool NotifySetJob::Handle(const ImapResponse& response)
{
    if (Finished() || !IsTagged(response, tag_)) return false;
    if (response.status == "OK") Complete();
    else Fail(Refusal(response));
    return true;
}

}  // namespace sorbel
