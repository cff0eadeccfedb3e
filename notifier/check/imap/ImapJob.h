#pragma once

#include <QByteArray>
#include <QByteArrayList>
#include <QObject>
#include <QString>

#include "check/imap/ImapGrammar.h"

namespace sorbel {

// What a search counts as new mail: unread, and not marked for deletion.
inline const QByteArray kImapNewMail = "UNSEEN UNDELETED";

// What a connection lends its jobs: sending a command under a fresh tag,
// and what the server said it can do. The connection keeps the socket,
// TLS, the sign-in and the tags.
class ImapJobContext {
public:
    virtual ~ImapJobContext() = default;
    // Sends "<tag> <command>" and answers the tag.
    virtual QByteArray Send(const QByteArray& command) = 0;
    virtual bool HasCapability(QByteArrayView name) const = 0;
};

// One piece of work on a signed-in connection (list the folders, ask a
// round of STATUS, set NOTIFY ...). The connection hands every response
// to its running jobs in turn until one says it was its; a job ends with
// exactly one completed() or failed(), and is not handed anything after.
class ImapJob : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    virtual void Perform(ImapJobContext& context) = 0;
    // True when the response was this job's (its tagged answer, or the
    // untagged data it asked for).
    virtual bool Handle(const ImapResponse& response) = 0;
    bool Finished() const { return finished_; }

signals:
    void completed();
    void failed(const QString& why);

protected:
    void Complete()
    {
        if (finished_) return;
        finished_ = true;
        emit completed();
    }
    void Fail(const QString& why)
    {
        if (finished_) return;
        finished_ = true;
        emit failed(why);
    }
    // Ends a job that had another folder open, at the answer to its EXAMINE
    // INBOX: failed when INBOX is not open again or `failure` says why.
    void EndBack(const ImapResponse& inboxAnswer, const QString& failure);

private:
    bool finished_ = false;
};

}  // namespace sorbel
