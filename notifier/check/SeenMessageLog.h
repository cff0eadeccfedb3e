#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QSet>
#include <QString>
#include <QVector>
#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

namespace sorbel {

class MessageBoxes;

// The seen-message log "Dovra.log" in the settings folder: one identifier
// a line, CR LF, least recently met first. Identifiers met in a check move
// to the end, so mail still on a server is never pushed out by newer mail.
//
// Several mailboxes share the log, and it must hold every identifier of all
// of them or their mail alerts again. So it drops its least recently met
// lines only beyond max(kBaseLines, twice a round), where a round is what
// the checks met between two checks of the same mailbox: the identifiers
// that the log holds from the first one this check met onwards, plus this
// check's. A check that finds none of its identifiers in the log (a new
// mailbox, or one whose mail is all new) takes the last round this program
// run found, or everything met in this sweep if that is more; when the run
// knows no round yet, it drops nothing. A check that met nothing
// (a failed session) drops nothing.
class SeenMessageLog {
public:
    static constexpr qsizetype kBaseLines = 100000;
    // A file larger than this is no log of ours (four million identifiers
    // would fit), and is not read into memory.
    static constexpr qint64 kMaxFileBytes = 256 * 1024 * 1024;

    // Called when a check starts (a POP3 sweep over every account, or a
    // check of the local store): the rewrites up to the next call are one
    // sweep.
    static void StartSweep();
    // Forgets what the program run has learnt about the mailboxes, as at
    // start-up.
    static void ForgetMailboxes();

    SeenMessageLog();

    // Reads the file; a missing, unreadable or oversized file is an empty
    // log.
    void Load();

    // Makes room for a check that will meet about `count` identifiers.
    void Reserve(qsizetype count);

    // Notes that a check met `identifier`. True when it was known already:
    // in the file, or met before in this check. An identifier holding a
    // control character (a line break above all) is logged as its digest.
    bool Meet(const QString& identifier);

    // Rewrites the file: the lines not met, then the ones met in the order
    // met, the oldest dropped as above. Replaces the old file only once the
    // new one is written; false when that failed. A file that would not
    // change is left alone.
    bool Save() const;

private:
    struct FileText;
    static std::shared_ptr<const FileText> Parse(const QString& path, QByteArray bytes);

    // The file as read, shared with the next check while the file holds
    // the same bytes: a big log is parsed once, not at every check.
    std::shared_ptr<const FileText> file_;
    bool read_ = false;  // file_ is what the file holds
    std::vector<char> metLines_;  // per line of the file: met in this check
    qsizetype nextGuess_ = 0;     // the line after the last one met
    QList<QByteArrayView> met_;   // the lines met, in the order met
    // Lines met that the file does not hold, and their text (a deque never
    // moves what it holds, so the views stay valid).
    QSet<QByteArrayView> metNew_;
    std::deque<QByteArray> newLines_;
    QByteArray lineBuffer_;  // the line Meet looks up, reused
};

// After a POP3 session: empties the header slot of every message the log
// knows, records the others, rewrites the log, and returns how many of the
// first `messageCount` slots need no alert (already seen, or empty). A
// failed rewrite shows "Check Log file error.". (It is ArrivingLogCheck
// run at the end, in ArrivingLogCheck.cpp.)
int CheckLog(std::int32_t messageCount, QVector<QString>& messageHeaders, MessageBoxes& boxes);

}  // namespace sorbel
