#include "PackagingSupport.h"

#include <QDir>
#include <QFile>
#include <QDeadlineTimer>
#include <QProcess>
#include <QThread>

#include <sys/file.h>

namespace sorbel::test {

Outcome RunProgram(const QString& program, const QStringList& arguments,
            const QProcessEnvironment& environment, const QString& workingFolder)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.setProcessEnvironment(environment);
    if (!workingFolder.isEmpty()) process.setWorkingDirectory(workingFolder);
    process.start(program, arguments);
    if (!process.waitForFinished(120000)) {
        process.kill();
        process.waitForFinished();
        return {-1, QString::fromLocal8Bit(process.readAll()) + "\n<did not end>"};
    }
    const int code = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return {code, QString::fromLocal8Bit(process.readAll())};
}

QString TestMedium()
{
    return QStringLiteral(TEST_MEDIUM_DIR);
}

QString PackageFile(const QString& package)
{
    const QString folder = package == QLatin1String("harnel") ? "Mouse" : "VELKO";
    const QDir dir(TestMedium() + '/' + folder);
    const QStringList debs = dir.entryList({package + "_*.deb"}, QDir::Files);
    return debs.size() == 1 ? dir.filePath(debs.first()) : QString();
}

QString ControlField(const QString& deb, const QString& field)
{
    return RunProgram("dpkg-deb", {"--field", deb, field}).output.trimmed();
}

QSet<QString> PackagedFiles(const QString& deb)
{
    QSet<QString> files;
    const Outcome listing = RunProgram("dpkg-deb", {"--contents", deb});
    for (const QString& line : listing.output.split('\n', Qt::SkipEmptyParts)) {
        // "-rw-r--r-- root/root 798 2025-01-01 12:00 ./path" or "... ./link -> target"
        if (line.startsWith('d')) continue;
        const qsizetype start = line.indexOf(" ./");
        if (start < 0) continue;
        QString path = line.mid(start + 2);
        const qsizetype arrow = path.indexOf(" -> ");
        if (arrow >= 0) path.truncate(arrow);
        files.insert(path);
    }
    return files;
}


bool WaitFor(const std::function<bool()>& done)
{
    QDeadlineTimer deadline(60000);
    while (!deadline.hasExpired()) {
        if (done()) return true;
        QThread::msleep(50);
    }
    return done();
}

bool WaitForWindow(QProcess& program, const QString& display, const QString& title)
{
    bool shown = false;
    WaitFor([&] {
        // Takes in its output and notices its end, which nothing else does
        // without an event loop.
        if (program.waitForFinished(0) || program.state() == QProcess::NotRunning) return true;
        shown = RunProgram("xwininfo", {"-display", display, "-name", title}).exitCode == 0;
        return shown;
    });
    return shown && program.state() == QProcess::Running;
}

Xvfb::Xvfb()
{
    // The server picks a free display and writes its number. Two servers
    // picking at once can both settle on one number, and one of them then
    // takes no clients: the tests pick one at a time, holding a lock until
    // their server has written its number.
    QFile lock(QDir::temp().filePath(QStringLiteral("sorbel-tests-xvfb.lock")));
    if (!lock.open(QIODevice::ReadWrite)) return;
    if (!WaitFor([&] { return ::flock(lock.handle(), LOCK_EX | LOCK_NB) == 0; })) return;
    // Without -noreset the server starts over whenever its last client
    // leaves: each look for the window, made while the program under test
    // is still loading, would reset it under the program's own connection.
    process_.start("Xvfb", {"-displayfd", "1", "-noreset", "-nolisten", "tcp", "-screen", "0", "640x480x24"});
    if (!process_.waitForStarted()) return;
    QByteArray number;
    WaitFor([&] {
        process_.waitForReadyRead(50);
        number += process_.readAllStandardOutput();
        return number.contains('\n') || process_.state() == QProcess::NotRunning;
    });
    if (number.contains('\n')) display_ = ':' + QString::fromLatin1(number.trimmed());
}

QString Xvfb::Log()
{
    log_ += QString::fromLocal8Bit(process_.readAllStandardError());
    return log_;
}

Xvfb::~Xvfb()
{
    // Ended, it removes its lock file and socket, which a killed server
    // leaves for the next one to sort out.
    process_.terminate();
    if (!process_.waitForFinished(10000)) {
        process_.kill();
        process_.waitForFinished();
    }
}

}  // namespace sorbel::test
