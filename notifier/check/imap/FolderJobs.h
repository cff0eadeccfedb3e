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

}  // namespace sorbel
