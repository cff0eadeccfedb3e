// The folder jobs of a connection, fed responses as the connection would
// hand them: what they send, what they keep, and how they end.
#include <gtest/gtest.h>

#include <QCoreApplication>

#include "QtPrinters.h"

#include "check/imap/FolderChoice.h"
#include "TempHome.h"
#include "check/imap/FolderJobs.h"
#include "check/imap/FolderWatch.h"
#include "check/imap/ImapMark.h"

using namespace sorbel;

namespace {

// Stands in for the connection: it keeps what a job sends and hands out tags, and it answers
// nothing itself. A test plays the server by feeding responses to the job after Perform.
class RecordingContext : public ImapJobContext {
public:
    explicit RecordingContext(QByteArrayList caps = {}) : caps_(std::move(caps)) {}
    QByteArray Send(const QByteArray& command) override
    {
        // Appending first makes the tag the position counted from one: the first command gets t1,
        // the second t2. The tags written out in the tests rest on this, so one more command in a
        // job shifts those that follow.
        sent.append(command);
        return "t" + QByteArray::number(sent.size());
    }
    bool HasCapability(QByteArrayView name) const override { return caps_.contains(name.toByteArray()); }
    QByteArrayList sent;

private:
    QByteArrayList caps_;
};

// How a job ended.
struct Ends {
    // Construct this before Perform, as a job with nothing to ask completes inside that call. The
    // lambdas hold this, so the object must stay where it was built and no signal may arrive after
    // it is gone.
    explicit Ends(ImapJob& job)
    {
        QObject::connect(&job, &ImapJob::completed, [this] { ++completed; });
        QObject::connect(&job, &ImapJob::failed, [this](const QString& why) { failures.append(why); });
    }
    int completed = 0;
    QStringList failures;
};

// Hands one response to the job; false when it was not the job's.
bool Feed(ImapJob& job, const QByteArray& raw)
{
    const auto response = ParseImapResponse(raw);
    // EXPECT does not stop the function, so the check of response below keeps a line that could
    // not be parsed from being dereferenced.
    EXPECT_TRUE(response) << raw.toStdString();
    return response && job.Handle(*response);
}

TEST(FolderListJob, AsksForWhatTheServerOffers)
{
    // SPECIAL-USE alone leaves the plain LIST, since the RETURN option also needs LIST-EXTENDED.
    // LIST-STATUS is enough for the STATUS option, and both options share one pair of parentheses.
    const struct {
        QByteArrayList caps;
        const char* command;
    } cases[] = {
        {{}, R"(LIST "" "*")"},
        {{"SPECIAL-USE"}, R"(LIST "" "*")"},
        {{"LIST-EXTENDED", "SPECIAL-USE"}, R"(LIST "" "*" RETURN (SPECIAL-USE))"},
        {{"LIST-STATUS"}, R"(LIST "" "*" RETURN (STATUS (UNSEEN)))"},
        {{"LIST-EXTENDED", "LIST-STATUS", "SPECIAL-USE"}, R"(LIST "" "*" RETURN (SPECIAL-USE STATUS (UNSEEN)))"},
    };
    for (const auto& c : cases) {
        RecordingContext context(c.caps);
        FolderListJob job;
        job.Perform(context);
        EXPECT_EQ(context.sent, QByteArrayList{c.command}) << c.caps.join(' ').toStdString();
    }
}

TEST(FolderListJob, KeepsEachFolderOnceWithItsUnseenCount)
{
    RecordingContext context({"LIST-STATUS"});
    FolderListJob job;
    Ends ends(job);
    job.Perform(context);
    EXPECT_TRUE(Feed(job, R"(* LIST (\HasNoChildren) "/" INBOX)"));
    // The count belongs to a folder listed before it. The STATUS for Elsewhere further down names
    // a folder that no LIST line gave, so the job declines it.
    EXPECT_TRUE(Feed(job, R"(* STATUS INBOX (UNSEEN 2))"));
    EXPECT_TRUE(Feed(job, R"(* LIST (\Junk) "/" "Spam")"));
    // A repeated folder is still the job's response, hence true, but it is not kept twice: two
    // folders remain at the end.
    EXPECT_TRUE(Feed(job, R"(* LIST (\Junk) "/" "Spam")"));
    EXPECT_TRUE(Feed(job, "* LIST () \"/\" garbage(\r"));  // passed over
    EXPECT_FALSE(Feed(job, R"(* STATUS "Elsewhere" (UNSEEN 9))"));
    EXPECT_FALSE(Feed(job, "* 3 EXISTS"));
    EXPECT_FALSE(Feed(job, "t9 OK other"));
    EXPECT_TRUE(Feed(job, "t1 OK List completed"));
    EXPECT_EQ(ends.completed, 1);
    ASSERT_EQ(job.Folders().size(), 2);
    EXPECT_EQ(job.Folders()[0].item.wireName, "INBOX");
    EXPECT_EQ(job.Folders()[0].unseen, 2u);
    // Spam was listed but no STATUS named it, so it has no count.
    EXPECT_FALSE(job.Folders()[1].unseen);
    // Once its tagged OK has come, the job declines even a LIST line that it would have taken
    // before.
    EXPECT_FALSE(Feed(job, R"(* LIST () "/" "Late")"));
}

TEST(FolderListJob, ACapBoundsAFloodAndARefusalFails)
{
    RecordingContext context;
    FolderListJob job;
    Ends ends(job);
    job.Perform(context);
    // The bound is inclusive, so one folder more than the cap is fed. The names differ, f0, f1 and
    // so on, so none drops out as a duplicate and the last one is what sets Truncated.
    for (qsizetype i = 0; i <= FolderListJob::kMaxFolders; ++i)
        Feed(job, "* LIST () \"/\" \"f" + QByteArray::number(i) + '"');
    EXPECT_EQ(job.Folders().size(), FolderListJob::kMaxFolders);
    EXPECT_TRUE(job.Truncated());
    EXPECT_TRUE(Feed(job, "t1 NO [SERVERBUGS] Internal error"));
    // The bracketed response code is left out of the reason; the NO and the text after the code
    // stay.
    EXPECT_EQ(ends.failures, QStringList{"NO Internal error"});
}

TEST(StatusRoundJob, SendsEveryFolderAtOnceAndNamesTheMissing)
{
    RecordingContext context;
    // Lists/dev is named twice but asked about once, so three commands go out, t1 to t3, in the
    // order the names first appear. The quotes inside the third name are escaped for the wire.
    StatusRoundJob job({"Lists/dev", "Gone", "Kunden \"A\"", "Lists/dev"});
    Ends ends(job);
    job.Perform(context);
    EXPECT_EQ(context.sent, (QByteArrayList{R"(STATUS "Lists/dev" (UIDVALIDITY UIDNEXT UNSEEN))",
                                            R"(STATUS "Gone" (UIDVALIDITY UIDNEXT UNSEEN))",
                                            R"(STATUS "Kunden \"A\"" (UIDVALIDITY UIDNEXT UNSEEN))"}));
    EXPECT_TRUE(Feed(job, R"(* STATUS "Lists/dev" (UIDVALIDITY 5 UIDNEXT 10 UNSEEN 1))"));
    EXPECT_TRUE(Feed(job, "t1 OK"));
    // The tag leads back to the folder: t2 was the command for Gone. A folder that does not exist
    // is noted as missing and does not fail the round.
    EXPECT_TRUE(Feed(job, "t2 NO [NONEXISTENT] Mailbox doesn't exist: Gone"));
    // A flood of folders not asked for is not kept.
    for (int i = 0; i < 1000; ++i) EXPECT_FALSE(Feed(job, "* STATUS x" + QByteArray::number(i) + " (UIDNEXT 1)"));
    // Two of the three tags are answered, so the round is still open. It ends when t3 is answered,
    // whatever untagged lines came in between.
    EXPECT_EQ(ends.completed, 0);
    EXPECT_TRUE(Feed(job, R"(* STATUS "Kunden \"A\"" (UIDVALIDITY 6 UIDNEXT 3 UNSEEN 0))"));
    EXPECT_TRUE(Feed(job, "t3 OK"));
    EXPECT_EQ(ends.completed, 1);
    EXPECT_EQ(job.Missing(), QByteArrayList{"Gone"});
    EXPECT_EQ(job.Statuses().size(), 2);
    EXPECT_EQ(job.Statuses().value("Lists/dev").uidNext, 10u);
}

TEST(StatusRoundJob, NothingToAskCompletesAtOnce)
{
    RecordingContext context;
    StatusRoundJob job({});
    Ends ends(job);
    job.Perform(context);
    EXPECT_TRUE(context.sent.isEmpty());
    EXPECT_EQ(ends.completed, 1);
}

TEST(NotifySetJob, ARefusalCarriesTheServersReason)
{
    RecordingContext context({"NOTIFY"});
    NotifySetJob job({"Lists/dev"});
    Ends ends(job);
    job.Perform(context);
    ASSERT_EQ(context.sent.size(), 1);
    EXPECT_TRUE(context.sent[0].startsWith("NOTIFY SET (SELECTED"));
    // An untagged OK is not the answer to the command, so the job leaves it to others and waits
    // for its own tag.
    EXPECT_FALSE(Feed(job, "* OK [NOTIFICATIONOVERFLOW] too many"));
    EXPECT_TRUE(Feed(job, "t1 NO [BADEVENT (FlagChange)] Unsupported event"));
    EXPECT_EQ(ends.failures, QStringList{"NO Unsupported event"});
}

// ------------------------------------------------------------- the choice

QVector<ImapListItem> Listing()
{
    // One folder for each case the choice tells apart: a plain one, INBOX in another spelling, one
    // with a special use, one that cannot be selected, Spam without an attribute, a name with
    // quotes, and one in modified UTF-7, where &APw- is ü.
    QVector<ImapListItem> items;
    for (const char* data : {R"(() "/" "Lists/dev")", R"((\HasChildren) "/" Inbox)", R"((\Sent) "/" "Gesendet")",
                             R"((\Noselect) "/" "Lists")", R"(() "/" "Spam")", R"(() "/" "Kunden \"A\"")",
                             R"(() "/" "Entw&APw-rfe")"})
        items.append(*ParseImapList(data));
    return items;
}

QStringList Names(const FolderChoice& choice)
{
    QStringList names;
    for (const auto& item : choice.folders) names.append(item.name);
    return names;
}

TEST(ChooseFolders, ByNameByDefaultAndAllButTheUsual)
{
    const auto listed = Listing();
    const FolderChoice inbox = ChooseFolders(listed, {});
    EXPECT_EQ(Names(inbox), QStringList{"INBOX"});
    EXPECT_TRUE(inbox.missing.isEmpty());

    const FolderChoice named =
        ChooseFolders(listed, {false, {"Kunden \"A\"", "lists/dev", "Lists", "inbox", "Entwürfe", "Gone"}});
    // INBOX is matched in any case and comes first although it was asked for fourth. Other names
    // must match exactly, so lists/dev is missing, and so is Lists, which is listed but marked
    // \Noselect.
    EXPECT_EQ(Names(named), (QStringList{"INBOX", "Kunden \"A\"", "Entwürfe"}));
    EXPECT_EQ(named.missing, (QStringList{"lists/dev", "Lists", "Gone"}));

    const FolderChoice all = ChooseFolders(listed, {true, {}});
    // Gesendet goes by its \Sent attribute and Lists by \Noselect. Spam carries no attribute here,
    // so it can be left out by its name alone. INBOX moves ahead of Lists/dev, which the listing
    // had first.
    EXPECT_EQ(Names(all), (QStringList{"INBOX", "Lists/dev", "Kunden \"A\"", "Entwürfe"}));
    EXPECT_TRUE(all.missing.isEmpty());

    // INBOX gone from a listing (a server that hides it) is missing too.
    EXPECT_EQ(ChooseFolders({}, {}).missing, QStringList{"INBOX"});
}

}  // namespace

// ------------------------------------------------------- checking a folder

TEST(FolderCheckJob, ReadsNewUnseenMailAndGoesBackToInbox)
{
    RecordingContext context;
    // The folder was last seen with UIDVALIDITY 7 and read up to UID 10. While the server still
    // reports 7, the search starts at 10 + 1 = 11.
    FolderCheckJob job("Lists/dev", 7, 10);
    Ends ends(job);
    job.Perform(context);
    EXPECT_EQ(context.sent, QByteArrayList{R"(EXAMINE "Lists/dev")"});
    EXPECT_TRUE(Feed(job, "* 14 EXISTS"));
    EXPECT_TRUE(Feed(job, "* OK [UIDVALIDITY 7] UIDs valid"));
    EXPECT_TRUE(Feed(job, "* OK [UIDNEXT 15] Predicted next UID"));
    EXPECT_TRUE(Feed(job, "t1 OK [READ-ONLY] Examine completed"));
    EXPECT_EQ(context.sent.value(1), "UID SEARCH UNSEEN UNDELETED UID 11:*");
    EXPECT_TRUE(Feed(job, "* SEARCH 9 12 14 13"));  // 9: "n:*" reaching down
    EXPECT_TRUE(Feed(job, "t2 OK Search completed"));
    // The UIDs found are put in order and folded: 12, 14, 13 become 12:14, and 9 is dropped
    // because it is not above 10.
    EXPECT_EQ(context.sent.value(2),
              "UID FETCH 12:14 (UID FLAGS BODY.PEEK[HEADER.FIELDS (MESSAGE-ID FROM DATE SUBJECT)])");
    // The literal's 47 bytes are the From line with 29, the Subject line with 16 and the empty
    // line with 2, line ends included. A changed header needs a new count, or the parser reads
    // past or short of it.
    EXPECT_TRUE(Feed(job, "* 1 FETCH (UID 12 FLAGS () BODY[HEADER.FIELDS (MESSAGE-ID FROM DATE SUBJECT)] {47}\r\n"
                          "From: Ann <ann@example.org>\r\nSubject: Hello\r\n\r\n)"));
    // UID 13 was unseen when searched but carries \Seen by the time it is fetched, so it is not
    // among the results.
    EXPECT_TRUE(Feed(job, "* 2 FETCH (UID 13 FLAGS (\\Seen) BODY[HEADER.FIELDS (FROM)] {7}\r\nFrom: x)"));
    EXPECT_FALSE(Feed(job, "t9 OK not ours"));
    EXPECT_TRUE(Feed(job, "t3 OK Fetch completed"));
    // The folder's work is done once the fetch is answered. From this command on, untagged lines
    // are about INBOX, so the job declines them and waits for its tag t4.
    EXPECT_EQ(context.sent.value(3), "EXAMINE INBOX");
    // INBOX's news is the connection's again.
    EXPECT_FALSE(Feed(job, "* 40 EXISTS"));
    EXPECT_FALSE(Feed(job, "* OK [UIDVALIDITY 1] UIDs valid"));
    EXPECT_TRUE(Feed(job, "t4 OK Examine completed"));
    EXPECT_EQ(ends.completed, 1);
    const auto& found = job.Found();
    EXPECT_EQ(found.validity, 7u);
    // Both UIDNEXT 15 less one and the highest UID found give 14. That 13 was already seen and 14
    // brought no FETCH line does not lower it, so the next check can start at 15.
    EXPECT_EQ(found.highestUid, 14u);
    EXPECT_EQ(found.uids, QVector<quint32>{12});
    ASSERT_EQ(found.headers.size(), 1);
    EXPECT_TRUE(found.headers[0].contains("Hello"));
    EXPECT_FALSE(found.resynchronised);
}

TEST(FolderCheckJob, ARenumberedFolderIsReadWholeAndAVanishedOneIsMissing)
{
    RecordingContext context;
    FolderCheckJob renumbered("Lists/dev", 7, 10);
    renumbered.Perform(context);
    // The remembered UIDVALIDITY is 7, so with 8 the old UID 10 means nothing and the search
    // carries no UID range.
    Feed(renumbered, "* OK [UIDVALIDITY 8] UIDs valid");
    Feed(renumbered, "t1 OK");
    EXPECT_EQ(context.sent.value(1), "UID SEARCH UNSEEN UNDELETED");
    // No SEARCH line came, so there is nothing to fetch and the job goes straight back to INBOX.
    Feed(renumbered, "t2 OK");
    EXPECT_EQ(context.sent.value(2), "EXAMINE INBOX");
    Feed(renumbered, "t3 OK");
    EXPECT_TRUE(renumbered.Found().resynchronised);
    EXPECT_EQ(renumbered.Found().validity, 8u);

    RecordingContext again;
    FolderCheckJob gone("Gone", 3, 1);
    Ends ends(gone);
    gone.Perform(again);
    EXPECT_TRUE(Feed(gone, "t1 NO [NONEXISTENT] Mailbox doesn't exist: Gone"));
    // A failed EXAMINE leaves no mailbox selected in IMAP, so INBOX has to be opened again even
    // when the folder was never entered.
    EXPECT_EQ(again.sent.value(1), "EXAMINE INBOX");
    EXPECT_TRUE(Feed(gone, "t2 OK"));
    EXPECT_EQ(ends.completed, 1);
    EXPECT_TRUE(gone.Found().missing);

    // INBOX refused on the way back: the connection is out of step.
    RecordingContext broken;
    FolderCheckJob stuck("Lists/dev", 7, 10);
    Ends stuckEnds(stuck);
    stuck.Perform(broken);
    Feed(stuck, "t1 NO gone");
    Feed(stuck, "t2 NO [SERVERBUGS] no INBOX");
    EXPECT_EQ(stuckEnds.failures, QStringList{"INBOX could not be opened again: NO no INBOX"});
}

// ------------------------------------------------------ watching folders

// Runs each job at once on a recording context; the test answers for the
// server.
class ScriptedRunner : public ImapJobRunner {
public:
    explicit ScriptedRunner(QByteArrayList caps) : context(std::move(caps)) {}
    void Run(ImapJob& job) override
    {
        // Set before Perform because a job may end inside it and lead to another Run. Set
        // afterwards, the outer call would put the finished job back in place of the new one.
        current = &job;
        job.Perform(context);
    }
    bool HasCapability(QByteArrayView name) const override { return context.HasCapability(name); }
    // Answers the running job; the job it leads to becomes the running one.
    // A leading "@" stands for the last tag sent when the line is fed.
    void Answer(std::initializer_list<QByteArray> responses)
    {
        for (QByteArray raw : responses) {
            // The tag is looked up line by line, so two "@ OK" in a row can answer two commands:
            // the first ends a search and makes the job send EXAMINE INBOX, the second answers
            // that.
            if (raw.startsWith('@')) raw = Tag() + raw.mid(1);
            ASSERT_TRUE(current) << raw.toStdString();
            EXPECT_TRUE(Feed(*current, raw)) << raw.toStdString();
        }
    }
    // The last tag sent.
    QByteArray Tag() const { return "t" + QByteArray::number(context.sent.size()); }
    RecordingContext context;
    // Not owned, and not cleared when a job ends, so lines may be fed only while a job is still
    // waiting for them.
    ImapJob* current = nullptr;
};

struct Watching {
    explicit Watching(QByteArrayList caps) : runner(std::move(caps)), mark("imaps://h", "ann")
    {
        // With Lists/dev read up to UID 9 under validity 5, a STATUS with UIDNEXT 10 holds nothing
        // new. Kunden has no mark yet, so its first unseen message is news.
        mark.Advance("Lists/dev", 5, 9);
        watch = std::make_unique<FolderWatch>(runner, mark, WatchedFolders{false, {"Lists/dev", "Gone", "Kunden \"A\""}});
        QObject::connect(watch.get(), &FolderWatch::found, [this](const QByteArray&, const QString& shown,
                                                                  const FolderCheckJob::Result& result) {
            // Without UIDs, value(0) gives 0, so a check that found nothing would read as the
            // folder's name followed by ":0".
            found << shown + QStringLiteral(":") + QString::number(result.uids.value(0));
        });
        QObject::connect(watch.get(), &FolderWatch::statusChanged, [this](const QString& text) { statuses << text; });
    }
    // Jobs that ended go once the event loop takes them.
    ~Watching()
    {
        // The watch has to go first: found and statuses are declared after it and would otherwise
        // be destroyed before it, while its signals write to them.
        watch.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    // Lists the folders and answers the first STATUS round: Kunden has news.
    void ListAndAsk()
    {
        watch->Start();
        runner.Answer({R"(* LIST () "/" INBOX)", R"(* LIST () "/" "Lists/dev")", R"(* LIST () "/" "Kunden \"A\"")",
                       runner.Tag() + " OK"});
        // Gone was not in the listing, so no STATUS is spent on it.
        EXPECT_EQ(runner.context.sent.mid(1), (QByteArrayList{R"(STATUS "Lists/dev" (UIDVALIDITY UIDNEXT UNSEEN))",
                                                              R"(STATUS "Kunden \"A\"" (UIDVALIDITY UIDNEXT UNSEEN))"}));
        runner.Answer({R"(* STATUS "Lists/dev" (UIDVALIDITY 5 UIDNEXT 10 UNSEEN 0))", "t2 OK",
                       R"(* STATUS "Kunden \"A\"" (UIDVALIDITY 1 UIDNEXT 4 UNSEEN 1))", "t3 OK"});
        EXPECT_EQ(runner.context.sent.value(3), R"(EXAMINE "Kunden \"A\"")");
        // Tag t4 opens Kunden, t5 searches, t6 fetches and t7 returns to INBOX. Seven commands
        // have gone out by then, so the tests that call this continue with t8, at index 7 of sent.
        runner.Answer({"* OK [UIDVALIDITY 1] x", "t4 OK", "* SEARCH 3", "t5 OK",
                       "* 1 FETCH (UID 3 BODY[HEADER.FIELDS (SUBJECT)] {9}\r\nSubject: )", "t6 OK", "t7 OK"});
        EXPECT_EQ(found, QStringList{"Kunden \"A\":3"});
        EXPECT_EQ(watch->Missing(), QStringList{"Gone"});
    }

    // Members are built in this order and destroyed in reverse, so the home is there before the
    // mark is made and outlives it.
    test::TempHome home;
    ScriptedRunner runner;
    ImapMark mark;
    std::unique_ptr<FolderWatch> watch;
    QStringList found, statuses;
};

TEST(FolderWatch, WithoutNotifyEveryCheckAsksOneStatusRound)
{
    Watching w({"IDLE"});
    w.ListAndAsk();
    EXPECT_EQ(w.statuses, QStringList{"Folder Gone is not on the server: passed over"});
    const auto sent = w.runner.context.sent.size();
    EXPECT_FALSE(w.watch->UsingNotify());
    w.watch->Poll(false);
    // Two watched folders exist on the server, so a check costs two STATUS commands and no new
    // LIST.
    EXPECT_EQ(w.runner.context.sent.size(), sent + 2);
    EXPECT_TRUE(w.runner.context.sent.last().startsWith(R"(STATUS "Kunden)"));
}

TEST(FolderWatch, WithNotifyTheServerTellsAndOnlyWatchedFoldersCount)
{
    Watching w({"IDLE", "NOTIFY"});
    w.ListAndAsk();
    ASSERT_EQ(w.runner.context.sent.value(7), "NOTIFY SET (SELECTED (MessageNew (UID) MessageExpunge FlagChange)) "
                                              "(MAILBOXES (\"Lists/dev\" \"Kunden \\\"A\\\"\") (MessageNew MessageExpunge FlagChange))");
    w.runner.Answer({"t8 OK NOTIFY completed"});
    EXPECT_TRUE(w.watch->UsingNotify());
    w.watch->Poll(false);
    // Still the eight commands up to NOTIFY: while the server reports changes itself, an untimed
    // check sends nothing.
    EXPECT_EQ(w.runner.context.sent.size(), 8);

    // A flood for folders not watched costs nothing; news of a watched one
    // checks it, once however often it is told.
    for (int i = 0; i < 100; ++i) {
        const auto other = ParseImapStatus("Other" + QByteArray::number(i) + " (UIDNEXT 5)");
        EXPECT_FALSE(w.watch->OnStatus(*other));
    }
    EXPECT_TRUE(w.watch->OnStatus(*ParseImapStatus(R"("Lists/dev" (UIDNEXT 12 MESSAGES 3))")));
    EXPECT_TRUE(w.watch->OnStatus(*ParseImapStatus(R"("Lists/dev" (UIDNEXT 13 MESSAGES 4))")));
    // The first report, UIDNEXT 12 against a mark of 9, starts the check at once. The second comes
    // while that check is still running and adds no command, so nine is the total.
    EXPECT_EQ(w.runner.context.sent.value(8), R"(EXAMINE "Lists/dev")");
    EXPECT_EQ(w.runner.context.sent.size(), 9);
}

TEST(FolderWatch, ARefusedNotifyFallsBackToStatusRounds)
{
    Watching w({"NOTIFY"});
    w.ListAndAsk();
    w.runner.Answer({"t8 NO [BADEVENT (FlagChange)] no"});
    EXPECT_FALSE(w.watch->UsingNotify());
    EXPECT_TRUE(w.statuses.last().startsWith("NOTIFY refused (NO no)")) << w.statuses.join('|').toStdString();
    // After the refusal a check asks by STATUS again, as on a server without NOTIFY.
    w.watch->Poll(false);
    EXPECT_TRUE(w.runner.context.sent.last().startsWith("STATUS "));
}

// ------------------------------------------------------ lit mail of folders

TEST(LitCheckJob, AsksAmongTheLitInBoundedSetsAndKeepsOnlyThem)
{
    RecordingContext context;
    // Every other UID: no ranges to fold, so the set needs several commands.
    QVector<quint32> lit;
    // 600 UIDs of seven digits and the commas between them make 4,799 bytes. An unbroken run would
    // fold into one short range and never reach the limit.
    for (quint32 uid = 1000001; lit.size() < 600; uid += 2) lit << uid;
    LitCheckJob job("Lists/dev", 7, lit);
    Ends ends(job);
    job.Perform(context);
    EXPECT_TRUE(Feed(job, "* OK [UIDVALIDITY 7] x"));
    EXPECT_TRUE(Feed(job, "t1 OK"));
    const QByteArrayList searches = context.sent.mid(1);
    ASSERT_GT(searches.size(), 1);
    QVector<quint32> asked;
    for (const QByteArray& search : searches) {
        ASSERT_TRUE(search.startsWith("UID SEARCH UID ") && search.endsWith(" UNSEEN UNDELETED"));
        // The words around the set take 15 + 17 = 32 bytes, which the 40 covers.
        EXPECT_LE(search.size(), LitCheckJob::kMaxSetBytes + 40);
        for (const QByteArray& uid : search.mid(15).split(' ').value(0).split(',')) asked << uid.toUInt();
    }
    // Compares order as well as content, so a UID lost or repeated where one command ends and the
    // next begins would show. A range would show too, as toUInt turns it into 0.
    EXPECT_EQ(asked, lit);
    // A server naming more than was asked (and twice) adds nothing.
    EXPECT_TRUE(Feed(job, "* SEARCH 1000003 5 1000003 1000004"));
    EXPECT_TRUE(Feed(job, "* 3 EXISTS"));  // the folder's own news while open
    // The searches were sent together right after the EXAMINE, which had t1, so their tags start
    // at t2.
    for (qsizetype i = 0; i < searches.size(); ++i) EXPECT_TRUE(Feed(job, "t" + QByteArray::number(i + 2) + " OK"));
    EXPECT_EQ(context.sent.last(), "EXAMINE INBOX");
    EXPECT_FALSE(Feed(job, "* 4 EXISTS"));  // INBOX's again
    EXPECT_TRUE(Feed(job, "t" + QByteArray::number(context.sent.size()) + " OK"));
    EXPECT_EQ(ends.completed, 1);
    EXPECT_EQ(job.StillUnseen(), QVector<quint32>{1000003});
}

TEST(LitCheckJob, AFolderGoneOrRenumberedHoldsNoneOfThem)
{
    // Either the folder is refused as nonexistent, or it opens with validity 8 where 7 was
    // remembered. The old UIDs name nothing in either case, so no search is sent and the job
    // completes with an empty result.
    for (const QByteArray& examined : {QByteArray("t1 NO [NONEXISTENT] no such folder"), QByteArray("t1 OK")}) {
        RecordingContext context;
        LitCheckJob job("Lists/dev", 7, {3, 4});
        Ends ends(job);
        job.Perform(context);
        Feed(job, "* OK [UIDVALIDITY 8] x");
        EXPECT_TRUE(Feed(job, examined));
        EXPECT_EQ(context.sent.value(1), "EXAMINE INBOX") << examined.toStdString();
        EXPECT_TRUE(Feed(job, "t2 OK"));
        EXPECT_EQ(ends.completed, 1);
        EXPECT_TRUE(job.StillUnseen().isEmpty());
    }
}

TEST(LitCheckJob, ARefusedSearchKeepsEveryLitMessage)
{
    RecordingContext context;
    LitCheckJob job("Lists/dev", 7, {3, 4});
    Ends ends(job);
    job.Perform(context);
    Feed(job, "* OK [UIDVALIDITY 7] x");
    EXPECT_TRUE(Feed(job, "t1 OK"));
    EXPECT_TRUE(Feed(job, "* SEARCH 3"));
    EXPECT_TRUE(Feed(job, "t2 NO [SERVERBUG] search failed"));
    EXPECT_EQ(context.sent.last(), "EXAMINE INBOX");
    Feed(job, "t3 OK");
    EXPECT_EQ(ends.failures.size(), 1);
    // The SEARCH line named only 3, but the command then failed, so its answer may be partial.
    // Both messages count as unseen: dropping 4 would treat it as read without the server having
    // said so.
    EXPECT_EQ(job.StillUnseen(), (QVector<quint32>{3, 4}));
}

TEST(FolderWatch, LitMailIsAskedAboutWhenItsFolderMayHaveChanged)
{
    Watching w({"IDLE"});
    w.ListAndAsk();
    // With the mark at 3, Kunden's UIDNEXT 4 is no longer news, so what a round sends after its
    // STATUS commands comes from Lists/dev alone.
    w.mark.Advance("Kunden \"A\"", 1, 3);  // as the account does once it judged the mail
    int read = 0;
    QObject::connect(w.watch.get(), &FolderWatch::litRead, [&] { ++read; });
    EXPECT_TRUE(w.watch->WatchLit("Lists/dev", 5, {10, 11}));
    EXPECT_TRUE(w.watch->HasLit());
    // Runs one check and returns what it sent beyond its two STATUS commands. The count is taken
    // before Poll, so the tags of those two are before + 1 and before + 2.
    const auto round = [&](const QByteArray& devStatus, bool timed) {
        const auto before = w.runner.context.sent.size();
        w.watch->Poll(timed);
        w.runner.Answer({devStatus, "t" + QByteArray::number(before + 1) + " OK",
                         R"(* STATUS "Kunden \"A\"" (UIDVALIDITY 1 UIDNEXT 4 UNSEEN 1))",
                         "t" + QByteArray::number(before + 2) + " OK"});
        return w.runner.context.sent.mid(before + 2);
    };
    // The first count of a lit folder is news; the same count again is not,
    // unless the check is a timed one.
    EXPECT_EQ(round(R"(* STATUS "Lists/dev" (UIDVALIDITY 5 UIDNEXT 10 UNSEEN 2))", false),
              QByteArrayList{R"(EXAMINE "Lists/dev")"});
    w.runner.Answer({"* OK [UIDVALIDITY 5] x", "@ OK"});
    EXPECT_EQ(w.runner.context.sent.last(), "UID SEARCH UID 10:11 UNSEEN UNDELETED");
    w.runner.Answer({"* SEARCH 10 11", "@ OK", "@ OK"});
    // The server named both 10 and 11 as still unseen, so nothing was read and no signal comes.
    EXPECT_EQ(read, 0);
    EXPECT_TRUE(round(R"(* STATUS "Lists/dev" (UIDVALIDITY 5 UIDNEXT 10 UNSEEN 2))", false).isEmpty());
    EXPECT_EQ(round(R"(* STATUS "Lists/dev" (UIDVALIDITY 5 UIDNEXT 10 UNSEEN 2))", true).value(0),
              R"(EXAMINE "Lists/dev")");
    // One read: the other still lights it.
    w.runner.Answer({"* OK [UIDVALIDITY 5] x", "@ OK", "* SEARCH 11", "@ OK",
                     "@ OK"});
    EXPECT_EQ(read, 1);
    EXPECT_TRUE(w.watch->HasLit());
    // Renumbered: the rest is gone at once, without asking.
    EXPECT_FALSE(round(R"(* STATUS "Lists/dev" (UIDVALIDITY 6 UIDNEXT 1 UNSEEN 0))", false)
                     .contains("UID SEARCH UID 11 UNSEEN UNDELETED"));
    // UID 11 was remembered under validity 5, and the server now reports 6. The signal comes from
    // the STATUS itself, so whoever listens must not expect a search before it.
    EXPECT_EQ(read, 2);
    EXPECT_FALSE(w.watch->HasLit());
}

TEST(FolderWatch, WithNotifyNewsOfALitFolderAsksAndTheWatchIsBounded)
{
    Watching w({"IDLE", "NOTIFY"});
    w.ListAndAsk();
    w.runner.Answer({"t8 OK NOTIFY completed"});
    QVector<quint32> many;
    for (quint32 uid = 1; uid <= FolderWatch::kMaxLitPerFolder + 5; ++uid) many << uid;
    EXPECT_FALSE(w.watch->WatchLit("Lists/dev", 5, many));
    // Past the limit WatchLit returns false. Forgetting here clears whatever that call kept, so
    // the next part starts with UID 10 alone.
    w.watch->ForgetLit();
    EXPECT_FALSE(w.watch->HasLit());
    EXPECT_TRUE(w.watch->WatchLit("Lists/dev", 5, {10}));
    // A flag changed: the server says no more than a STATUS.
    EXPECT_TRUE(w.watch->OnStatus(*ParseImapStatus(R"("Lists/dev" (UIDVALIDITY 5 UIDNEXT 10 UNSEEN 1))")));
    // UIDNEXT 10 is no news against a mark of 9, so it is the lit message that makes the watch
    // open the folder.
    EXPECT_EQ(w.runner.context.sent.value(8), R"(EXAMINE "Lists/dev")");
    int read = 0;
    QObject::connect(w.watch.get(), &FolderWatch::litRead, [&] { ++read; });
    // No SEARCH line comes before t10 is answered, which means none of the lit messages is unseen
    // any more.
    w.runner.Answer({"* OK [UIDVALIDITY 5] x", "t9 OK", "t10 OK", "t11 OK"});
    EXPECT_EQ(w.runner.context.sent.value(9), "UID SEARCH UID 10 UNSEEN UNDELETED");
    EXPECT_EQ(read, 1);
    EXPECT_FALSE(w.watch->HasLit());

    // A timed check asks too (a message only marked deleted changes no
    // count); a folder the server lost holds none of it.
    EXPECT_TRUE(w.watch->WatchLit("Kunden \"A\"", 1, {3}));
    // A timed check goes out even with NOTIFY in use, unlike the untimed one, as long as there is
    // lit mail to ask about.
    w.watch->Poll(true);
    EXPECT_EQ(w.runner.context.sent.last(), R"(EXAMINE "Kunden \"A\"")");
    w.runner.Answer({"@ NO [NONEXISTENT] gone", "@ OK"});
    // The refused EXAMINE counts like a message that was read: the signal comes a second time and
    // nothing stays lit.
    EXPECT_EQ(read, 2);
    EXPECT_FALSE(w.watch->HasLit());
}
