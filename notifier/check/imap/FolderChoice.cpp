/*
 * Picks an account's folders from the server's listing in one pass, then goes through the names
 * asked for to collect those the pass did not take. Both sides compare through Key, so INBOX
 * matches in any case.
 */
#include "check/imap/FolderChoice.h"

#include <QSet>

namespace sorbel {

namespace {

QString Key(const QString& name)
{
    return name.compare(u"INBOX", Qt::CaseInsensitive) == 0 ? QStringLiteral("INBOX") : name;
}

}  // namespace

FolderChoice ChooseFolders(const QVector<ImapListItem>& listed, const WatchedFolders& watched)
{
    FolderChoice choice;
    QSet<QString> wanted;
    if (watched.InboxAlone()) wanted.insert(QStringLiteral("INBOX"));
    else
        for (const QString& name : watched.Names) wanted.insert(Key(name));
    QSet<QString> found;
    for (const ImapListItem& item : listed) {
        const QString key = Key(item.name);
        // A name listed twice is taken once. An unselectable folder never enters found, so one
        // chosen by name ends up in missing.
        if (!item.Selectable() || found.contains(key)) continue;
        const bool take = watched.AllButUsual ? !IsUsualExcluded(item) : wanted.contains(key);
        if (!take) continue;
        found.insert(key);
        if (key == u"INBOX") choice.folders.prepend(item);
        else choice.folders.append(item);
    }
    if (!watched.AllButUsual) {
        const QStringList names = watched.InboxAlone() ? QStringList{QStringLiteral("INBOX")} : watched.Names;
        for (const QString& name : names)
            if (!found.contains(Key(name)) && !choice.missing.contains(name)) choice.missing.append(name);
    }
    return choice;
}

}  // namespace sorbel
