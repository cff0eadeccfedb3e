// The "Folders…" window: the server's folders as a tree by their
// separator, ticks for the chosen ones, the chosen ones the server lost,
// and the choice of every folder but the usual ones.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QTextDocument>
#include <QTreeWidget>

#include "DovecotServer.h"
#include "ScriptedBoxes.h"
#include "UiTestSupport.h"
#include "ui/AccountForm.h"

#include "ui/FoldersForm.h"
#include "ui/NewMailNotice.h"

namespace sorbel {
namespace {

// The tests drive the folder window through its widgets' object names and compare the tree, the
// status line and the returned choice with literal values. Two of them give the form parsed LIST
// replies from here, so they need no server, while two others let it connect for itself, once to a
// real Dovecot and once to a port that refuses. The form takes a choice in Start(), a listing or a
// failure after that, and gives the result back through Chosen(). The last two tests check how
// folder names appear in the notification lines and the tooltip.
QVector<FolderListJob::Folder> Listing()
{
    QVector<FolderListJob::Folder> folders;
    const struct {
        const char* data;
        std::optional<quint32> unseen;
    } lines[] = {
        {R"((\HasNoChildren) "/" INBOX)", 3u},
        {R"((\Noselect \HasChildren) "/" Lists)", std::nullopt},
        {R"((\HasNoChildren) "/" "Lists/dev")", 1u},
        {R"((\HasNoChildren) "/" "Kunden/Nord/Kunden \"A\"")", 0u},
        {R"((\HasNoChildren \Junk) "/" "Spam")", 7u},
    };
    // Each reply is dereferenced without a check, so a line added above must be one that
    // ParseImapList accepts.
    for (const auto& line : lines) folders.append({*ParseImapList(line.data), line.unseen});
    return folders;
}

// Every item as "path|checkable|checked|unread", depth first.
QStringList Items(QTreeWidget* tree)
{
    QStringList items;
    // The iterator visits a parent before its children, so the expected lists below fix the order
    // of the rows as well as their content.
    for (QTreeWidgetItemIterator it(tree); *it; ++it) {
        QString path = (*it)->text(0);
        // An item holds only its own part of the name, so the path is built by walking up: "dev"
        // under "Lists" gives "Lists/dev".
        for (QTreeWidgetItem* p = (*it)->parent(); p; p = p->parent()) path = p->text(0) + "/" + path;
        const bool checkable = (*it)->flags() & Qt::ItemIsUserCheckable;
        // The two flags print as 1 or 0, and a row that cannot be ticked reports 0 for checked
        // whatever its state. INBOX with 3 unread and no tick reads "INBOX|1|0|3".
        items << QStringLiteral("%1|%2|%3|%4")
                     .arg(path)
                     .arg(checkable)
                     .arg(checkable && (*it)->checkState(0) == Qt::Checked)
                     .arg((*it)->text(1));
    }
    return items;
}

TEST(FoldersForm, ShowsTheServersTreeWithTheChoiceTicked)
{
    FoldersForm form(nullptr);
    form.Start({false, {"Lists/dev", "Gone away"}});
    auto* tree = form.findChild<QTreeWidget*>("FolderTree");
    auto* status = form.findChild<QLabel*>("FolderStatus");
    ASSERT_TRUE(tree && status);
    EXPECT_EQ(status->text(), "Listing the server's folders…");
    // Until the listing arrives, the chosen folders stand flat under their full names, all marked
    // missing and still ticked.
    EXPECT_EQ(Items(tree), (QStringList{"Lists/dev (missing)|1|1|", "Gone away (missing)|1|1|"}));

    form.ShowListing(Listing(), false);
    // "Lists" has no tick box because it is \Noselect, and "Kunden" and "Kunden/Nord" have none
    // because they are there only as parents of a listed folder. An unknown unread count stays
    // blank, while a known zero shows as 0.
    EXPECT_EQ(Items(tree), (QStringList{"INBOX|1|0|3", "Lists|0|0|", "Lists/dev|1|1|1", "Kunden|0|0|",
                                        "Kunden/Nord|0|0|", "Kunden/Nord/Kunden \"A\"|1|0|0", "Spam|1|0|7",
                                        "Gone away (missing)|1|1|"}));
    EXPECT_EQ(status->text(), "");

    // Tick one, untick the missing one: the choice follows the ticks.
    for (QTreeWidgetItemIterator it(tree); *it; ++it) {
        // The match is on the last part of the path, since that is all the item's text holds;
        // Chosen() must still return the full path.
        if ((*it)->text(0) == "Kunden \"A\"") (*it)->setCheckState(0, Qt::Checked);
        if ((*it)->text(0) == "Gone away (missing)") (*it)->setCheckState(0, Qt::Unchecked);
    }
    EXPECT_EQ(form.Chosen(), (WatchedFolders{false, {"Lists/dev", "Kunden/Nord/Kunden \"A\""}}));
}

TEST(FoldersForm, InboxAloneByDefaultAndAllButTheUsual)
{
    FoldersForm form(nullptr);
    form.Start({});
    form.ShowListing(Listing(), true);
    auto* tree = form.findChild<QTreeWidget*>("FolderTree");
    EXPECT_EQ(Items(tree).value(0), "INBOX|1|1|3");
    EXPECT_EQ(form.findChild<QLabel*>("FolderStatus")->text(), "The server has more folders than can be shown.");
    // With INBOX alone ticked, the result must equal a default-constructed choice, so opening the
    // window and accepting it changes nothing.
    EXPECT_EQ(form.Chosen(), WatchedFolders{});

    auto* allBut = form.findChild<QCheckBox*>("AllButUsualCheck");
    ASSERT_TRUE(allBut);
    EXPECT_EQ(allBut->text(), "All folders but Junk, Trash, Sent, Drafts and Archive");
    allBut->setChecked(true);
    EXPECT_FALSE(tree->isEnabled());
    // The list comes back empty although INBOX is still ticked in the disabled tree.
    EXPECT_EQ(form.Chosen(), (WatchedFolders{true, {}}));

    form.ShowListingFailed("no reply within 60 seconds");
    EXPECT_EQ(form.findChild<QLabel*>("FolderStatus")->text(),
              "The folders could not be listed: no reply within 60 seconds");
}

// Finds the first item in tree order by its own text, not its path, and returns nullptr when there
// is none, which lets callers poll while the listing is still coming.
QTreeWidgetItem* ItemNamed(QTreeWidget* tree, const QString& text)
{
    for (QTreeWidgetItemIterator it(tree); *it; ++it)
        if ((*it)->text(0) == text) return *it;
    return nullptr;
}

// The account editor's "Folders…" lists a real server's folders on a
// connection of its own; what is ticked there goes with the account.
TEST(FoldersForm, ListsARealServerFromTheAccountEditor)
{
    if (test::DovecotServer::Program().isEmpty()) GTEST_SKIP() << "dovecot is not installed";
    test::DovecotServer server;
    server.EnableFolders();
    server.AddUser("ann", "secret");
    // The script files each delivery into Lists/dev and creates the folder on the first one, so
    // the message sent below is what makes the folder exist.
    server.SetSieve("ann", "require [\"fileinto\", \"mailbox\"];\nfileinto :create \"Lists/dev\";\n");
    QString why;
    ASSERT_TRUE(server.Start(&why)) << why.toStdString();
    if (test::DovecotServer::LdaProgram().isEmpty()) GTEST_SKIP() << "dovecot-lda is not installed";
    ASSERT_TRUE(server.DeliverFiled("ann", test::MakeMessage({"Subject: filed"}), &why)) << why.toStdString();

    test::ScriptedBoxes boxes;
    AccountForm editor(boxes, nullptr);
    QStringList listed;
    QString status;
    // Both hooks are set before the click that opens their window, the inner one from within the
    // outer, because Edit() returns only once the editor has closed.
    test::WhenShown("AccountForm", [&](QWidget* w) {
        test::WhenShown("FoldersForm", [&](QWidget* f) {
            auto* tree = f->findChild<QTreeWidget*>("FolderTree");
            // The result of the wait is not checked here; if the folder never appears, the status
            // text saved next goes into the failure message further down.
            test::WaitUntil([&] { return ItemNamed(tree, "dev") != nullptr; }, 30000);
            status = f->findChild<QLabel*>("FolderStatus")->text();
            for (QTreeWidgetItemIterator it(tree); *it; ++it) listed << (*it)->text(0) + '|' + (*it)->text(1);
            if (QTreeWidgetItem* dev = ItemNamed(tree, "dev")) dev->setCheckState(0, Qt::Checked);
            f->findChild<QPushButton*>("OKCommand")->click();
        }, 30000);
        w->findChild<QPushButton*>("FoldersCommand")->click();
        w->findChild<QPushButton*>("OKCommand")->click();
    });
    const auto typed = editor.Edit(AccountForm::Mode::Edit, {server.imapServerName(), "ann", "secret"});
    ASSERT_TRUE(typed) << boxes.warnings.join('|').toStdString();
    EXPECT_TRUE(listed.contains("dev|1")) << listed.join(", ").toStdString() << " " << status.toStdString();
    EXPECT_TRUE(listed.contains("Junk|0"));
    // INBOX is in the result without being ticked here, because the account started with the
    // default choice.
    EXPECT_EQ(typed->Folders, (WatchedFolders{false, {"INBOX", "Lists/dev"}}));
}

TEST(FoldersForm, SaysWhyTheListFailed)
{
    test::ScriptedBoxes boxes;
    FoldersForm form(nullptr);
    QString status;
    test::WhenShown("FoldersForm", [&](QWidget* f) {
        auto* label = f->findChild<QLabel*>("FolderStatus");
        // A failed listing leaves the window open with the reason in its status line, so the test
        // has to cancel it for Choose() to return.
        test::WaitUntil([&] { return label->text().startsWith("The folders could not be listed"); }, 30000);
        status = label->text();
        f->findChild<QPushButton*>("CancelCommand")->click();
    });
    // Nothing listens on port 1.
    EXPECT_FALSE(form.Choose({"imap://127.0.0.1:1", "ann", "secret"}, {}));
    EXPECT_TRUE(status.startsWith("The folders could not be listed: ")) << status.toStdString();
}

TEST(FolderNamed, InTheNotificationAndTheTooltipInboxLeftUnsaid)
{
    // Four items stand for five new messages. The second has no folder and the third no sender, to
    // show that each is left out of its line without stray punctuation.
    const QVector<NewMailItem> latest = {{"Ann Smith <ann@example.org>", "Re: the report", "imaps://h", "Lists/dev"},
                                         {"bob@example.org", "Lunch", "imaps://h"},
                                         {"", "Invoice", "imaps://h", "Kunden \"A\""},
                                         {"cy@example.org", "Late", "imaps://h", "Lists/dev"}};
    // Three messages get a line and the rest are counted from the total, 5 - 3 = 2, so the known
    // fourth item is not shown.
    EXPECT_EQ(NoticeLines(latest, 5), (QStringList{"Ann Smith \u2014 Re: the report (Lists/dev)",
                                                   "bob@example.org \u2014 Lunch", "Invoice (Kunden \"A\")",
                                                   "and 2 more"}));
    // Lists/dev holds two of the messages but is named once, in order of first appearance.
    EXPECT_EQ(NewMailTip(5, latest), "5 new messages (Lists/dev, Kunden \"A\")");
    EXPECT_EQ(NewMailTip(1, {latest[1]}), "1 new message");
}

// A folder name is the server's: the tooltip shows it as written however
// much it looks like markup, as Qt's tooltip renders the text.
TEST(FolderNamed, TheTooltipShowsMarkupInAFolderNameAsWritten)
{
    for (const QString name : {"<b>x</b>", "&lt;i&gt;", "a & b <qt>", "Kunden \"A\"", "<img src=x>"}) {
        const QString tip = NewMailTip(1, {{"ann@example.org", "Hi", "imaps://h", name}});
        QTextDocument shown;
        // The text is read as HTML or as plain text by Qt's own guess. A name such as "&lt;i&gt;"
        // put unescaped into HTML would come out as "<i>" and fail the comparison.
        if (Qt::mightBeRichText(tip)) shown.setHtml(tip);
        else shown.setPlainText(tip);
        EXPECT_EQ(shown.toPlainText(), "1 new message (" + name + ")") << tip.toStdString();
    }
}

}  // namespace
}  // namespace sorbel
