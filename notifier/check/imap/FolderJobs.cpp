/*
 * Carries out the exchanges with the server about folders as jobs: Perform() sends the commands,
 * and Handle() then takes the responses, returning true for one the job consumes and false for one
 * it leaves to others. Tagged answers are matched by the tags that Send() returned, and after the
 * job has ended Handle() refuses everything. The two jobs that open another folder are state
 * machines driven by the tagged answers, and both finish with EXAMINE INBOX. An error met on the
 * way waits in failure_ until INBOX has answered, so the job does not end with the other folder
 * still selected.
 */
#include "check/imap/FolderJobs.h"

#include <algorithm>

#include "check/HeaderSummary.h"

namespace sorbel {

namespace {

bool IsTagged(const ImapResponse& response, const QByteArray& tag)
{
    return response.kind == ImapResponse::Kind::Tagged && response.tag == tag;
}

// The cut is made after decoding, so it counts characters and cannot split a UTF-8 sequence; a
// long server text still gives a bounded message.
QString Refusal(const ImapResponse& response)
{
    return QString::fromUtf8(response.status + ' ' + response.text).left(300);
}

// The number of an untagged OK's code such as [UIDVALIDITY 3857529045].
std::optional<quint32> CodeNumber(const ImapResponse& response, QByteArrayView code)
{
    // Another code and an unreadable number both give nothing: 4294967296 does not fit 32 bits, so
    // toUInt() clears ok.
    if (response.code != code) return std::nullopt;
    bool ok = false;
    const uint n = response.codeData.trimmed().toUInt(&ok);
    return ok ? std::optional<quint32>(n) : std::nullopt;
}

// What an open folder says of itself unasked, and is nobody else's news.
bool IsFolderNews(const ImapResponse& response)
{
    return response.name == "EXISTS" || response.name == "EXPUNGE" || response.name == "RECENT" ||
           response.name == "FLAGS" || response.name == "FETCH";
}

// Hands each UID of a SEARCH response to `take`; one that cannot be read
// is the job's failure.
template <typename Take>
void TakeSearch(const ImapResponse& response, QString& failure, Take take)
{
    // Only the failure is noted here. The tagged answer to the SEARCH is still to come, and it is
    // what moves the job on towards INBOX and its end.
    const auto uids = ParseImapSearch(response.data);
    if (!uids) {
        failure = QStringLiteral("the server sent a SEARCH response that cannot be read");
        return;
    }
    for (const quint32 uid : *uids) take(uid);
}

}  // namespace

void ImapJob::EndBack(const ImapResponse& inboxAnswer, const QString& failure)
{
    // A refused INBOX outranks an earlier failure, since it leaves the connection with no folder
    // selected.
    if (inboxAnswer.status != "OK") Fail(QStringLiteral("INBOX could not be opened again: ") + Refusal(inboxAnswer));
    else if (!failure.isEmpty()) Fail(failure);
    else Complete();
}

// Packs greedily and cuts only at commas, so a range such as 10:12 is never split. With maxBytes 8
// and the whole set "1:3,7,10:12", "1:3" takes ",7" (5 bytes), but ",10:12" would make 11, so the
// result is "1:3,7" and "10:12".
QByteArrayList ImapUidSets(const QVector<quint32>& ascendingUids, qsizetype maxBytes)
{
    QByteArrayList sets;
    const QByteArray whole = ImapUidSet(ascendingUids);
    for (const QByteArray& run : whole.split(',')) {
        // Splitting an empty string gives one empty part, which must not become a set.
        if (run.isEmpty()) continue;
        if (sets.isEmpty() || sets.last().size() + 1 + run.size() > maxBytes) sets << run;
        else sets.last() += ',' + run;
    }
    return sets;
}

// ---- FolderListJob --------------------------------------------------------

void FolderListJob::Perform(ImapJobContext& context)
{
    QByteArrayList returns;
    // A server with neither extension gets the plain LIST, as it would not know RETURN. With
    // LIST-STATUS and SPECIAL-USE the command becomes LIST "" "*" RETURN (SPECIAL-USE STATUS
    // (UNSEEN)).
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
        // Tested after the duplicate check, so a repeated name does not mark a full list as
        // truncated. Further lines are still consumed until the tagged answer ends the job.
        if (folders_.size() >= kMaxFolders) {
            truncated_ = true;
            return true;
        }
        // The size before the append is the index of the new entry (0 for the first), so the
        // insert has to come first.
        byWireName_.insert(item->wireName, folders_.size());
        folders_.append({*item, std::nullopt});
        return true;
    }
    if (response.name == "STATUS") {
        const auto status = ParseImapStatus(response.data);
        if (!status) return false;
        const auto it = byWireName_.constFind(status->wireName);
        // A STATUS counts only for a folder already listed; one for a folder past the cap is left
        // to others, like any STATUS the job did not ask for.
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
        // A name given twice is asked once. asked_ keeps its names for the whole round, while
        // nameOfTag_ shrinks with each answer and so tells when the round is over.
        if (asked_.contains(name)) continue;
        asked_.insert(name);
        nameOfTag_.insert(context.Send("STATUS " + ImapMailboxArgument(name) + " (UIDVALIDITY UIDNEXT UNSEEN)"),
                          name);
    }
    // With nothing sent, no tagged answer would ever come to end the job.
    if (nameOfTag_.isEmpty()) Complete();
}

bool StatusRoundJob::Handle(const ImapResponse& response)
{
    if (Finished()) return false;
    if (response.kind == ImapResponse::Kind::Tagged) {
        const auto it = nameOfTag_.find(response.tag);
        if (it == nameOfTag_.end()) return false;
        // The untagged STATUS comes before the tagged answer to its command, so an OK without one
        // means that nothing was learned, and the folder counts as missing too. The name is read
        // before the erase makes the iterator invalid.
        if (response.status != "OK" || !statuses_.contains(*it)) missing_.append(*it);
        nameOfTag_.erase(it);
        if (nameOfTag_.isEmpty()) Complete();
        return true;
    }
    if (response.kind != ImapResponse::Kind::Untagged || response.name != "STATUS") return false;
    const auto status = ParseImapStatus(response.data);
    // Only folders asked for are kept, so a flood costs nothing more.
    if (!status || !asked_.contains(status->wireName)) return false;
    // A later STATUS for the same folder replaces the earlier one.
    statuses_.insert(status->wireName, *status);
    return true;
}

// ---- NotifySetJob ---------------------------------------------------------

NotifySetJob::NotifySetJob(QByteArrayList others, QObject* parent) : ImapJob(parent), others_(std::move(others)) {}

void NotifySetJob::Perform(ImapJobContext& context) { tag_ = context.Send(ImapNotifySet(others_)); }

bool NotifySetJob::Handle(const ImapResponse& response)
{
    // Only the tagged answer is taken. A STATUS that arrives while the command is pending is left
    // to others, as it is news of a folder and not part of this answer.
    if (Finished() || !IsTagged(response, tag_)) return false;
    if (response.status == "OK") Complete();
    else Fail(Refusal(response));
    return true;
}

// ---- FolderCheckJob -------------------------------------------------------

FolderCheckJob::FolderCheckJob(QByteArray wireName, quint32 validity, quint32 sinceUid, QObject* parent)
    : ImapJob(parent), wireName_(std::move(wireName)), knownValidity_(validity), since_(sinceUid)
{
}

void FolderCheckJob::Perform(ImapJobContext& context)
{
    // Kept because the later commands are sent from Handle(); the context must stay valid until
    // the job ends.
    context_ = &context;
    step_ = Step::Examine;
    tag_ = context.Send("EXAMINE " + ImapMailboxArgument(wireName_));
}

void FolderCheckJob::Search()
{
    step_ = Step::Search;
    // UIDs mean nothing across a change of UIDVALIDITY. With known validity 7 and since_ 120, a
    // server that says 7 is searched from 121:*, while one that says 9 is searched for all its
    // unseen messages.
    result_.resynchronised = result_.validity != knownValidity_;
    if (result_.resynchronised) since_ = 0;
    tag_ = context_->Send(since_ == 0 ? "UID SEARCH " + kImapNewMail
                                      : "UID SEARCH " + kImapNewMail + " UID " + QByteArray::number(since_ + 1) + ":*");
}

void FolderCheckJob::Fetch()
{
    // "n:*" takes in the highest UID even when it is below n.
    found_.erase(std::remove_if(found_.begin(), found_.end(), [&](quint32 uid) { return uid <= since_; }),
                 found_.end());
    // Handle() looks up each fetched UID with a binary search, which needs ascending order, and
    // several SEARCH responses may name the same UID twice.
    std::sort(found_.begin(), found_.end());
    found_.erase(std::unique(found_.begin(), found_.end()), found_.end());
    if (found_.size() > kMaxMessages) found_.resize(kMaxMessages);
    // Runs parallel to found_, which must not change from here until Back() has read both. A null
    // string means that no unseen message's header has come for that UID.
    summaries_ = QVector<QString>(found_.size());
    step_ = Step::Fetch;
    // 1200 UIDs go out as three commands of 500, 500 and 200, all sent before the first answer is
    // awaited.
    for (qsizetype i = 0; i < found_.size(); i += kFetchBatch) {
        fetchTags_.insert(context_->Send("UID FETCH " + ImapUidSet(found_.mid(i, kFetchBatch)) +
                                         " (UID FLAGS BODY.PEEK[HEADER.FIELDS (MESSAGE-ID FROM DATE SUBJECT)])"));
    }
    if (fetchTags_.isEmpty()) Back();
}

void FolderCheckJob::Back()
{
    // UIDNEXT 51 gives 50; with found UIDs up to 45 and since_ 40 the result is 50, and without
    // UIDNEXT it is 45. It cannot fall below since_, which Search() has set to 0 if the folder was
    // renumbered.
    quint32 highest = uidNext_ > 0 ? uidNext_ - 1 : 0;
    if (!found_.isEmpty()) highest = std::max(highest, found_.last());
    result_.highestUid = std::max(highest, since_);
    for (qsizetype i = 0; i < found_.size(); ++i) {
        // Expunged before the FETCH, or read meanwhile: left out of both lists, so uids and
        // headers keep matching by index.
        if (summaries_[i].isNull()) continue;
        result_.uids << found_[i];
        result_.headers << summaries_[i];
    }
    found_.clear();
    summaries_.clear();
    step_ = Step::Back;
    tag_ = context_->Send("EXAMINE INBOX");
}

bool FolderCheckJob::Handle(const ImapResponse& response)
{
    if (Finished() || !context_) return false;
    if (response.kind == ImapResponse::Kind::Tagged) {
        // During the fetch several tags are open, and removing one both recognises the answer and
        // counts it off; the other steps wait for a single tag.
        if (step_ == Step::Fetch ? !fetchTags_.remove(response.tag) : response.tag != tag_) return false;
        const bool ok = response.status == "OK";
        switch (step_) {
        case Step::Examine:
            if (!ok) {
                // Deleted or renamed: passed over, INBOX stays selected
                // (a failed EXAMINE leaves no folder selected at all).
                result_.missing = true;
                // failure_ stays empty, so the job completes with missing set once INBOX is open.
                step_ = Step::Back;
                tag_ = context_->Send("EXAMINE INBOX");
                return true;
            }
            // UIDVALIDITY is never 0 in IMAP, so 0 means that none came. Without it the known UIDs
            // cannot be matched to this folder.
            if (result_.validity == 0) {
                failure_ = QStringLiteral("the server did not tell the folder's UIDVALIDITY");
                Back();
                return true;
            }
            Search();
            return true;
        case Step::Search:
            if (!ok) failure_ = Refusal(response);
            if (ok) Fetch();
            else Back();
            return true;
        case Step::Fetch:
            // The first refusal is kept, but the other batches are still awaited, so that INBOX is
            // asked for only after the last of them.
            if (!ok && failure_.isEmpty()) failure_ = Refusal(response);
            if (fetchTags_.isEmpty()) Back();
            return true;
        case Step::Back:
            EndBack(response, failure_);
            return true;
        }
        return true;
    }
    if (response.kind != ImapResponse::Kind::Untagged || step_ == Step::Back) return false;
    if (!response.status.isEmpty()) {
        if (step_ != Step::Examine) return false;
        if (const auto n = CodeNumber(response, "UIDVALIDITY")) result_.validity = *n;
        else if (const auto next = CodeNumber(response, "UIDNEXT")) uidNext_ = *next;
        // Consumed even when the number cannot be read, so that this folder's value is not taken
        // for INBOX's.
        return response.code == "UIDVALIDITY" || response.code == "UIDNEXT";
    }
    if (response.name == "SEARCH") {
        if (step_ != Step::Search) return true;
        // Bounded: past the cap the rest waits for the next check.
        TakeSearch(response, failure_, [&](quint32 uid) {
            if (found_.size() < kMaxMessages * 2) found_ << uid;
        });
        return true;
    }
    if (response.name == "FETCH") {
        if (step_ != Step::Fetch) return true;
        const auto f = ParseImapFetch(response.data);
        // A FETCH that only reports a flag change has no header fields: consumed without effect.
        if (!f || !f->uid || !f->headerFields) return true;
        const auto at = std::lower_bound(found_.begin(), found_.end(), *f->uid);
        // lower_bound gives the first UID not below the wanted one, so equality must be tested
        // before its index is used.
        if (at == found_.end() || *at != *f->uid) return true;
        QString& summary = summaries_[at - found_.begin()];
        const bool seen = f->flags && std::any_of(f->flags->begin(), f->flags->end(), [](const QByteArray& flag) {
                              return flag.compare("\\Seen", Qt::CaseInsensitive) == 0;
                          });
        // The first header wins. It is wrapped as a POP3 TOP reply, with a status line before it
        // and a lone dot after it, because that is the form SummarizeTopReply reads.
        if (summary.isNull() && !seen) summary = SummarizeTopReply("+OK\r\n" + *f->headerFields + ".\r\n");
        return true;
    }
    // The folder's own news while it is open.
    return IsFolderNews(response);
}

// ---- LitCheckJob ----------------------------------------------------------

LitCheckJob::LitCheckJob(QByteArray wireName, quint32 validity, QVector<quint32> litUids, QObject* parent)
    : ImapJob(parent), wireName_(std::move(wireName)), validity_(validity), lit_(std::move(litUids))
{
    // Sorted and without duplicates for the binary search in Handle(), and so that each entry of
    // unseenAt_ stands for exactly one UID.
    std::sort(lit_.begin(), lit_.end());
    lit_.erase(std::unique(lit_.begin(), lit_.end()), lit_.end());
    unseenAt_ = QVector<bool>(lit_.size(), false);
}

void LitCheckJob::Perform(ImapJobContext& context)
{
    context_ = &context;
    step_ = Step::Examine;
    tag_ = context.Send("EXAMINE " + ImapMailboxArgument(wireName_));
}

void LitCheckJob::Back()
{
    // A refused SEARCH says nothing of what was read: all of it stays lit.
    for (qsizetype i = 0; i < unseenAt_.size(); ++i)
        if (unseenAt_[i] || !failure_.isEmpty()) still_ << lit_[i];
    step_ = Step::Back;
    tag_ = context_->Send("EXAMINE INBOX");
}

bool LitCheckJob::Handle(const ImapResponse& response)
{
    if (Finished() || !context_) return false;
    if (response.kind == ImapResponse::Kind::Tagged) {
        if (step_ == Step::Search ? !searchTags_.remove(response.tag) : response.tag != tag_) return false;
        const bool ok = response.status == "OK";
        switch (step_) {
        // Back() with no failure_ leaves still_ empty, which reports every lit UID as no longer
        // unseen.
        case Step::Examine:
            // Gone, or renumbered: none of the lit messages is there any more.
            if (!ok || serverValidity_ != validity_ || lit_.isEmpty()) return Back(), true;
            step_ = Step::Search;
            // The answers all merge into unseenAt_, so it does not matter which SEARCH response
            // belongs to which command.
            for (const QByteArray& set : ImapUidSets(lit_, kMaxSetBytes))
                searchTags_.insert(context_->Send("UID SEARCH UID " + set + ' ' + kImapNewMail));
            return true;
        case Step::Search:
            // One refused set makes the whole answer incomplete, so Back() then keeps every UID,
            // including those of sets that were answered.
            if (!ok && failure_.isEmpty()) failure_ = Refusal(response);
            if (searchTags_.isEmpty()) Back();
            return true;
        case Step::Back:
            EndBack(response, failure_);
            return true;
        }
        return true;
    }
    if (response.kind != ImapResponse::Kind::Untagged || step_ == Step::Back) return false;
    if (!response.status.isEmpty()) {
        if (step_ != Step::Examine) return false;
        if (const auto n = CodeNumber(response, "UIDVALIDITY")) serverValidity_ = *n;
        return response.code == "UIDVALIDITY";
    }
    if (response.name == "SEARCH") {
        if (step_ != Step::Search) return true;
        // Only lit UIDs count: a server that answers with more costs nothing.
        TakeSearch(response, failure_, [&](quint32 uid) {
            const auto at = std::lower_bound(lit_.begin(), lit_.end(), uid);
            if (at != lit_.end() && *at == uid) unseenAt_[at - lit_.begin()] = true;
        });
        return true;
    }
    // Consumed here, so that an EXISTS of this folder is not taken for new mail in INBOX.
    return IsFolderNews(response);
}

}  // namespace sorbel
