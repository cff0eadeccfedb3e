#include "check/imap/ImapConnection.h"

namespace sorbel {

struct ImapConnection::Impl {
    Account account;
    State state = State::Closed;
};

ImapConnection::ImapConnection(Account account, QObject* parent)
    : QObject(parent), d(std::make_unique<Impl>())
{
    d->account = std::move(account);
}

ImapConnection::~ImapConnection() = default;

const ImapConnection::Account& ImapConnection::account() const { return d->account; }

ImapConnection::State ImapConnection::state() const { return d->state; }

void ImapConnection::Check(const QString&, quint32, quint32)
{
    emit failed(Failure{{}, QStringLiteral("IMAP is not available yet"), false, true}, false);
}

void ImapConnection::SetPollInterval(std::chrono::milliseconds) {}
void ImapConnection::WatchLit(const QVector<quint32>&) {}
void ImapConnection::NetworkBack() {}
void ImapConnection::Close() {}
void ImapConnection::SetReplyDeadline(std::chrono::milliseconds) {}
void ImapConnection::SetIdleRenewal(std::chrono::milliseconds) {}
void ImapConnection::SetBackoff(std::chrono::milliseconds, std::chrono::milliseconds) {}

}  // namespace sorbel
