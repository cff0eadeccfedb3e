#pragma once

#include <QString>

namespace sorbel {

// How far the checks of one IMAP account have got: INBOX's UIDVALIDITY and
// the highest UID handled under it. Only messages above it are fetched
// again, so a big mailbox costs one search per check. A changed validity
// starts again from nothing; the seen log keeps what was alerted before
// from alerting again.
//
// One small file per account beside the UIDL caches ("uidl/<digest>.imap"),
// replaced whole. A missing or damaged file reads as nothing handled yet.
class ImapMark {
public:
    ImapMark(const QString& serverName, const QString& userName);

    QString FilePath() const { return path_; }

    void Load();
    // Writes the file if the mark moved; false when that failed (the old
    // file stays, and the next check fetches a little more again).
    bool Save();

    quint32 Validity() const { return validity_; }
    quint32 HighestUid() const { return highest_; }
    // A check under `validity` has handled every UID up to `highest`.
    void Advance(quint32 validity, quint32 highest);

private:
    QString path_;
    QByteArray account_;
    quint32 validity_ = 0;
    quint32 highest_ = 0;
    bool changed_ = false;
};

}  // namespace sorbel
