#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QSet>
#include <QString>
#include <QVector>
#include <cstdint>
#include <deque>

namespace sorbel {

class MessageBoxes;

// The seen-message log "Dovra.log" in the settings folder: one identifier
// a line, CR LF, least recently seen first. Identifiers met in a check move
// to the end, so mail still on a server is never pushed out by newer mail.
class SeenMessageLog {
public:
    static constexpr qsizetype kMaxLines = 100000;

    // Reads the file; a missing or unreadable file is an empty log.
    void Load();

    // Notes that a check met `identifier`. True when it was known already:
    // in the file, or met before in this check. An identifier holding a
    // control character (a line break above all) is logged as its digest.
    bool Meet(const QString& identifier);

    // Rewrites the file (the lines not met, then the ones met in the order
    // met; the last kMaxLines of them). Replaces the old file only once the
    // new one is written; false when that failed.
    bool Save() const;

private:
    // Lines are kept as views into the bytes read, so a full log costs one
    // allocation and one hash set, not one string per line.
    QByteArray file_;
    QList<QByteArrayView> fileLines_;
    QSet<QByteArrayView> known_;
    std::deque<QByteArray> met_;  // a deque never moves what it holds
    QSet<QByteArrayView> metSet_;
};

// After a POP3 session: empties the header slot of every message the log
// knows, records the others, rewrites the log, and returns how many of the
// first `messageCount` slots need no alert (already seen, or empty). A
// failed rewrite shows "Check Log file error.".
int CheckLog(std::int32_t messageCount, QVector<QString>& messageHeaders, MessageBoxes& boxes);

}  // namespace sorbel
