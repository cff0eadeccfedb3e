/*
 * Opens a connection of its own, runs one FolderListJob on it and reports the outcome once. The
 * end of the job, a failed connection and an attempt to reconnect all meet in End(), where ended_
 * lets only the first through.
 */
#include "check/imap/FolderLister.h"

#include "check/imap/ImapConnection.h"

namespace sorbel {

FolderLister::FolderLister(const AccountRecord& account, QObject* parent) : QObject(parent)
{
    connection_ = std::make_unique<ImapConnection>(
        ImapConnection::Account{account.ServerName, account.UserName, account.Mechanism});
}

FolderLister::~FolderLister() = default;

void FolderLister::Start(const QString& secret)
{
    ImapConnection& connection = *connection_;
    connect(&connection, &ImapConnection::opened, this, [this] {
        job_ = std::make_unique<FolderListJob>();
        connect(job_.get(), &ImapJob::completed, this, [this] { End(QString()); });
        connect(job_.get(), &ImapJob::failed, this, [this](const QString& why) { End(why); });
        connection_->Run(*job_);
    });
    // What went wrong is the last thing the connection said of itself.
    connect(&connection, &ImapConnection::transcript, this, [this](const QString& line) { lastLine_ = line; });
    connect(&connection, &ImapConnection::failed, this, [this](const ImapConnection::Failure& failure, bool) {
        End(failure.reason.isEmpty() ? failure.serverText : failure.reason);
    });
    // The lister does not wait for a server that dropped it: no redial.
    connect(&connection, &ImapConnection::statusChanged, this, [this](const QString& text) {
        // This recognises a redial by the wording of the status text, so the two must change
        // together.
        if (text.startsWith(QStringLiteral("Reconnecting"))) End(lastLine_);
    });
    connection.Open(secret);
}

void FolderLister::End(const QString& why)
{
    // ended_ is set before Close(), so a signal raised by the closing returns here without a
    // second report.
    if (ended_) return;
    ended_ = true;
    connection_->Close();
    // job_ outlives the closed connection, so its folders can still be read. An empty reason
    // without a job is a failure too and gets the general text.
    if (why.isEmpty() && job_) emit listed(job_->Folders(), job_->Truncated());
    else emit failed(why.isEmpty() ? QStringLiteral("the server could not be reached") : why);
}

}  // namespace sorbel
