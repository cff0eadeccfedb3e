#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QVector>

namespace sorbel {

// What a check keeps of one POP3 account between checks: for every message
// the server listed by unique id (UIDL), its size (LIST) and the header
// summary its TOP reply gave (see HeaderSummary.h). A later check asks the
// server only for the headers of messages this does not know, and gives
// the log and the filters the same summaries it would have fetched.
//
// One file per account in the settings folder ("uidl/<digest>.cache"),
// replaced whole and atomically. A missing, unreadable or damaged file is
// an empty cache: the next check fetches everything and writes it anew.
class UidlCache {
public:
    struct Entry {
        qint64 size = 0;
        QString summary;
        bool operator==(const Entry&) const = default;
    };

    // Largest cache file read; a larger one is taken as damaged.
    static constexpr qint64 kMaxFileSize = 64 * 1024 * 1024;

    UidlCache(const QString& serverName, const QString& userName);

    // The file of this account in the settings folder.
    QString FilePath() const { return path_; }

    void Load();

    // The summary kept for the message with this id, when its size is the
    // one remembered (a server that gives an id to other mail rarely gives
    // it the same size as well).
    const QString* Find(const QByteArray& uid, qint64 size) const;

    // How many messages it holds.
    qsizetype Size() const { return items_.size(); }

    // The entries of a complete session: every message the server lists
    // now, nothing else.
    void Replace(QHash<QByteArray, Entry> entries);

    // Whether Replace changed anything since Load.
    bool Changed() const { return changed_; }

    // Writes the file when something changed; false when that failed (the
    // old file, if any, stays as it was), with the reason in `why`.
    bool Save(QString* why = nullptr);

private:
    struct Item {
        QByteArray uid;
        Entry entry;
    };

    void SetItems(QVector<Item> items);

    QString path_;
    QByteArray account_;  // names the account inside the file
    // The entries in the file's order (by id once replaced), and where each
    // id stands. A server lists ids in one order check after check, so a
    // lookup first tries the entry after the one found last and needs the
    // hash table only where the listing departs from the file.
    QVector<Item> items_;
    QHash<QByteArray, qsizetype> index_;
    mutable qsizetype next_ = 0;
    bool changed_ = false;
};

}  // namespace sorbel
