#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QString>
#include <QTcpSocket>
#include <QTimer>
#include <QVector>
#include <cstdint>

#include "check/ReplyFramer.h"

namespace sorbel {

class CheckUi;

// One POP3 dialogue at a time over one socket: USER, PASS, STAT, the header
// block of every message with TOP, QUIT. Waits run a nested event loop, so
// the window stays alive during a check.
class Pop3Session {
public:
    // Largest mailbox size taken from STAT; a larger one reads as 0.
    static constexpr std::int32_t kMaxMessages = 1000000;
    // Most memory the header slots of one session may take (the slots
    // themselves and the summaries in them): about 110,000 messages of
    // ordinary mail. A mailbox that needs more fails the session, so a
    // server cannot make a check grow without end.
    static constexpr qsizetype kMaxHeaderMemory = 40 * 1024 * 1024;

    explicit Pop3Session(CheckUi& ui);
    ~Pop3Session();
    Pop3Session(const Pop3Session&) = delete;
    Pop3Session& operator=(const Pop3Session&) = delete;

    // Returns the number of messages after a complete dialogue, 0 after any
    // failure (which it reports itself).
    std::int32_t Connect_Action(QString serverName, QString userName, QString passWord);

    // What the last session left: the STAT count (0 until STAT was
    // answered), one header summary per message (see HeaderSummary.h) and
    // the QUIT reply.
    std::int32_t MessageCount = 0;
    QVector<QString> MessageHeaders;

    QAbstractSocket::SocketState SocketState() const { return Winsock1.state(); }

private:
    void WaitForReply();
    bool WaitForOk();
    bool WaitForClose();
    void Break(const QString& why);
    bool Send(const QString& line, ReplyFramer::Kind reply);
    void DataArrival();
    void Pump();
    void FileReply(const QByteArray& raw);
    void ParseMessageCount(const QString& statReply);
    void ShowRunTimeError(const QString& serverName);
    std::int32_t FailurePath(const QString& serverName);

    CheckUi& ui_;
    QTcpSocket Winsock1;
    ReplyFramer framer_;
    ReplyFramer::Kind expected_ = ReplyFramer::Kind::StatusLine;
    bool expecting_ = false;  // a command (or the greeting) awaits its reply
    bool replyIn_ = false;    // that reply is complete and filed
    QTimer pollTick_;  // wakes a waiting session now and then
    // Time since the server last sent anything while a reply was awaited:
    // the wait question is about a silent server, not a slow one.
    QElapsedTimer quietFor_;

    QString ReplyText;
    std::int32_t OkCount = 0;  // as wide as the message numbers it runs past
    bool ServerError = false;
    QString ServerErrorText;
    bool AbortWait = false;
    bool BrokenReply = false;
    QString brokenWhy_;  // for the transcript: what made the reply unusable
    bool readingPaused_ = false;  // a question is up
    qsizetype headerMemory_ = 0;  // counted against kMaxHeaderMemory
};

}  // namespace sorbel
