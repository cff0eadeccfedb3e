// A FIFO put where the program keeps a file (by mistake, or by someone who
// wants it to hang) must not stop the program: the readers take plain files
// only and never wait for a writer.
#include <gtest/gtest.h>

#include "QtPrinters.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <chrono>
#include <fcntl.h>
#include <functional>
#include <future>
#include <sys/stat.h>
#include <unistd.h>

#include "ScriptedBoxes.h"
#include "TempHome.h"
#include "check/SeenMessageLog.h"
#include "check/pop3/UidlCache.h"
#include "settings/ProgramValues.h"

using namespace sorbel;

namespace {

// Runs `read` with a FIFO at `path`; true when it came back by itself. A
// reader that blocks is freed (a writer opens the FIFO and goes) so that
// the test ends either way.
bool ReturnsWithFifoAt(const QString& path, const std::function<void()>& read)
{
    const QByteArray name = QFile::encodeName(path);
    if (::mkfifo(name.constData(), 0600) != 0) {
        ADD_FAILURE() << "mkfifo failed";
        return false;
    }
    auto done = std::async(std::launch::async, read);
    if (done.wait_for(std::chrono::seconds(60)) == std::future_status::ready) return true;
    const int fd = ::open(name.constData(), O_WRONLY | O_NONBLOCK);
    if (fd >= 0) ::close(fd);
    done.wait();
    return false;
}

}  // namespace

TEST(FifoInPlace, UidlCacheFile)
{
    test::TempHome home;
    UidlCache cache("pop.example.org", "bob");
    ASSERT_TRUE(QDir().mkpath(QFileInfo(cache.FilePath()).path()));
    EXPECT_TRUE(ReturnsWithFifoAt(cache.FilePath(), [&] { cache.Load(); }));
    EXPECT_EQ(cache.Find("u1", 10), nullptr);
    // The next write puts a plain file in its place.
    cache.Replace({{"u1", {10, "+OK\r\nMessage-ID: <a@b>\r\n\r\n.\r\n"}}});
    EXPECT_TRUE(cache.Save());
    EXPECT_TRUE(QFileInfo(cache.FilePath()).isFile());
}

TEST(FifoInPlace, SeenMessageLog)
{
    test::TempHome home;
    test::ScriptedBoxes boxes;
    QVector<QString> headers{"+OK\r\nMessage-ID: <a@b>\r\n\r\n.\r\n", "+OK bye\r\n"};
    int seen = -1;
    EXPECT_TRUE(ReturnsWithFifoAt(home.logFile(), [&] { seen = CheckLog(1, headers, boxes); }));
    EXPECT_EQ(seen, 0);
    EXPECT_TRUE(QFileInfo(home.logFile()).isFile());
}

// Kept elsewhere through a link, as a dotfile manager does: a FIFO at the
// link's end is neither read from nor replaced, and the write says so.
TEST(FifoInPlace, LinkedFifoStaysAFifoAndTheWriteFails)
{
    test::TempHome home;
    test::ScriptedBoxes boxes;
    const QString fifo = home.root() + "/elsewhere";
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);

    UidlCache cache("pop.example.org", "bob");
    ASSERT_TRUE(QDir().mkpath(QFileInfo(cache.FilePath()).path()));
    ASSERT_TRUE(QFile::link(fifo, cache.FilePath()));
    ASSERT_TRUE(QFile::link(fifo, home.logFile()));

    cache.Load();
    cache.Replace({{"u1", {10, "+OK\r\nMessage-ID: <a@b>\r\n\r\n.\r\n"}}});
    QString why;
    EXPECT_FALSE(cache.Save(&why));
    EXPECT_TRUE(why.contains("not a regular file of yours")) << why.toStdString();

    QVector<QString> headers{"+OK\r\nMessage-ID: <a@b>\r\n\r\n.\r\n", "+OK bye\r\n"};
    EXPECT_EQ(CheckLog(1, headers, boxes), 0);
    EXPECT_EQ(boxes.warnings, QStringList{"Check Log file error."});

    struct stat st {};
    ASSERT_EQ(::lstat(QFile::encodeName(fifo).constData(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    EXPECT_TRUE(QFileInfo(home.logFile()).isSymLink());
    EXPECT_TRUE(QFileInfo(cache.FilePath()).isSymLink());
}
