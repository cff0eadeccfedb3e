#pragma once

#include <QByteArray>
#include <QString>
#include <map>

namespace sorbel {

// How far the checks of one IMAP account have got: for INBOX and for each
// other watched folder, its UIDVALIDITY and the highest UID handled under
// it. Only messages above it are fetched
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
    // file stays, and the next check fetches a little more again), with
    // `why` (when given) saying what went wrong.
    bool Save(QString* why = nullptr);

    quint32 Validity() const { return validity_; }
    quint32 HighestUid() const { return highest_; }
    // A check under `validity` has handled every UID up to `highest`.
    void Advance(quint32 validity, quint32 highest);

    // The same for another folder, by its name on the wire ("INBOX" is
    // the one above). A name holding a line break is never remembered.
    quint32 Validity(const QByteArray& folder) const;
    quint32 HighestUid(const QByteArray& folder) const;
    void Advance(const QByteArray& folder, quint32 validity, quint32 highest);

    // Most folders one file remembers: an account with thousands is
    // bounded all the same.
    static constexpr std::size_t kMaxFolders = 10000;

private:
    struct Mark {
        quint32 validity = 0;
        quint32 highest = 0;
    };
    static bool Move(Mark& mark, quint32 validity, quint32 highest);

    QString path_;
    QByteArray account_;
    quint32 validity_ = 0;
    quint32 highest_ = 0;
    std::map<QByteArray, Mark> folders_;
    bool changed_ = false;
};

}  // namespace sorbel
