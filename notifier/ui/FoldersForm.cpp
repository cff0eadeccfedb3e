/*
 * Lets the user tick the mail folders an account watches. Choose fills the tree from the current
 * choice, starts a listing once the modal loop runs, and reads the ticks back after OK. The
 * listing or its failure arrives as a signal from a FolderLister that lives on Choose's stack.
 * current_ holds the choice the window was opened with and decides the ticks when the tree is
 * rebuilt, so Start has to set it before ShowListing or AddMissing runs.
 */
#include "ui/FoldersForm.h"

#include <QCheckBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>

#include "check/imap/FolderLister.h"
#include "check/signin/SecretSource.h"

#include "ui/FormBuilders.h"
#include "ui/Twips.h"
#include "ui/WindowPlacement.h"

namespace sorbel {

namespace {

// Where an item keeps the folder's whole name; items without one are only
// parts of a path (a folder the server does not list, or cannot hold mail).
constexpr int kNameRole = Qt::UserRole;
constexpr int kMissingRole = Qt::UserRole + 1;
// Every item's path from the top, to find a parent again.
constexpr int kPathRole = Qt::UserRole + 2;

// IMAP takes the name INBOX without regard to case, so "Inbox" passes here too.
bool IsInbox(const QString& name) { return name.compare(u"INBOX", Qt::CaseInsensitive) == 0; }

}  // namespace

FoldersForm::FoldersForm(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
{
    setObjectName(QStringLiteral("FoldersForm"));
    setWindowTitle(QStringLiteral("Folders"));
    MakeModalOverParent(*this);
    setFont(LayoutFont(font()));
    setFixedSize(Px(5400), Px(5640));

    allBut_ = MakeCheckBox("AllButUsualCheck", QStringLiteral("All folders but Junk, Trash, Sent, Drafts and Archive"),
                           this, {120, 120, 5160, 285},
                           QStringLiteral("Folders made later are watched too"));
    tree_ = new QTreeWidget(this);
    tree_->setObjectName(QStringLiteral("FolderTree"));
    tree_->setGeometry(TwipRect(120, 480, 5160, 4320));
    tree_->setColumnCount(2);
    tree_->setHeaderLabels({QStringLiteral("Folder"), QStringLiteral("Unread")});
    // Left on, the last column would take the spare width whatever its resize mode. Off, the names
    // stretch and the counts stay as wide as their text.
    tree_->header()->setStretchLastSection(false);
    tree_->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    tree_->header()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
    tree_->setToolTip(QStringLiteral("The folders whose new mail lights the LED"));
    status_ = MakeLabel("FolderStatus", QString(), this, {120, 4860, 5160, 255});
    // It shows the server's own words: never taken as markup.
    status_->setTextFormat(Qt::PlainText);
    QPushButton* ok = MakeButton("OKCommand", QStringLiteral("OK"), QStringLiteral("Watch these folders"), this,
                                 {3120, 5220, 975, 285});
    ok->setDefault(true);
    QPushButton* cancel =
        MakeButton("CancelCommand", QStringLiteral("Cancel"), QStringLiteral("Cancel"), this, {4200, 5220, 975, 285});
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(allBut_, &QCheckBox::toggled, this, &FoldersForm::AllButChanged);
}

// Blocks in exec() until the window closes. Start resets what an earlier use left behind, so one
// window can serve several calls. Cancel gives no value at all, which the caller must tell apart
// from an accepted choice with no names.
std::optional<WatchedFolders> FoldersForm::Choose(const AccountRecord& account, const WatchedFolders& current)
{
    Start(current);
    FolderLister lister(account);
    connect(&lister, &FolderLister::listed, this, &FoldersForm::ShowListing);
    connect(&lister, &FolderLister::failed, this, &FoldersForm::ShowListingFailed);
    // Once the window shows: a password command or the keyring may take a
    // moment, and the window says what it is doing meanwhile.
    QTimer::singleShot(0, &lister, [&] {
        // Runs inside exec() below, while the captured references are still in scope; with lister
        // as the timer's context, it cannot fire after lister is gone.
        AccountSecret secret = SecretSource::For(account);
        // A problem leaves the tree as Start filled it, so OK still returns the old choice. When
        // exiting is set, neither a listing nor a message follows.
        if (!secret.problem.isEmpty()) ShowListingFailed(secret.problem);
        else if (!secret.exiting) lister.Start(secret.secret);
        secret.secret.fill(QChar(u'\0'));
    });
    if (QWidget* over = parentWidget()) move(over->frameGeometry().center() - QPoint(width() / 2, height() / 2));
    OpenInFront(*this);
    if (exec() != QDialog::Accepted) return std::nullopt;
    return Chosen();
}

void FoldersForm::Start(const WatchedFolders& current)
{
    current_ = current;
    allBut_->setChecked(current.AllButUsual);
    tree_->clear();
    status_->setText(QStringLiteral("Listing the server's folders…"));
    AddMissing();
    // setChecked signals only a change of state, so the tree is enabled or greyed here by hand for
    // the case where the box already stood right.
    AllButChanged();
}

// Walks the path from the root, reusing the child whose stored path matches and making those that
// are lacking. "Lists/dev" with '/' gives "Lists" and, below it, "Lists/dev"; if "Lists" itself is
// listed later, the same item is found and becomes tickable. A separator of 0 means a flat name,
// kept as one item.
QTreeWidgetItem* FoldersForm::ItemFor(const QString& name, char separator, bool checkable)
{
    // Parents by the server's separator: "Lists/dev" sits under "Lists".
    const QStringList parts =
        separator != 0 && !IsInbox(name) ? name.split(QLatin1Char(separator)) : QStringList{name};
    QTreeWidgetItem* parent = tree_->invisibleRootItem();
    QTreeWidgetItem* item = nullptr;
    QString path;
    for (qsizetype i = 0; i < parts.size(); ++i) {
        path += (i > 0 ? QString(QLatin1Char(separator)) : QString()) + parts[i];
        item = nullptr;
        for (int c = 0; c < parent->childCount(); ++c)
            if (parent->child(c)->data(0, kPathRole).toString() == path) item = parent->child(c);
        if (!item) {
            item = new QTreeWidgetItem(parent, {parts[i]});
            item->setData(0, kPathRole, path);
            // New items are user-checkable by default. A mere path part loses the flag here, and
            // the block below gives it back once the folder itself turns out to be selectable.
            item->setFlags(item->flags() & ~Qt::ItemIsUserCheckable);
            item->setExpanded(true);
        }
        parent = item;
    }
    if (checkable) {
        item->setData(0, kNameRole, name);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        const bool chosen = current_.InboxAlone() ? IsInbox(name) : current_.Names.contains(name);
        item->setCheckState(0, chosen ? Qt::Checked : Qt::Unchecked);
    }
    return item;
}

void FoldersForm::ShowListing(const QVector<FolderListJob::Folder>& folders, bool truncated)
{
    // The rows Start put up as missing go away here; the ticks are worked out afresh from
    // current_, not from the old rows.
    tree_->clear();
    // INBOX on top, wherever the server lists it.
    for (const bool inbox : {true, false}) {
        for (const FolderListJob::Folder& f : folders) {
            if ((f.item.wireName == "INBOX") != inbox) continue;
            QTreeWidgetItem* item = ItemFor(f.item.name, f.item.separator, f.item.Selectable());
            if (f.unseen) item->setText(1, QString::number(*f.unseen));
        }
    }
    AddMissing();
    status_->setText(truncated ? QStringLiteral("The server has more folders than can be shown.") : QString());
    AllButChanged();
}

void FoldersForm::ShowListingFailed(const QString& why)
{
    status_->setText(QStringLiteral("The folders could not be listed: ") + why);
}

// Chosen folders the listing does not hold: shown ticked and marked, so
// that OK keeps them (a folder may come back) unless the user unticks them.
void FoldersForm::AddMissing()
{
    // Start calls this on an empty tree, so the whole choice shows as missing until a listing
    // comes. A chosen folder that is listed but not selectable has no stored name, so it gets a
    // row here as well.
    const QStringList chosen = current_.InboxAlone() ? QStringList{QStringLiteral("INBOX")} : current_.Names;
    for (const QString& name : chosen) {
        bool listed = false;
        for (QTreeWidgetItemIterator it(tree_); *it && !listed; ++it)
            listed = (*it)->data(0, kNameRole).toString() == name;
        if (listed) continue;
        QTreeWidgetItem* item = new QTreeWidgetItem(tree_, {name + QStringLiteral(" (missing)")});
        // The bare name is kept apart from the label, so Chosen returns it without the suffix.
        item->setData(0, kNameRole, name);
        item->setData(0, kMissingRole, true);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(0, Qt::Checked);
        item->setForeground(0, palette().brush(QPalette::Disabled, QPalette::Text));
        item->setToolTip(0, QStringLiteral("The server has no folder of this name now"));
    }
}

// Greying the tree leaves its ticks alone, so they count again once the box is cleared.
void FoldersForm::AllButChanged() { tree_->setEnabled(!allBut_->isChecked()); }

WatchedFolders FoldersForm::Chosen() const
{
    WatchedFolders chosen;
    if (allBut_->isChecked()) {
        chosen.AllButUsual = true;
        return chosen;
    }
    for (QTreeWidgetItemIterator it(tree_); *it; ++it) {
        const QString name = (*it)->data(0, kNameRole).toString();
        // Path parts carry no name and are passed over; missing folders do carry one and are kept
        // while ticked.
        if (!name.isEmpty() && (*it)->checkState(0) == Qt::Checked) chosen.Names.append(name);
    }
    // Nothing ticked watches INBOX alone, as an account always did.
    if (chosen.InboxAlone()) chosen.Names.clear();
    return chosen;
}

}  // namespace sorbel
