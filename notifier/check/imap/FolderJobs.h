#pragma once

#include <QByteArrayList>
#include <QHash>
#include <QSet>
#include <QVector>
#include <optional>

#include "check/imap/FolderGrammar.h"
#include "check/imap/ImapJob.h"

namespace sorbel {

// Lists the account's folders: LIST with the special-use attributes and,
// where the server offers LIST-STATUS, each folder's unseen count in the
// same round trip. Read as the responses come and capped, so an account
// of thousands of folders costs a bounded list.
class FolderListJob : public ImapJob {
    Q_OBJECT
public:
    struct Folder {
        ImapListItem item;
        std::optional<quint32> unseen;  // with LIST-STATUS only
    };

    static constexpr qsizetype kMaxFolders = 10000;

    using ImapJob::ImapJob;
    void Perform(ImapJobContext& context) override;
    bool Handle(const ImapResponse& response) override;

    const QVector<Folder>& Folders() const { return folders_; }
    // More folders came than the cap keeps.
    bool Truncated() const { return truncated_; }

private:
    QByteArray tag_;
    QVector<Folder> folders_;
    QHash<QByteArray, qsizetype> byWireName_;
    bool truncated_ = false;
};

// One pipelined round of STATUS (UIDVALIDITY UIDNEXT UNSEEN) for folders
// other than the selected one: every command goes out at once, so the
// round costs one round trip however many folders. A folder the server
// refuses (deleted, renamed) is reported missing, not as a failure.
class StatusRoundJob : public ImapJob {
    Q_OBJECT
public:
    explicit StatusRoundJob(QByteArrayList wireNames, QObject* parent = nullptr);
    void Perform(ImapJobContext& context) override;
    bool Handle(const ImapResponse& response) override;

    const QHash<QByteArray, ImapStatus>& Statuses() const { return statuses_; }
    const QByteArrayList& Missing() const { return missing_; }

private:
    QByteArrayList wireNames_;
    QHash<QByteArray, QByteArray> nameOfTag_;
    QSet<QByteArray> asked_;
    QHash<QByteArray, ImapStatus> statuses_;
    QByteArrayList missing_;
};

// NOTIFY SET for the watched folders other than the selected one. Fails
// with the server's reason when it refuses (a BADEVENT, too many
// folders): the connection then asks with STATUS rounds instead.
class NotifySetJob : public ImapJob {
    Q_OBJECT
public:
    explicit NotifySetJob(QByteArrayList others, QObject* parent = nullptr);
    void Perform(ImapJobContext& context) override;
    bool Handle(const ImapResponse& response) override;

private:
    QByteArrayList others_;
    QByteArray tag_;
};

// Checks one folder other than INBOX without giving up INBOX: EXAMINE the
// folder, search its unseen messages above the handled UID (all unseen
// ones when its UIDVALIDITY changed), fetch their header fields with
// BODY.PEEK, and EXAMINE INBOX again. Read-only throughout: no flag
// changes. While the folder is open its EXISTS, FETCH and EXPUNGE are the
// job's; once INBOX is asked for again they are the connection's.
class FolderCheckJob : public ImapJob {
    Q_OBJECT
public:
    struct Result {
        quint32 validity = 0;
        quint32 highestUid = 0;      // every UID up to this one is handled now
        QVector<quint32> uids;       // unseen and new, ascending
        QVector<QString> headers;    // a header summary per UID, as SummarizeTopReply makes them
        bool resynchronised = false;
        bool missing = false;        // the server has no such folder (any more)
    };

    // Fewest UIDs per UID FETCH, and most messages one check reads: a
    // folder that suddenly holds more is read up to this many now, and the
    // rest on the next check.
    static constexpr qsizetype kFetchBatch = 500;
    static constexpr qsizetype kMaxMessages = 20000;

    FolderCheckJob(QByteArray wireName, quint32 validity, quint32 sinceUid, QObject* parent = nullptr);
    void Perform(ImapJobContext& context) override;
    bool Handle(const ImapResponse& response) override;

    const QByteArray& WireName() const { return wireName_; }
    const Result& Found() const { return result_; }

private:
    enum class Step { Examine, Search, Fetch, Back };
    void Search();
    void Fetch();
    void Back();

    ImapJobContext* context_ = nullptr;
    QByteArray wireName_;
    quint32 knownValidity_, since_;
    Step step_ = Step::Examine;
    QByteArray tag_;
    QSet<QByteArray> fetchTags_;
    quint32 uidNext_ = 0;
    QVector<quint32> found_;
    QVector<QString> summaries_;
    Result result_;
    QString failure_;
};

// Asks which of the messages that lit the LED from one folder other than
// INBOX are still there and unseen: EXAMINE the folder, UID SEARCH among
// the lit UIDs for unseen ones, EXAMINE INBOX again. Read-only, as the
// folder's check. A folder that is gone, or that the server renumbered,
// holds none of them any more.
class LitCheckJob : public ImapJob {
    Q_OBJECT
public:
    // The longest UID set one SEARCH carries: more lit messages go in
    // further SEARCH commands, pipelined, so no command line grows long.
    static constexpr qsizetype kMaxSetBytes = 2000;

    LitCheckJob(QByteArray wireName, quint32 validity, QVector<quint32> litUids, QObject* parent = nullptr);
    void Perform(ImapJobContext& context) override;
    bool Handle(const ImapResponse& response) override;

    const QByteArray& WireName() const { return wireName_; }
    quint32 Validity() const { return validity_; }
    // The lit UIDs asked about, ascending.
    const QVector<quint32>& Asked() const { return lit_; }
    // Those of the lit UIDs still there and unseen, ascending.
    const QVector<quint32>& StillUnseen() const { return still_; }

private:
    enum class Step { Examine, Search, Back };
    void Back();

    ImapJobContext* context_ = nullptr;
    QByteArray wireName_;
    quint32 validity_, serverValidity_ = 0;
    QVector<quint32> lit_;  // ascending
    Step step_ = Step::Examine;
    QByteArray tag_;
    QSet<QByteArray> searchTags_;
    QVector<bool> unseenAt_;  // per lit UID: a SEARCH named it
    QVector<quint32> still_;
    QString failure_;
};

// The UID sets that cover `ascendingUids`, each at most `maxBytes` long
// (one UID is always a set of its own, however long).
QByteArrayList ImapUidSets(const QVector<quint32>& ascendingUids, qsizetype maxBytes);

}  // namespace sorbel
