#pragma once

#include <QDialog>
#include <QVector>
#include <optional>

#include "check/imap/FolderJobs.h"
#include "settings/Records.h"

class QCheckBox;
class QLabel;
class QTreeWidget;
class QTreeWidgetItem;

namespace sorbel {

// "Folders…" of the account editor: the server's folders as a checkable
// tree (with their unseen counts where the server tells them), and the
// choice of every folder but the usual ones. Modal over the account editor;
// what it lists comes from ShowListing, so the window never waits for the
// server itself.
class FoldersForm : public QDialog {
    Q_OBJECT
public:
    explicit FoldersForm(QWidget* parent);

    // Opens modally over the account editor, lists the folders of the
    // account as typed there, and returns the choice after OK.
    std::optional<WatchedFolders> Choose(const AccountRecord& account, const WatchedFolders& current);

    // Shows `current` until a listing comes, then the listing with the
    // chosen folders ticked; chosen folders the server does not have are
    // shown as missing.
    void Start(const WatchedFolders& current);
    void ShowListing(const QVector<FolderListJob::Folder>& folders, bool truncated);
    void ShowListingFailed(const QString& why);

    // The choice as the window stands.
    WatchedFolders Chosen() const;

private:
    QTreeWidgetItem* ItemFor(const QString& name, char separator, bool checkable);
    void AddMissing();
    void AllButChanged();

    QCheckBox* allBut_;
    QTreeWidget* tree_;
    QLabel* status_;
    WatchedFolders current_;
};

}  // namespace sorbel
