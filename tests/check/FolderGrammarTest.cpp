// Folder names on the wire and the responses folders bring: LIST (with
// special-use attributes and extended data), STATUS and NOTIFY's errors.
#include <gtest/gtest.h>

#include <QFile>

#include "QtPrinters.h"
#include "TempHome.h"

#include "check/imap/FolderGrammar.h"
#include "check/imap/ImapMark.h"
#include "check/imap/MailboxName.h"

using namespace sorbel;

namespace {

// One table checks both directions. A run between "&" and "-" is base64 over UTF-16 with a comma
// in place of the slash, and "&" itself is written "&-". For example ü is 00FC: its 16 bits,
// padded to 18, split into 0, 15 and 48, which spell "APw".
TEST(MailboxName, EncodesAsTheStandardShowsAndDecodesBack)
{
    const struct {
        const char16_t* name;
        const char* wire;
    } cases[] = {
        {u"INBOX", "INBOX"},
        {u"Lists/dev", "Lists/dev"},
        {u"Tom & Jerry", "Tom &- Jerry"},
        {u"~peter/mail/台北/日本語", "~peter/mail/&U,BTFw-/&ZeVnLIqe-"},
        {u"Entwürfe", "Entw&APw-rfe"},
        {u"Ünïcödé", "&ANw-n&AO8-c&APY-d&AOk-"},
        {u"😀", "&2D3eAA-"},                 // a surrogate pair
        {u"a\tb", "a&AAk-b"},                // a control character
        {u"Корзина", "&BBoEPgRABDcEOAQ9BDA-"},
    };
    for (const auto& c : cases) {
        const QString name = QString::fromUtf16(c.name);
        EXPECT_EQ(EncodeMailboxName(name), QByteArray(c.wire)) << c.wire;
        EXPECT_EQ(DecodeMailboxName(c.wire), name) << c.wire;
    }
}

// A name has one valid spelling, so that two wire names cannot decode to the same folder. "&AP-"
// carries only 12 bits, fewer than one UTF-16 unit. "&AAAA-" carries 24, one unit and 8 bits over,
// which is more than padding can account for.
TEST(MailboxName, RefusesWhatNoEncoderWrites)
{
    for (const char* bad : {
             "&Jjo",        // unterminated
             "&Jjo!-",      // not base64
             "&AGE-",       // spells "a"
             "&U,BTFw-&ZeVnLIqe-",  // two runs side by side
             "&2D0-",       // a high surrogate alone
             "&3gA-",       // a low surrogate alone
             "&AP-",        // stray bits
             "&AAAA-",      // stray whole sextets
             "Entw\xc3\xbcrfe",  // raw UTF-8
             "a\x01"}) {
        EXPECT_FALSE(DecodeMailboxName(bad)) << bad;
    }
}

TEST(FolderGrammar, ListResponses)
{
    const auto spam = ParseImapList(R"((\HasNoChildren \Junk) "/" "Spam")");
    ASSERT_TRUE(spam);
    EXPECT_EQ(spam->attributes, (QByteArrayList{"\\HasNoChildren", "\\Junk"}));
    EXPECT_EQ(spam->separator, '/');
    EXPECT_EQ(spam->name, "Spam");
    EXPECT_TRUE(spam->Selectable());

    const auto inbox = ParseImapList(R"(() "." inbox)");
    ASSERT_TRUE(inbox);
    // INBOX is matched without regard to case and stored in capitals, so later comparisons see one
    // spelling.
    EXPECT_EQ(inbox->wireName, "INBOX");

    const auto flat = ParseImapList(R"((\Noselect) NIL {9}
Kunden "A")");
    EXPECT_FALSE(flat);  // a literal needs its CR LF
    // The literal announces 10 bytes, the length of Kunden "A" with its quotes, which are plain
    // data inside a literal. NIL as separator becomes 0, and \NoSelect counts despite its
    // different capitals.
    const auto literal = ParseImapList("(\\NoSelect) NIL {10}\r\nKunden \"A\"");
    ASSERT_TRUE(literal);
    EXPECT_EQ(literal->separator, 0);
    EXPECT_EQ(literal->name, "Kunden \"A\"");
    EXPECT_FALSE(literal->Selectable());

    // The extended data after the name is accepted and passed over. The decoded name is for
    // reading, while wireName keeps the bytes as the server sent them.
    const auto extended = ParseImapList(R"((\Subscribed) "/" "Lists/&AOk-t&AOk-" ("CHILDINFO" ("SUBSCRIBED")))");
    ASSERT_TRUE(extended);
    EXPECT_EQ(extended->name, QStringLiteral("Lists/été"));
    EXPECT_EQ(extended->wireName, "Lists/&AOk-t&AOk-");

    // DecodeMailboxName refuses raw UTF-8, but a listing that contains it still yields a readable
    // name.
    const auto raw = ParseImapList("() \"/\" \"Entw\xc3\xbcrfe\"");
    ASSERT_TRUE(raw);
    EXPECT_EQ(raw->name, QStringLiteral("Entwürfe"));

    // An unquoted name made of digits is still a name.
    const auto number = ParseImapList(R"(() "/" 2024)");
    ASSERT_TRUE(number);
    EXPECT_EQ(number->name, "2024");

    // Missing parts, a separator of two characters, a quoted attribute, an empty name and anything
    // unfinished or extra after the name each make the whole line invalid.
    for (const char* bad : {"", "(\\X)", "(\\X) \"/\"", "(\\X) \"//\" a", "(\"q\") \"/\" a", "(\\X) \"/\" \"\"",
                            "(\\X) \"/\" a b", "(\\X) \"/\" a (", "(\\X) \"/\" (a)", "\\X \"/\" a"})
        EXPECT_FALSE(ParseImapList(bad)) << bad;
}

TEST(FolderGrammar, StatusResponses)
{
    // HIGHESTMODSEQ holds the largest 64-bit number, so an item that is not kept must not fail for
    // exceeding 32 bits. An item the server left out stays unset, which differs from UNSEEN,
    // reported as 0.
    const auto s = ParseImapStatus(R"("Lists/dev" (MESSAGES 231 UIDNEXT 44292 HIGHESTMODSEQ 18446744073709551615 UNSEEN 0))");
    ASSERT_TRUE(s);
    EXPECT_EQ(s->wireName, "Lists/dev");
    EXPECT_EQ(s->messages, 231u);
    EXPECT_EQ(s->uidNext, 44292u);
    EXPECT_EQ(s->unseen, 0u);
    EXPECT_FALSE(s->uidValidity);

    const auto inbox = ParseImapStatus("Inbox (UIDVALIDITY 4294967295)");
    ASSERT_TRUE(inbox);
    EXPECT_EQ(inbox->wireName, "INBOX");
    // 4294967295 is the largest 32-bit value and is accepted; one more is refused in the list
    // below.
    EXPECT_EQ(inbox->uidValidity, 4294967295u);

    for (const char* bad : {"a", "a (UIDNEXT)", "a (UIDNEXT 4294967296)", "a (UIDNEXT x)", "a (1 2)",
                            "a (UIDNEXT 3) x", "\"\" (UIDNEXT 3)", "(UIDNEXT 3)"})
        EXPECT_FALSE(ParseImapStatus(bad)) << bad;
}

TEST(FolderGrammar, NotifyCommandAndErrors)
{
    // Without further folders only the selected one is watched; the MAILBOXES group is added when
    // there are names, with quotes inside a name escaped by a backslash.
    EXPECT_EQ(ImapNotifySet({}), "NOTIFY SET (SELECTED (MessageNew (UID) MessageExpunge FlagChange))");
    EXPECT_EQ(ImapNotifySet({"Lists/dev", "Kunden \"A\"", "Entw&APw-rfe"}),
              "NOTIFY SET (SELECTED (MessageNew (UID) MessageExpunge FlagChange)) (MAILBOXES (\"Lists/dev\" "
              "\"Kunden \\\"A\\\"\" \"Entw&APw-rfe\") (MessageNew MessageExpunge FlagChange))");
    // A byte above 127 cannot stand in a quoted string, so the name goes as a literal. The 2
    // counts bytes, and the plus sign lets the client send them without waiting for the server.
    EXPECT_EQ(ImapMailboxArgument("a\x80"), "{2+}\r\na\x80");

    EXPECT_EQ(ParseImapBadEvents("(MessageNew FlagChange)"), (QByteArrayList{"MessageNew", "FlagChange"}));
    EXPECT_FALSE(ParseImapBadEvents("MessageNew"));
    EXPECT_FALSE(ParseImapBadEvents("(\"x\")"));
}

// A special-use attribute decides whatever the folder is called, as with "Papierkorb". Otherwise
// the last part of the name is compared as a whole and without regard to case: "INBOX.Sent Items"
// matches, "Sent/Projects" and "Trashy" do not.
TEST(FolderGrammar, TheUsualFoldersByAttributeOrByName)
{
    const auto excluded = [](const char* data) {
        const auto item = ParseImapList(data);
        EXPECT_TRUE(item) << data;
        // A failed EXPECT does not stop the lambda, so the result is tested again before it is
        // dereferenced.
        return item && IsUsualExcluded(*item);
    };
    for (const char* usual : {R"((\Trash) "/" "Papierkorb")", R"((\All) "/" "[Gmail]/All Mail")",
                              R"(() "." "INBOX.Sent Items")", R"(() "/" "JUNK")", R"(() NIL "Drafts")",
                              R"((\Archive) "/" "2019")"})
        EXPECT_TRUE(excluded(usual)) << usual;
    for (const char* watched : {R"(() "/" "Lists/dev")", R"(() "/" "Sent/Projects")", R"(() "." "Trashy")",
                                R"((\HasChildren) "/" INBOX)"})
        EXPECT_FALSE(excluded(watched)) << watched;
}

// ------------------------------------------------------------ folder marks

TEST(ImapMark, RemembersEachFolderApartAndReadsOlderFiles)
{
    sorbel::test::TempHome home;
    {
        // The block ends the first object's life, so what the second one knows can only come from
        // the saved file.
        ImapMark mark("imaps://mail.example.org", "ann");
        mark.Load();
        // Without a folder name the call means INBOX, as the later lookup by name shows. The
        // numbers are the validity and then the highest UID.
        mark.Advance(7, 40);
        mark.Advance("Lists/dev", 3, 12);
        mark.Advance("Kunden \"A\" &AOk-", 9, 5);
        mark.Advance("Lists/dev", 3, 10);  // never backwards
        // The file keeps folders on lines of their own, so a name with a line break is not taken;
        // it reads back as 0 below.
        mark.Advance("bad\nname", 1, 1);
        ASSERT_TRUE(mark.Save());
    }
    ImapMark mark("imaps://mail.example.org", "ann");
    mark.Load();
    EXPECT_EQ(mark.Validity(), 7u);
    EXPECT_EQ(mark.HighestUid("INBOX"), 40u);
    EXPECT_EQ(mark.HighestUid("Lists/dev"), 12u);
    EXPECT_EQ(mark.Validity("Kunden \"A\" &AOk-"), 9u);
    EXPECT_EQ(mark.HighestUid("bad\nname"), 0u);
    // A renumbered folder starts again; the others keep their place.
    mark.Advance("Lists/dev", 4, 2);
    // UID 2 replaces 12 because the validity went from 3 to 4: UIDs are comparable only under the
    // same validity.
    EXPECT_EQ(mark.HighestUid("Lists/dev"), 2u);
    EXPECT_EQ(mark.HighestUid(), 40u);

    // A file from before folders could be chosen: INBOX alone.
    QFile file(mark.FilePath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QByteArray bytes = file.readAll();
    file.close();
    // Everything before the first folder line is what an older file holds.
    const QByteArray inboxOnly = bytes.left(bytes.indexOf("folder "));
    // Only the older form keeps its 40. A field that is not a number, an empty folder name or a
    // lost last byte makes the whole file count as unreadable, so even the intact INBOX entry
    // reads 0.
    for (const auto& [text, inbox] : std::vector<std::pair<QByteArray, quint32>>{
             {inboxOnly, 40}, {inboxOnly + "folder 1 x Lists\n", 0}, {inboxOnly + "folder 1 2 \n", 0},
             {bytes.chopped(1), 0}}) {
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text);
        file.close();
        ImapMark again("imaps://mail.example.org", "ann");
        again.Load();
        EXPECT_EQ(again.HighestUid(), inbox) << text.toStdString();
        EXPECT_EQ(again.HighestUid("Lists/dev"), 0u);
    }
}

}  // namespace
