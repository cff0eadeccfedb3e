// The medium's layout, and its two installers run against stand-ins for
// pkexec, sudo, su, the terminal, apt-get, usermod, zenity and Sorbel, each
// of which records how it was called. The installers see only the stand-ins
// and the plain tools they use, whatever else this machine has.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

#include <functional>

#include <unistd.h>

#include "PackagingSupport.h"

namespace sorbel::test {
namespace {

// Runs against the medium the fixture laid out, not the altered copies that SetupScriptTest makes,
// so it is the check on what a user would receive.
TEST(MediumTest, LauncherInstallersAndPackagesInTheirPlaces)
{
    const QDir medium(TestMedium());
    for (const char* program : {"installmenu", "Mouse/Setup.exe", "VELKO/Setup.exe"}) {
        const QFileInfo info(medium.filePath(program));
        EXPECT_TRUE(info.isFile() && info.isExecutable()) << program;
    }
    EXPECT_FALSE(PackageFile("sorbel").isEmpty());
    // Both sides are booleans, so this works in both directions: with HAVE_HARNEL at 0 the path
    // has to be empty, and with 1 it has to be there. A package that turns up unexpectedly fails
    // as well.
    EXPECT_EQ(PackageFile("harnel").isEmpty(), !HAVE_HARNEL);
    // Setup.exe is a shell script in spite of its name. The tests below depend on that, because
    // SetUp rewrites one line of its text.
    QFile script(medium.filePath("VELKO/Setup.exe"));
    ASSERT_TRUE(script.open(QIODevice::ReadOnly));
    EXPECT_TRUE(script.readLine().startsWith("#!/bin/sh"));
    // No debugging information or symbol table on the medium.
    const QString launcher = RunProgram("file", {"-b", medium.filePath("installmenu")}).output;
    // The comma is part of the check: for a program that still has its symbols, file prints "not
    // stripped", which contains "stripped" but not ", stripped".
    EXPECT_TRUE(launcher.contains(", stripped")) << launcher.toStdString();
}

const char* const kFakes[][2] = {
    {"pkexec", "[ -n \"${FAKE_PKEXEC_STATUS:-}\" ] && exit \"$FAKE_PKEXEC_STATUS\"\nexec \"$@\"\n"},
    // With FAKE_SUDO_KILLS_CALLER, the script that called sudo in the
    // terminal dies (its caller is a subshell of it).
    {"sudo", "if [ -n \"${FAKE_SUDO_KILLS_CALLER:-}\" ]; then\n"
             "  kill -KILL \"$(ps -o ppid= -p \"$PPID\" | tr -d ' ')\"; exit 1\n"
             "fi\n"
             "exec \"$@\"\n"},
    {"su", "[ \"$1\" = root ] && [ \"$2\" = -c ] && exec /bin/sh -c \"$3\"\nexit 1\n"},
    {"x-terminal-emulator", "if [ -n \"${FAKE_TERMINAL_STATUS:-}\" ]; then\n"
                            "  echo 'x-terminal-emulator: cannot open display' >&2; exit \"$FAKE_TERMINAL_STATUS\"\n"
                            "fi\n"
                            "[ \"$1\" = -e ] && shift\n\"$@\" < /dev/null\n"},
    {"apt-get", "echo 'Reading package lists...'\n"
                "[ \"${FAKE_APT_STATUS:-0}\" = 0 ] || echo 'E: Unmet dependencies.'\n"
                "exit \"${FAKE_APT_STATUS:-0}\"\n"},
    {"usermod", "[ \"${FAKE_USERMOD_STATUS:-0}\" = 0 ] || echo 'usermod: cannot lock /etc/group; try again later.' >&2\n"
                "exit \"${FAKE_USERMOD_STATUS:-0}\"\n"},
    {"zenity", "case \"$*\" in *--question*) [ \"${FAKE_ANSWER:-no}\" = yes ] ;; esac\n"},
    {"Sorbel", ""},
};

// The plain tools the installers and the stand-ins call.
const char* const kTools[] = {"basename", "cat", "cp", "cut", "dirname", "getent", "grep", "mkdir",
                              "mktemp", "mv", "ps", "rm", "sed", "setsid", "sg", "sleep", "tail",
                              "tee", "tr"};

// The PATH the installers give the root work on a real system.
constexpr char kRootPath[] = "PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin\n";

// A medium folder with a space in its name, holding copies of the
// installers and stand-in packages; the stand-in commands first on PATH.
// usermod, as on a real system, lies in an sbin folder that only root's
// PATH names: in the installers' copies that PATH leads to the stand-ins.
class SetupScriptTest : public ::testing::Test {
protected:
    // The order matters: folders come before the files in them, and each file is written before
    // its permissions are narrowed. A failed ASSERT directly in here keeps the test body from
    // running, whereas one inside WriteFile only ends that call.
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        QDir root(dir.path());
        for (const char* folder : {"my medium/VELKO", "my medium/Mouse", "bin", "sbin", "tools", "home", "share/autostart"})
            ASSERT_TRUE(root.mkpath(folder));
        // Ends in a newline because it takes the place of the whole line in kRootPath. With the
        // folder /tmp/x the line becomes PATH=/tmp/x/sbin:/tmp/x/bin:/tmp/x/tools.
        const QByteArray rootPath = "PATH=" + QFile::encodeName(dir.filePath("sbin") + ':' + dir.filePath("bin") + ':' +
                                                                dir.filePath("tools")) + '\n';
        for (const char* folder : {"VELKO", "Mouse"}) {
            QFile original(TestMedium() + '/' + folder + "/Setup.exe");
            ASSERT_TRUE(original.open(QIODevice::ReadOnly));
            QByteArray script = original.readAll();
            // Exactly one match is required because a replace that finds nothing reports nothing:
            // the root part would keep the system PATH and call the machine's real apt-get and
            // usermod. When the installers' PATH line changes, kRootPath has to change with it.
            ASSERT_EQ(script.count(kRootPath), 1) << folder;
            WriteFile(Medium() + '/' + folder + "/Setup.exe", script.replace(kRootPath, rootPath));
            // Read permission is needed besides execute permission, since the shell named in the
            // first line opens the script itself.
            QFile(Medium() + '/' + folder + "/Setup.exe").setPermissions(QFile::ReadOwner | QFile::ExeOwner);
        }
        WriteFile(Medium() + "/VELKO/sorbel_2.03_amd64.deb", "stand-in");
        WriteFile(Medium() + "/Mouse/harnel_2.03_amd64.deb", "stand-in");
        WriteFile(dir.filePath("share/autostart/sorbel.desktop"), "[Desktop Entry]\nExec=Sorbel\n");
        for (const auto& fake : kFakes) {
            const QString path = dir.filePath(QString("bin/") + fake[0]);
            // Each call is one record: the name and the arguments, split by
            // "|", ending in "<end>".
            WriteFile(path, QByteArray("#!/bin/sh\n{ printf '%s|' \"") + fake[0] +
                                "\" \"$@\"; echo '<end>'; } >> \"$FAKE_RECORD\"\n" + fake[1]);
            QFile(path).setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        }
        // The loop above put usermod into bin with the rest. Once moved, it is out of reach of the
        // PATH set below, which has bin and tools only, and can be found only through the
        // rewritten root PATH.
        ASSERT_TRUE(QFile::rename(dir.filePath("bin/usermod"), dir.filePath("sbin/usermod")));
        for (const char* tool : kTools) {
            // Searches the PATH of the test process, not the one built below for the installers. A
            // tool this machine lacks gets no link and is then simply not found by the scripts.
            const QString found = QStandardPaths::findExecutable(tool);
            if (!found.isEmpty()) QFile::link(found, dir.filePath(QString("tools/") + tool));
        }
        // id answers for an ordinary user unless FAKE_UID says otherwise,
        // and keeps no record.
        const QString id = QStandardPaths::findExecutable("id");
        ASSERT_FALSE(id.isEmpty());
        WriteFile(dir.filePath("bin/id"), "#!/bin/sh\nif [ \"$1\" = -u ]; then echo \"${FAKE_UID:-1000}\"; else exec '" +
                                              id.toUtf8() + "' \"$@\"; fi\n");
        QFile(dir.filePath("bin/id")).setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        environment = QProcessEnvironment::systemEnvironment();
        environment.insert("PATH", dir.filePath("bin") + ":" + dir.filePath("tools"));
        // Without these two removals, a test run that was itself started through sudo or pkexec
        // would pass its caller's identity on to the installer.
        environment.remove("SUDO_USER");
        environment.remove("PKEXEC_UID");
        environment.insert("HOME", dir.filePath("home"));
        // With this unset, the configuration folder falls back to .config under HOME, which is
        // where the tests look for the autostart file.
        environment.remove("XDG_CONFIG_HOME");
        environment.insert("DISPLAY", ":4711");
        environment.insert("FAKE_RECORD", dir.filePath("record"));
        environment.insert("SORBEL_SHARE_DIR", dir.filePath("share"));
    }

    // ASSERT_TRUE returns from the function it stands in, so a file that cannot be opened marks
    // the test as failed but the caller carries on. An existing file is emptied first.
    static void WriteFile(const QString& path, const QByteArray& bytes)
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

    QString Medium() const { return dir.filePath("my medium"); }

    // Runs an installer from another folder, as installmenu might.
    Outcome Setup(const char* folder)
    {
        return RunProgram(Medium() + '/' + folder + "/Setup.exe", {}, environment, dir.path());
    }

    QStringList Calls() const
    {
        QFile file(dir.filePath("record"));
        if (!file.open(QIODevice::ReadOnly)) return {};
        QStringList calls = QString::fromUtf8(file.readAll()).split("<end>\n", Qt::SkipEmptyParts);
        return calls;
    }

    // The anchor and the closing "|" make the name match whole: "su" does not find "sudo|...", and
    // an apt-get mentioned inside the script text handed to pkexec does not count as a call of
    // apt-get.
    QStringList CallsOf(const QString& program) const { return Calls().filter(QRegularExpression("^" + program + "\\|")); }

    // Sorbel is started in the background: waits for its record.
    bool SorbelStarted() const
    {
        // At most 1000 rounds of 10 ms, so about ten seconds before a start that did not happen is
        // reported. The loop ends as soon as a record is there.
        for (int i = 0; i < 1000 && CallsOf("Sorbel").isEmpty(); ++i) QThread::msleep(10);
        return !CallsOf("Sorbel").isEmpty();
    }

    // Runs with the system environment, not the fixture's, so it reaches the real id and is
    // unaffected by FAKE_UID.
    QString User() const { return RunProgram("id", {"-un"}).output.trimmed(); }

    QTemporaryDir dir;
    QProcessEnvironment environment;
};

TEST_F(SetupScriptTest, NotifierInstallsJoinsTheGroupAndOffersStartAndAutostart)
{
    environment.insert("FAKE_ANSWER", "yes");
    const Outcome setup = Setup("VELKO");
    EXPECT_EQ(setup.exitCode, 0) << setup.output.toStdString();
    // The canonical path is compared because the temporary folder may itself lie behind a symbolic
    // link, and the recorded path has such links resolved.
    const QString deb = QDir(Medium()).canonicalPath() + "/VELKO/sorbel_2.03_amd64.deb";
    // ASSERT rather than EXPECT, since the next line indexes the list and an empty one must not
    // get that far.
    ASSERT_EQ(CallsOf("pkexec").size(), 1);
    EXPECT_TRUE(CallsOf("pkexec")[0].startsWith("pkexec|/bin/sh|-c|"));
    EXPECT_EQ(CallsOf("apt-get"), QStringList{"apt-get|install|--yes|" + deb + "|"});
    EXPECT_EQ(CallsOf("usermod"), QStringList{"usermod|--append|--groups|" SORBEL_LED_GROUP "|" + User() + "|"});
    // Success brings no box of its own here: the two calls are the two questions, first the start
    // and then the autostart.
    ASSERT_EQ(CallsOf("zenity").size(), 2);
    EXPECT_TRUE(CallsOf("zenity")[0].contains("Start Sorbel now?"));
    EXPECT_TRUE(CallsOf("zenity")[1].contains("every time you log in"));
    EXPECT_TRUE(SorbelStarted());
    QFile autostart(dir.filePath("home/.config/autostart/sorbel.desktop"));
    ASSERT_TRUE(autostart.open(QIODevice::ReadOnly));
    // The same bytes SetUp put into share/autostart, which the installer finds through
    // SORBEL_SHARE_DIR.
    EXPECT_EQ(autostart.readAll(), "[Desktop Entry]\nExec=Sorbel\n");
}

TEST_F(SetupScriptTest, NotifierAnsweredNoStartsNothing)
{
    const Outcome setup = Setup("VELKO");
    EXPECT_EQ(setup.exitCode, 0) << setup.output.toStdString();
    EXPECT_EQ(CallsOf("zenity").size(), 2);
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("home/.config/autostart/sorbel.desktop")));
    // The questions come after the start would have been made.
    EXPECT_TRUE(CallsOf("Sorbel").isEmpty());
}

TEST_F(SetupScriptTest, WithoutAPromptAgentSudoAsksInATerminal)
{
    // pkexec ends with 127 when it could not obtain the authorization, and with 126 when the user
    // dismissed the prompt. Only 127 leads on to the terminal; the next test shows that 126 ends
    // the installer.
    environment.insert("FAKE_PKEXEC_STATUS", "127");
    const Outcome setup = Setup("VELKO");
    EXPECT_EQ(setup.exitCode, 0) << setup.output.toStdString();
    QStringList order;
    for (const QString& call : Calls()) order.append(call.section('|', 0, 0));
    // Only the first five names are compared, which leaves out the dialogs that follow. The order
    // shows that sudo was called from within the terminal and that the group step came after the
    // installation.
    EXPECT_EQ(order.mid(0, 5), (QStringList{"pkexec", "x-terminal-emulator", "sudo", "apt-get", "usermod"}));
    EXPECT_EQ(CallsOf("zenity").size(), 2) << "went on to the questions";
}

TEST_F(SetupScriptTest, FailuresAreShownAndEndTheInstaller)
{
    // status is the exit code expected of the installer, which passes on the one it got: 126 from
    // pkexec, 100 from apt-get.
    struct Case {
        const char* what;
        const char* variable;
        const char* value;
        int status;
        const char* kind;
        const char* text;
    } cases[] = {
        {"prompt dismissed", "FAKE_PKEXEC_STATUS", "126", 126, "--info", "The installation of Sorbel was cancelled."},
        {"apt-get fails", "FAKE_APT_STATUS", "100", 100, "--error", "Sorbel could not be installed."},
    };
    // The check after the loop reads the record of the last case, so the apt-get case has to stay
    // last.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QFile::remove(dir.filePath("record"));
        QProcessEnvironment saved = environment;
        environment.insert(c.variable, c.value);
        // Answering yes makes a wrongly asked question show: the installer would go on instead of
        // stopping at the first box.
        environment.insert("FAKE_ANSWER", "yes");
        const Outcome setup = Setup("VELKO");
        // Put back right after the run, so that the variable of one case does not reach the next.
        environment = saved;
        EXPECT_EQ(setup.exitCode, c.status) << setup.output.toStdString();
        ASSERT_EQ(CallsOf("zenity").size(), 1) << "no questions after a failure";
        EXPECT_TRUE(CallsOf("zenity")[0].startsWith(QString("zenity|") + c.kind + "|"));
        EXPECT_TRUE(CallsOf("zenity")[0].contains(c.text)) << CallsOf("zenity")[0].toStdString();
        EXPECT_TRUE(CallsOf("usermod").isEmpty());
    }
    // apt-get's own words reach the window.
    EXPECT_TRUE(CallsOf("zenity")[0].contains("E: Unmet dependencies."));
}

TEST_F(SetupScriptTest, TerminalThatEndsWithoutAResultFailsAtOnceWithTheReason)
{
    // In the first case the terminal exits before it runs its command. In the second, sudo looks
    // up the parent of its own parent and kills that script, so nothing is left to report a
    // status. The value "1" there only has to be non-empty.
    struct Case {
        const char* what;
        const char* variable;
        const char* value;
        QStringList texts;
    } cases[] = {
        {"the terminal fails before it runs anything", "FAKE_TERMINAL_STATUS", "134",
         {"The terminal window could not be opened (x-terminal-emulator ended with status 134).",
          "x-terminal-emulator: cannot open display"}},
        {"the installation in the terminal is killed", "FAKE_SUDO_KILLS_CALLER", "1",
         {"The installation in the terminal window ended without a result."}},
    };
    // Sends both cases past pkexec and into the terminal.
    environment.insert("FAKE_PKEXEC_STATUS", "127");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QFile::remove(dir.filePath("record"));
        QProcessEnvironment saved = environment;
        environment.insert(c.variable, c.value);
        // Before, the installer waited half an hour for a status nobody
        // would leave; the two minutes of RunProgram would end first.
        const Outcome setup = Setup("VELKO");
        environment = saved;
        // The installer's own code for a failure, even in the case where the terminal ended with
        // 134.
        EXPECT_EQ(setup.exitCode, 1) << setup.output.toStdString();
        ASSERT_EQ(CallsOf("zenity").size(), 1);
        EXPECT_TRUE(CallsOf("zenity")[0].startsWith("zenity|--error|"));
        EXPECT_TRUE(CallsOf("zenity")[0].contains("Sorbel could not be installed."));
        for (const QString& text : c.texts)
            EXPECT_TRUE(CallsOf("zenity")[0].contains(text)) << CallsOf("zenity")[0].toStdString();
        EXPECT_TRUE(CallsOf("usermod").isEmpty());
    }
}

TEST_F(SetupScriptTest, WithoutSudoOrPkexecSuAsksInATerminal)
{
    QFile::remove(dir.filePath("bin/pkexec"));
    QFile::remove(dir.filePath("bin/sudo"));
    const Outcome setup = Setup("VELKO");
    EXPECT_EQ(setup.exitCode, 0) << setup.output.toStdString();
    QStringList order;
    for (const QString& call : Calls()) order.append(call.section('|', 0, 0));
    EXPECT_EQ(order.mid(0, 4), (QStringList{"x-terminal-emulator", "su", "apt-get", "usermod"}));
    ASSERT_EQ(CallsOf("su").size(), 1);
    // su takes the command as a single string, which a second shell parses again. Each word
    // therefore has to arrive in quotes of its own, or "my medium" would fall into two arguments.
    EXPECT_TRUE(CallsOf("su")[0].startsWith("su|root|-c|'/bin/sh' '-c' ")) << CallsOf("su")[0].toStdString();
    // The medium's folder has a space in its name: the quoting held.
    const QString deb = QDir(Medium()).canonicalPath() + "/VELKO/sorbel_2.03_amd64.deb";
    EXPECT_EQ(CallsOf("apt-get"), QStringList{"apt-get|install|--yes|" + deb + "|"});
    EXPECT_EQ(CallsOf("usermod"), QStringList{"usermod|--append|--groups|" SORBEL_LED_GROUP "|" + User() + "|"});
    EXPECT_EQ(CallsOf("zenity").size(), 2) << "went on to the questions";
}

// su keeps the caller's PATH, which lacks usermod's sbin folder: the
// installation went through and then the group step failed.
TEST_F(SetupScriptTest, GroupStepThatFailsSaysSorbelIsInstalledAndHowToJoinByHand)
{
    environment.insert("FAKE_USERMOD_STATUS", "1");
    environment.insert("FAKE_ANSWER", "yes");
    struct Case {
        const char* way;
        std::function<void()> prepare;
        QString user;
    } cases[] = {
        {"pkexec", [] {}, User()},
        {"root itself, after sudo", [this] { environment.insert("FAKE_UID", "0"), environment.insert("SUDO_USER", "ann"); },
         "ann"},
        {"su in a terminal",
         [this] {
             environment.remove("FAKE_UID"), environment.remove("SUDO_USER");
             QFile::remove(dir.filePath("bin/pkexec")), QFile::remove(dir.filePath("bin/sudo"));
         },
         User()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.way);
        QFile::remove(dir.filePath("record"));
        c.prepare();
        const Outcome setup = Setup("VELKO");
        // A code of its own, distinct from the 1 and the passed-on 100 of a failed installation,
        // because here the package is in place.
        EXPECT_EQ(setup.exitCode, 3) << setup.output.toStdString();
        EXPECT_EQ(CallsOf("apt-get").size(), 1);
        EXPECT_EQ(CallsOf("usermod").size(), 1);
        ASSERT_EQ(CallsOf("zenity").size(), 1) << "no questions";
        const QString box = CallsOf("zenity")[0];
        EXPECT_TRUE(box.startsWith("zenity|--error|")) << box.toStdString();
        // All elements of the braced list need the same type for the loop to compile, hence the
        // explicit QString around the one plain literal.
        for (const QString& text :
             {"Sorbel is installed, but " + c.user + " could not be added to the group " SORBEL_LED_GROUP,
              QString("usermod: cannot lock /etc/group; try again later."),
              "run as root\n    usermod --append --groups " SORBEL_LED_GROUP " " + c.user + "\nand log in again."})
            EXPECT_TRUE(box.contains(text)) << box.toStdString();
        EXPECT_TRUE(CallsOf("Sorbel").isEmpty());
    }
}

// Without zenity, kdialog or xmessage, the medium's installmenu shows the
// boxes; without it too, the words go to standard error.
TEST_F(SetupScriptTest, WithoutADialogToolTheLauncherShowsTheBoxes)
{
    QFile::remove(dir.filePath("bin/zenity"));
    // The second argument is the kind of box. Only "question" depends on FAKE_ANSWER; other kinds
    // exit with 0.
    WriteFile(Medium() + "/installmenu", "#!/bin/sh\n{ printf '%s|' installmenu \"$@\"; echo '<end>'; } >> \"$FAKE_RECORD\"\n"
                                         "case \"$2\" in question) [ \"${FAKE_ANSWER:-no}\" = yes ] ;; esac\n");
    QFile(Medium() + "/installmenu").setPermissions(QFile::ReadOwner | QFile::ExeOwner);

    // Installed through pkexec: the questions come from the launcher.
    environment.insert("FAKE_ANSWER", "yes");
    Outcome setup = Setup("VELKO");
    EXPECT_EQ(setup.exitCode, 0) << setup.output.toStdString();
    QStringList boxes = CallsOf("installmenu");
    ASSERT_EQ(boxes.size(), 2);
    EXPECT_TRUE(boxes[0].startsWith("installmenu|--message|question|Velko Driver Setup|Sorbel is installed."))
        << boxes[0].toStdString();
    EXPECT_TRUE(SorbelStarted());

    // Nothing can ask for the password: the launcher says why.
    QFile::remove(dir.filePath("record"));
    // su stays in place, yet without a terminal it has nowhere to ask, so the installer has to
    // give up.
    for (const char* way : {"pkexec", "sudo", "x-terminal-emulator"}) QFile::remove(dir.filePath(QString("bin/") + way));
    setup = Setup("VELKO");
    EXPECT_EQ(setup.exitCode, 1);
    boxes = CallsOf("installmenu");
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_TRUE(boxes[0].startsWith("installmenu|--message|error|Velko Driver Setup|Sorbel could not be installed.\n"))
        << boxes[0].toStdString();
    const char* reason = "Neither pkexec nor a terminal can ask for the administrator's password here.";
    EXPECT_TRUE(boxes[0].contains(reason));
    // The output holds standard output and standard error merged, so this rules out the words on
    // either.
    EXPECT_FALSE(setup.output.contains(reason)) << "shown, so not on standard error";

    // With the launcher gone as well, no way to show a box is left. The record is not cleared for
    // this run because only the exit code and the output are read.
    QFile::remove(Medium() + "/installmenu");
    setup = Setup("VELKO");
    EXPECT_EQ(setup.exitCode, 1);
    EXPECT_TRUE(setup.output.contains(reason)) << setup.output.toStdString();
}

TEST_F(SetupScriptTest, RootInstallsDirectlyAndStartsNothing)
{
    environment.insert("FAKE_UID", "0");
    environment.insert("FAKE_ANSWER", "yes");
    // A null sudoUser stands for a root login without sudo: there is no user to add to the group,
    // so the expected list of usermod calls is empty.
    struct Case {
        const char* sudoUser;
        QStringList usermod;
        const char* text;
    } cases[] = {
        {"ann", {"usermod|--append|--groups|" SORBEL_LED_GROUP "|ann|"},
         "Sorbel is installed. ann is now a member of the group " SORBEL_LED_GROUP},
        {nullptr, {}, "Sorbel is installed."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sudoUser ? c.sudoUser : "root itself");
        QFile::remove(dir.filePath("record"));
        // The environment lives on from case to case, so the name left by the first has to be
        // removed explicitly for the second.
        if (c.sudoUser) environment.insert("SUDO_USER", c.sudoUser);
        else environment.remove("SUDO_USER");
        const Outcome setup = Setup("VELKO");
        EXPECT_EQ(setup.exitCode, 0) << setup.output.toStdString();
        for (const char* way : {"pkexec", "sudo", "su", "x-terminal-emulator"}) EXPECT_TRUE(CallsOf(way).isEmpty()) << way;
        EXPECT_EQ(CallsOf("apt-get").size(), 1);
        EXPECT_EQ(CallsOf("usermod"), c.usermod);
        // The one box is the closing message. FAKE_ANSWER is yes, so a question would have led to
        // a start or an autostart file, and both are checked to be absent.
        ASSERT_EQ(CallsOf("zenity").size(), 1) << "no questions";
        EXPECT_TRUE(CallsOf("zenity")[0].startsWith("zenity|--info|"));
        EXPECT_TRUE(CallsOf("zenity")[0].contains(c.text)) << CallsOf("zenity")[0].toStdString();
        EXPECT_TRUE(CallsOf("Sorbel").isEmpty());
    }
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("home/.config/autostart/sorbel.desktop")));
}

TEST_F(SetupScriptTest, MouseDriverInstallsHarnelAndAsksNothing)
{
    environment.insert("FAKE_ANSWER", "yes");
    const Outcome setup = Setup("Mouse");
    EXPECT_EQ(setup.exitCode, 0) << setup.output.toStdString();
    const QString deb = QDir(Medium()).canonicalPath() + "/Mouse/harnel_2.03_amd64.deb";
    EXPECT_EQ(CallsOf("apt-get"), QStringList{"apt-get|install|--yes|" + deb + "|"});
    // Unlike the installer in VELKO, this one has no group step, and its single box reports the
    // result.
    EXPECT_TRUE(CallsOf("usermod").isEmpty());
    ASSERT_EQ(CallsOf("zenity").size(), 1);
    EXPECT_TRUE(CallsOf("zenity")[0].contains("harnel is installed."));
}

TEST_F(SetupScriptTest, MissingPackageIsReported)
{
    QFile::remove(Medium() + "/VELKO/sorbel_2.03_amd64.deb");
    const Outcome setup = Setup("VELKO");
    EXPECT_EQ(setup.exitCode, 1);
    // The package is looked for before any rights are requested, so nobody types a password for an
    // installation that cannot happen.
    EXPECT_TRUE(CallsOf("pkexec").isEmpty());
    ASSERT_EQ(CallsOf("zenity").size(), 1);
    EXPECT_TRUE(CallsOf("zenity")[0].contains("The sorbel package is missing from this medium"));
}

}  // namespace
}  // namespace sorbel::test
