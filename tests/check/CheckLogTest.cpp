#include <gtest/gtest.h>

#include "QtPrinters.h"

#include <QFile>
#include <fcntl.h>
#include <sys/stat.h>

#include "ScriptedBoxes.h"
#include "SmallDisk.h"
#include "TempHome.h"
#include "check/SeenMessageLog.h"
#include "settings/ProgramValues.h"

using namespace sorbel;

namespace {

QString Top(const QString& id)
{
    return QStringLiteral("+OK\r\nFrom: a@b\r\nMessage-ID: <%1>\r\n\r\n.\r\n").arg(id);
}

QVector<QString> Mailbox(const QString& prefix, int count)
{
    QVector<QString> headers;
    for (int i = 0; i < count; ++i) headers.append(Top(prefix + QString::number(i)));
    headers.append(QStringLiteral("+OK bye\r\n"));  // the QUIT reply's slot
    return headers;
}

class CheckLogTest : public ::testing::Test {
protected:
    // Every test starts as a fresh program run would.
    CheckLogTest() { SeenMessageLog::ForgetMailboxes(); }

    int Check(QVector<QString>& headers)
    {
        return CheckLog(static_cast<std::int32_t>(headers.size() - 1), headers, boxes);
    }
    int Check(QVector<QString>&& headers) { return Check(headers); }
    QByteArray LogFile() const
    {
        QFile f(home.logFile());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    void WriteLog(const QByteArray& bytes) const
    {
        QFile f(home.logFile());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }

    // One sweep over accounts of these sizes: every message new, or every
    // one seen before.
    void Sweep(const QVector<int>& sizes, bool seenBefore)
    {
        SeenMessageLog::StartSweep();
        for (int a = 0; a < sizes.size(); ++a) {
            SCOPED_TRACE(a);
            EXPECT_EQ(Check(Mailbox(QStringLiteral("acct%1-").arg(a), sizes[a])),
                      seenBefore ? sizes[a] : 0);
        }
    }

    test::TempHome home;
    test::ScriptedBoxes boxes;
};

}  // namespace

TEST_F(CheckLogTest, FirstCheckRecordsSecondCheckFindsAllSeen)
{
    QVector<QString> first = Mailbox("m", 3);
    EXPECT_EQ(Check(first), 0);
    EXPECT_EQ(first, Mailbox("m", 3));  // new messages keep their text
    EXPECT_EQ(LogFile(), "m0\r\nm1\r\nm2\r\n");

    QVector<QString> second = Mailbox("m", 3);
    EXPECT_EQ(Check(second), 3);
    EXPECT_TRUE(second[0].isEmpty() && second[1].isEmpty() && second[2].isEmpty());
    EXPECT_FALSE(second[3].isEmpty());
    EXPECT_EQ(LogFile(), "m0\r\nm1\r\nm2\r\n");
    EXPECT_TRUE(boxes.warnings.isEmpty());
}

// A check that changes nothing leaves the file alone: it is not rewritten
// (a rewrite puts a new file in its place) and not synced.
TEST_F(CheckLogTest, NothingNewLeavesTheFileAlone)
{
    const auto inode = [&] {
        struct stat st {};
        return ::stat(QFile::encodeName(home.logFile()).constData(), &st) == 0 ? st.st_ino : ino_t{0};
    };
    EXPECT_EQ(Check(Mailbox("m", 3)), 0);
    const ino_t written = inode();
    ASSERT_NE(written, ino_t{0});
    EXPECT_EQ(Check(Mailbox("m", 3)), 3);
    EXPECT_EQ(inode(), written);
    EXPECT_EQ(LogFile(), "m0\r\nm1\r\nm2\r\n");

    // Something new is written.
    EXPECT_EQ(Check(Mailbox("m", 4)), 3);
    EXPECT_NE(inode(), written);
    EXPECT_EQ(LogFile(), "m0\r\nm1\r\nm2\r\nm3\r\n");
    EXPECT_TRUE(boxes.warnings.isEmpty());
}

// The log read by one check is reused by the next only while the file
// holds the same bytes: another writer's change is read, even one that
// keeps the file's size, inode and modification time.
TEST_F(CheckLogTest, ALogChangedBetweenChecksIsReadAgain)
{
    const QByteArray path = QFile::encodeName(home.logFile());
    EXPECT_EQ(Check(Mailbox("m", 3)), 0);
    EXPECT_EQ(Check(Mailbox("m", 3)), 3);
    struct stat before {};
    ASSERT_EQ(::stat(path.constData(), &before), 0);

    WriteLog("x0\r\nm1\r\nx2\r\n");
    const timespec times[2] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.constData(), times, 0), 0);
    struct stat after {};
    ASSERT_EQ(::stat(path.constData(), &after), 0);
    ASSERT_EQ(after.st_ino, before.st_ino);
    ASSERT_EQ(after.st_size, before.st_size);

    QVector<QString> headers = Mailbox("m", 3);
    EXPECT_EQ(Check(headers), 1);
    EXPECT_FALSE(headers[0].isEmpty());
    EXPECT_TRUE(headers[1].isEmpty());
    EXPECT_FALSE(headers[2].isEmpty());
    EXPECT_EQ(LogFile(), "x0\r\nx2\r\nm0\r\nm1\r\nm2\r\n");

    // A log emptied by hand forgets everything.
    WriteLog("");
    EXPECT_EQ(Check(Mailbox("m", 3)), 0);
    EXPECT_TRUE(boxes.warnings.isEmpty());
}

// Met in another order than the file holds them, or more than once, every
// identifier is still found once and the file keeps one line each.
TEST_F(CheckLogTest, OrderAndRepeatsOfAKnownLogDoNotMatter)
{
    WriteLog("c\r\na\r\nb\r\na\r\n");  // a line twice, as an older writer may leave it
    QVector<QString> headers{Top("a"), Top("b"), Top("a"), Top("c"), Top("d"), QStringLiteral("+OK\r\n")};
    EXPECT_EQ(Check(headers), 4);
    EXPECT_FALSE(headers[4].isEmpty());
    EXPECT_EQ(LogFile(), "a\r\nb\r\nc\r\nd\r\n");
    EXPECT_EQ(Check(QVector<QString>{Top("d"), Top("c"), Top("b"), QStringLiteral("+OK\r\n")}), 3);
    EXPECT_EQ(LogFile(), "a\r\nd\r\nc\r\nb\r\n");
}

TEST_F(CheckLogTest, DuplicatesAndEmptySlotsCountAsSeen)
{
    QVector<QString> headers{Top("x"), QString(), Top("x"), QStringLiteral("+OK\r\n")};
    EXPECT_EQ(Check(headers), 2);
    EXPECT_FALSE(headers[0].isEmpty());
    EXPECT_TRUE(headers[2].isEmpty());
    EXPECT_EQ(LogFile(), "x\r\n");
}

TEST_F(CheckLogTest, AnyIdentifierStaysOneLine)
{
    // Identifiers as a careless server passes them through: each must come
    // back from the log as the one line it went in as.
    const QVector<QString> ids = {QStringLiteral("a\nb@x"),   QStringLiteral("c\rd@x"),
                                  QStringLiteral("e\tf@x"),   QString::fromUtf8("g\0h@x", 6),
                                  QStringLiteral("i\x7fj@x"), QStringLiteral("k\x1bl@x"),
                                  QStringLiteral("m@x\r"),    QString::fromUtf8("\xc3\xbc@x")};
    QVector<QString> first;
    for (const QString& id : ids) first.append(Top(id));
    first.append(QStringLiteral("+OK bye\r\n"));
    QVector<QString> second = first;
    EXPECT_EQ(Check(first), 0);
    const QByteArray log = LogFile();
    EXPECT_EQ(log.count("\r\n"), ids.size());
    EXPECT_EQ(log.count('\n'), ids.size());
    EXPECT_EQ(log.count('\r'), ids.size());
    EXPECT_FALSE(log.contains('\0') || log.contains('\t') || log.contains('\x7f'));
    EXPECT_TRUE(log.contains("\xc3\xbc@x\r\n"));  // printable text is kept as it is

    EXPECT_EQ(Check(second), ids.size());
    EXPECT_EQ(LogFile(), log);
}

TEST_F(CheckLogTest, MetIdentifiersMoveToTheEnd)
{
    WriteLog("a\r\nb\r\n\r\nc\nd\r\n");  // an empty line and a bare LF are tolerated
    QVector<QString> headers{Top("new"), Top("b"), QStringLiteral("+OK\r\n")};
    EXPECT_EQ(Check(headers), 1);
    EXPECT_EQ(LogFile(), "a\r\nc\r\nd\r\nnew\r\nb\r\n");
}

TEST_F(CheckLogTest, BigMailboxesAreNeverForgotten)
{
    // Two accounts of 400 and one of 700, checked twice in turn: the second
    // round finds every message seen.
    for (int round = 0; round < 2; ++round) {
        EXPECT_EQ(Check(Mailbox("a", 400)), round == 0 ? 0 : 400);
        EXPECT_EQ(Check(Mailbox("b", 400)), round == 0 ? 0 : 400);
        EXPECT_EQ(Check(Mailbox("c", 700)), round == 0 ? 0 : 700);
    }
    EXPECT_TRUE(boxes.warnings.isEmpty());
}

TEST_F(CheckLogTest, UnchangedMailboxesOfAnySizeNeverAlertAgain)
{
    // Larger than the log's base size alone, or only all together (beyond
    // twice the largest of them); the program restarts between rounds.
    const QVector<int> cases[] = {{110000}, {40000, 40000, 40000}};
    for (const QVector<int>& sizes : cases) {
        SCOPED_TRACE(sizes.size());
        WriteLog("");
        SeenMessageLog::ForgetMailboxes();
        Sweep(sizes, false);
        Sweep(sizes, true);
        SeenMessageLog::ForgetMailboxes();
        Sweep(sizes, true);
    }
    EXPECT_TRUE(boxes.warnings.isEmpty());
}

TEST_F(CheckLogTest, ANewMailboxPushesOutNoneOfTheOthers)
{
    // Two large accounts known from earlier runs; after a restart a third
    // one, checked first, arrives with all its mail new.
    Sweep({0, 40000, 40000}, false);
    SeenMessageLog::ForgetMailboxes();
    SeenMessageLog::StartSweep();
    EXPECT_EQ(Check(Mailbox("acct0-", 40000)), 0);
    EXPECT_EQ(Check(Mailbox("acct1-", 40000)), 40000);
    EXPECT_EQ(Check(Mailbox("acct2-", 40000)), 40000);
    Sweep({40000, 40000, 40000}, true);
}

TEST_F(CheckLogTest, TheLogStaysBounded)
{
    // Mail fetched and deleted elsewhere between two checks: every check
    // meets only new identifiers. The log stops growing at twice a mailbox.
    for (int sweep = 0; sweep < 4; ++sweep) {
        SeenMessageLog::StartSweep();
        EXPECT_EQ(Check(Mailbox(QStringLiteral("s%1-").arg(sweep), 60000)), 0);
        EXPECT_LE(LogFile().count('\n'), 120000);
    }
    EXPECT_EQ(LogFile().count('\n'), 120000);

    // Below the base size, the least recently met lines go first, and only
    // once the log is that full.
    QByteArray old;
    for (int i = 0; i < SeenMessageLog::kBaseLines; ++i) old += "old" + QByteArray::number(i) + "\r\n";
    WriteLog(old);
    SeenMessageLog::ForgetMailboxes();
    for (int check = 0; check < 2; ++check) {
        SeenMessageLog::StartSweep();
        EXPECT_EQ(Check(QVector<QString>{Top("old5"), Top("fresh"), QStringLiteral("+OK\r\n")}),
                  check == 0 ? 1 : 2);
    }
    const QList<QByteArray> lines = LogFile().split('\n');
    ASSERT_EQ(lines.size(), SeenMessageLog::kBaseLines + 1);  // the last CR LF leaves an empty piece
    EXPECT_EQ(lines[0], "old1\r");  // old0 was the least recently met
    EXPECT_EQ(lines[lines.size() - 4], "old99999\r");
    EXPECT_EQ(lines[lines.size() - 3], "old5\r");
    EXPECT_EQ(lines[lines.size() - 2], "fresh\r");
}

TEST_F(CheckLogTest, AFailedSessionForgetsNothing)
{
    // A server that is down at start-up meets no identifiers at all: a log
    // far above the base size stays whole.
    QByteArray big;
    for (int i = 0; i < SeenMessageLog::kBaseLines + 1000; ++i)
        big += "m" + QByteArray::number(i) + "\r\n";
    WriteLog(big);
    SeenMessageLog::StartSweep();
    QVector<QString> none;
    EXPECT_EQ(CheckLog(0, none, boxes), 0);
    EXPECT_EQ(LogFile(), big);
}

TEST_F(CheckLogTest, FailedRewriteIsReportedAndKeepsTheOldLog)
{
    WriteLog("a\r\n");
    const QString winDir = Program().WinDir;
    Program().WinDir = home.root() + "/no/such/folder";
    QVector<QString> headers{Top("b"), QStringLiteral("+OK\r\n")};
    EXPECT_EQ(Check(headers), 0);
    EXPECT_EQ(boxes.warnings, QStringList{"Check Log file error."});
    Program().WinDir = winDir;
    EXPECT_EQ(LogFile(), "a\r\n");
}

TEST_F(CheckLogTest, FullDiskKeepsTheOldLog)
{
    test::SmallDisk disk;
    SORBEL_REQUIRE_SMALL_DISK(disk);
    Program().WinDir = disk.path();
    WriteLog("a\r\n");
    disk.Fill();
    EXPECT_EQ(Check(Mailbox("m", 3)), 0);
    EXPECT_EQ(boxes.warnings, QStringList{"Check Log file error."});
    EXPECT_EQ(LogFile(), "a\r\n");
    EXPECT_EQ(disk.Entries(disk.path()), QStringList{"Dovra.log"});
}

TEST_F(CheckLogTest, AnOversizedFileIsNotReadIntoMemory)
{
    // A sparse file far beyond any log costs no disk, and must cost no
    // memory either: it is taken as an empty log and replaced.
    {
        QFile f(home.logFile());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_TRUE(f.resize(SeenMessageLog::kMaxFileBytes + 1));
    }
    EXPECT_EQ(Check(Mailbox("m", 2)), 0);
    EXPECT_EQ(LogFile(), "m0\r\nm1\r\n");
}

TEST_F(CheckLogTest, FailedSessionBeforeStatAddsNothing)
{
    WriteLog("a\r\n");
    QVector<QString> none;
    EXPECT_EQ(CheckLog(0, none, boxes), 0);
    EXPECT_EQ(LogFile(), "a\r\n");
}
