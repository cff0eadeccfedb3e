/*
 * Subscribes to the signals of one ImapConnection and appends what each delivers to a list of its
 * own, so a test can run the event loop and then look at what came. Order is kept within a list,
 * not between lists. Answered serves as the condition to wait for, and Describe turns the record
 * into text for a failure message.
 */
#pragma once

#include <QList>
#include <QObject>
#include <QStringList>
#include <QVector>
#include <string>
#include <utility>

#include "check/imap/ImapConnection.h"

namespace sorbel::test {

// Everything an IMAP connection tells, in order.
struct ImapRecorder {
    using Found = ImapConnection::Found;
    using Failure = ImapConnection::Failure;

    // Connect the recorder before the connection starts its work, since signals emitted earlier
    // are not recorded. The lambdas hold `this`, so the recorder must stay where it was built.
    explicit ImapRecorder(ImapConnection& c)
    {
        QObject::connect(&c, &ImapConnection::checked, &context,
                         [this](const Found& f, bool pushed) { checks.append({f, pushed}); });
        QObject::connect(&c, &ImapConnection::failed, &context,
                         [this](const Failure& f, bool pushed) { failures.append({f, pushed}); });
        QObject::connect(&c, &ImapConnection::litStillUnseen, &context,
                         [this](const QVector<quint32>& uids) { lit.append(uids); });
        QObject::connect(&c, &ImapConnection::statusChanged, &context,
                         [this](const QString& s) { statuses.append(s); });
        QObject::connect(&c, &ImapConnection::transcript, &context,
                         [this](const QString& s) { transcript.append(s); });
    }
    // Stays true after the first result of either kind; to wait for a further one, compare the
    // list sizes or clear both lists.
    bool Answered() const { return !checks.isEmpty() || !failures.isEmpty(); }
    // The transcript and the failures, for a failed expectation.
    std::string Describe() const
    {
        std::string out = "transcript:\n" + transcript.join('\n').toStdString();
        for (const auto& [f, pushed] : failures)
            out += "\nfailed: " + f.reason.toStdString() + " | " + f.serverText.toStdString();
        return out;
    }

    // The receiver of the connections above: when the recorder is destroyed, they end with it,
    // even if the ImapConnection lives on. As a QObject it also makes the recorder impossible to
    // copy.
    QObject context;
    QList<std::pair<Found, bool>> checks;
    QList<std::pair<Failure, bool>> failures;
    QList<QVector<quint32>> lit;
    QStringList statuses;
    QStringList transcript;
};

}  // namespace sorbel::test
