#pragma once

#include <QStringList>
#include <QVector>

#include "check/imap/FolderGrammar.h"
#include "settings/Records.h"

namespace sorbel {

// Which of the server's folders an account's choice names.
struct FolderChoice {
    QVector<ImapListItem> folders;  // in the server's order, INBOX first when chosen
    QStringList missing;            // chosen, but not on the server (deleted, renamed) or not selectable
};

// Names match as the user sees them, exactly, INBOX in any case. "All but
// the usual" takes every selectable folder IsUsualExcluded leaves, so a
// folder made later is watched from the next listing on.
FolderChoice ChooseFolders(const QVector<ImapListItem>& listed, const WatchedFolders& watched);

}  // namespace sorbel
