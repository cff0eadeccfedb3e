// The two packages: what they hold and depend on, what lintian says of
// them, and a full install, reinstall, remove and purge in a scratch root.
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "PackagingSupport.h"
#include "QtPrinters.h"

namespace sorbel::test {
namespace {

// Expected contents of each package are held as data, and the tests loop over them to check the
// matching .deb files on the test medium. Static checks read a .deb through dpkg-deb, lintian, nm
// and desktop-file-validate. The lifecycle tests instead run dpkg on a ScratchRoot, which must be
// given the package's dependencies before the first install. The file list is compared as a whole
// set, so a file added to a package has to be added here too.
struct Package {
    QString name;
    // Absolute paths of files and links, no folders: PackagedFiles turns "./usr/bin/Sorbel" into
    // "/usr/bin/Sorbel" and skips folder lines.
    QSet<QString> files;
    QStringList libraries;  // dependencies dpkg-shlibdeps must have found
    QStringList tools;      // dependencies of the maintainer scripts
    // Compared in order with the package's own conffiles list. These are also the files that must
    // outlive a remove.
    QStringList conffiles;
};

const Package kSorbel{
    "sorbel",
    {"/usr/bin/Sorbel",
     "/usr/share/sorbel/help/sorbel.html",
     "/usr/share/sorbel/help/sorbel.css",
     "/usr/share/sorbel/help/options.html",
     "/usr/share/applications/sorbel.desktop",
     "/usr/share/sorbel/autostart/sorbel.desktop",
     "/usr/share/icons/hicolor/16x16/apps/sorbel.png",
     "/usr/share/icons/hicolor/32x32/apps/sorbel.png",
     "/usr/share/icons/hicolor/48x48/apps/sorbel.png",
     "/usr/share/icons/hicolor/64x64/apps/sorbel.png",
     "/lib/udev/rules.d/70-sorbel-mail-leds.rules",
     "/usr/lib/modules-load.d/sorbel.conf",
     "/usr/share/lintian/overrides/sorbel",
     "/usr/share/doc/sorbel/copyright",
     "/usr/share/doc/sorbel/changelog.gz"},
    {"libc6", "libqt6core6", "libqt6gui6", "libqt6network6", "libqt6widgets6", "libsodium23", "libudev1"},
    {"passwd"},
    {},
};

// commands.conf stands in two lists on purpose: it must be in the package, and it is the one file
// here expected to be there still after a remove.
const Package kHarnel{
    "harnel",
    {"/usr/sbin/harnel",
     "/usr/lib/harnel/harnel-commands.so",
     "/lib/systemd/system/harnel.service",
     "/etc/harnel/commands.conf",
     "/usr/lib/modules-load.d/harnel.conf",
     "/usr/share/lintian/overrides/harnel",
     "/usr/share/doc/harnel/copyright",
     "/usr/share/doc/harnel/changelog.gz"},
    {"libc6", "libevdev2"},
    {},  // deb-systemd-helper is essential
    {"/etc/harnel/commands.conf"},
};

// The packages this build makes: harnel only where the driver is built.
QList<Package> BuiltPackages()
{
    QList<Package> packages{kSorbel};
    // HAVE_HARNEL is used as a value, not with #ifdef, so the build must define it in both cases,
    // for example as 0 or 1.
    if (HAVE_HARNEL) packages.append(kHarnel);
    return packages;
}

// The package names of a Depends field, without versions and alternatives.
QStringList DependencyNames(const QString& depends)
{
    QStringList names;
    for (const QString& item : depends.split(',', Qt::SkipEmptyParts)) {
        // "foo:any (>= 1) | bar" becomes "foo:any" here: the first alternative, cut at its first
        // space. The next line drops the architecture and leaves "foo".
        QString name = item.trimmed().section('|', 0, 0).trimmed().section(' ', 0, 0);
        names.append(name.section(':', 0, 0));
    }
    return names;
}

TEST(PackageTest, FilesAndControlFields)
{
    const QString architecture = RunProgram("dpkg", {"--print-architecture"}).output.trimmed();
    EXPECT_EQ(PackageFile("harnel").isEmpty(), !HAVE_HARNEL) << "a harnel package exactly when harnel is built";
    for (const Package& package : BuiltPackages()) {
        SCOPED_TRACE(package.name.toStdString());
        const QString deb = PackageFile(package.name);
        // PackageFile gives an empty string unless exactly one .deb matches, so an old version
        // left beside the new one fails here just as a missing package does.
        ASSERT_FALSE(deb.isEmpty()) << "no package on the medium";
        EXPECT_EQ(PackagedFiles(deb), package.files);
        EXPECT_EQ(ControlField(deb, "Package"), package.name);
        EXPECT_EQ(ControlField(deb, "Version"), "2.03");
        EXPECT_EQ(ControlField(deb, "Architecture"), architecture);

        // Library dependencies carry the versions dpkg-shlibdeps works out.
        const QString depends = ControlField(deb, "Depends");
        // The name must start the field or follow ", ", so the tail of a longer name does not
        // match, and a dependency without a "(>= ...)" version fails. The name goes into the
        // pattern unescaped: one with a character such as "+" would need escaping.
        for (const QString& library : package.libraries)
            EXPECT_TRUE(depends.contains(QRegularExpression("(^|, )" + library + " \\(>= [^)]+\\)")))
                << library.toStdString() << " in " << depends.toStdString();
        // Tools are looked up by name alone, since their dependencies may carry no version.
        for (const QString& tool : package.tools)
            EXPECT_TRUE(DependencyNames(depends).contains(tool)) << tool.toStdString();

        QTemporaryDir control;
        ASSERT_EQ(RunProgram("dpkg-deb", {"--control", deb, control.path()}).exitCode, 0);
        for (const char* script : {"postinst", "postrm"}) {
            const QFileInfo info(control.filePath(script));
            EXPECT_TRUE(info.isFile() && info.isExecutable()) << script;
        }
        QFile conffiles(control.filePath("conffiles"));
        QStringList listed;
        // A package without conffiles may have no such file at all; the list then stays empty,
        // which is what an empty expectation matches.
        if (conffiles.open(QIODevice::ReadOnly))
            listed = QString::fromUtf8(conffiles.readAll()).split('\n', Qt::SkipEmptyParts);
        EXPECT_EQ(listed, package.conffiles);
    }
}

TEST(PackageTest, LintianFindsNoErrorsAndNoMissingHardening)
{
    for (const Package& package : BuiltPackages()) {
        const QString deb = PackageFile(package.name);
        ASSERT_FALSE(deb.isEmpty()) << package.name.toStdString();
        // Lintian hides tags of the info level by default, and hardening tags can be of that
        // level; without --display-info the second check below could pass unseen. A display limit
        // of 0 lists each occurrence of a tag.
        const Outcome lintian = RunProgram("lintian", {"--display-info", "--tag-display-limit", "0", deb});
        const QStringList lines = lintian.output.split('\n');
        EXPECT_TRUE(lines.filter(QRegularExpression("^E: ")).isEmpty()) << lintian.output.toStdString();
        // Full RELRO, immediate binding, fortified calls (hardening-no-relro,
        // hardening-no-bindnow, hardening-no-fortify-functions; the last is
        // overridden where no call could be fortified).
        EXPECT_TRUE(lines.filter(QRegularExpression(" hardening-no-")).isEmpty()) << lintian.output.toStdString();
        // The exit code -1 is RunProgram's mark for a program that did not start, crashed or ran
        // too long. Its output would hold no "E:" line, so without this check a machine lacking
        // lintian would pass.
        EXPECT_NE(lintian.exitCode, -1) << lintian.output.toStdString();
    }
}

// The override of hardening-no-fortify-functions must not hide a build
// without fortification: harnel's own calls of printf are fortified ones.
TEST(PackageTest, HarnelCallsFortifiedFunctions)
{
    if (!HAVE_HARNEL) GTEST_SKIP() << "harnel is not built";
    QTemporaryDir tree;
    ASSERT_EQ(RunProgram("dpkg-deb", {"--extract", PackageFile("harnel"), tree.path()}).exitCode, 0);
    // The dynamic symbol table is read because it is still there in a stripped program.
    const Outcome symbols = RunProgram("nm", {"--dynamic", "--undefined-only", tree.path() + "/usr/sbin/harnel"});
    // Matches a symbol such as "__printf_chk@GLIBC...". The stack protector's "__stack_chk_fail@"
    // does not count, as "_chk" must stand directly before the "@".
    EXPECT_TRUE(symbols.output.contains(QRegularExpression(" __\\w+_chk@"))) << symbols.output.toStdString();
}

TEST(PackageTest, DesktopEntriesAreValidAndStartTheProgram)
{
    QTemporaryDir tree;
    ASSERT_EQ(RunProgram("dpkg-deb", {"--extract", PackageFile("sorbel"), tree.path()}).exitCode, 0);
    for (const char* entry : {"/usr/share/applications/sorbel.desktop",
                              "/usr/share/sorbel/autostart/sorbel.desktop"}) {
        SCOPED_TRACE(entry);
        const Outcome check = RunProgram("desktop-file-validate", {tree.path() + entry});
        EXPECT_EQ(check.exitCode, 0);
        // The validator can print warnings and still exit with 0, so its output has to be empty as
        // well.
        EXPECT_EQ(check.output.trimmed(), "");
        QFile file(tree.path() + entry);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QStringList lines = QString::fromUtf8(file.readAll()).split('\n');
        // Whole lines are compared: "Exec=Sorbel %f" or a path before the name would fail.
        EXPECT_TRUE(lines.contains("Exec=Sorbel"));
        EXPECT_TRUE(lines.contains("Icon=sorbel"));
    }
}

// A root folder with its own dpkg database: the dependencies are copied
// from this machine's database (they are installed here), and the
// maintainer scripts run against the folder through DPKG_ROOT.
class ScratchRoot {
public:
    // Folders come first, since Write does not create them. The dpkg status file is left to
    // ProvideDependenciesOf.
    ScratchRoot()
    {
        for (const char* folder : {"var/lib/dpkg/info", "var/lib/dpkg/updates", "var/lib/dpkg/triggers", "etc"})
            QDir(dir_.path()).mkpath(folder);
        Write("var/lib/dpkg/available", "");
        Write("etc/group", "root:x:0:\n");
        Write("etc/gshadow", "root:*::\n");
        Write("etc/passwd", "root:x:0:0:root:/root:/bin/sh\n");
    }

    QString path() const { return dir_.path(); }

    // Marks the package's dependencies as installed; false with a message
    // when one is not installed on this machine either.
    ::testing::AssertionResult ProvideDependenciesOf(const QString& deb)
    {
        const QString architecture = RunProgram("dpkg", {"--print-architecture"}).output.trimmed();
        QByteArray status;
        for (const QString& name : DependencyNames(ControlField(deb, "Depends"))) {
            const Outcome stanza = RunProgram("dpkg-query", {"--status", name});
            if (stanza.exitCode != 0)
                return ::testing::AssertionFailure() << name.toStdString() << " is not installed here";
            // Trimming and then adding two newlines leaves exactly one blank line after each
            // stanza, which is what separates records in the status file.
            status += stanza.output.trimmed().toUtf8() + "\n\n";
            // Empty file lists keep dpkg from warning about each one.
            Write("var/lib/dpkg/info/" + name + ".list", "");
            // dpkg names the list of a package that can be installed for several architectures
            // "name:architecture.list", and others "name.list". Writing both saves finding out
            // which applies.
            Write("var/lib/dpkg/info/" + name + ":" + architecture + ".list", "");
        }
        // Replaces the whole status file, so this must run before the first install: a later call
        // would wipe dpkg's record of the package under test.
        Write("var/lib/dpkg/status", status);
        return ::testing::AssertionSuccess();
    }

    // dpkg on the scratch root, as root through fakeroot.
    Outcome Dpkg(const QStringList& arguments) const
    {
        // The scratch root has no shell, so scripts could not run after a chroot into it;
        // --force-script-chrootless runs them outside. The log is kept in the root, where
        // Leftovers passes over it.
        return RunProgram("fakeroot", QStringList{"dpkg", "--root=" + path(), "--force-script-chrootless",
                                           "--log=" + path() + "/dpkg.log"} + arguments);
    }

    bool Has(const QString& file) const
    {
        // exists() follows links and is false for one whose target is absent. An absolute link in
        // the scratch root points outside it, so the link itself is asked for too.
        const QFileInfo info(path() + file);
        return info.exists() || info.isSymLink();
    }

    QString Read(const QString& file) const
    {
        // A file that cannot be opened reads as empty, so a caller's search for text in it simply
        // fails.
        QFile f(path() + file);
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }

    // Files and links outside dpkg's own records and the account files.
    QStringList Leftovers() const
    {
        QStringList left;
        // QDir::System is needed to list links whose target does not exist, such as the service's
        // link in a .wants folder. Folders are not listed, so empty ones do not count as left
        // over.
        QDirIterator it(path(), QDir::Files | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString file = it.next().mid(path().size());
            // The optional "-" at the end also covers the backups account tools make, such as
            // /etc/group-.
            if (file.startsWith("/var/lib/dpkg/") || file == "/dpkg.log" ||
                QRegularExpression("^/etc/(group|gshadow|passwd)-?$").match(file).hasMatch())
                continue;
            left.append(file);
        }
        return left;
    }

private:
    // Takes a path without a leading slash, unlike Has and Read, and replaces what the file held.
    void Write(const QString& file, const QByteArray& bytes) const
    {
        QFile f(path() + '/' + file);
        if (f.open(QIODevice::WriteOnly | QIODevice::Truncate)) f.write(bytes);
    }

    // Deletes the folder with everything in it when the ScratchRoot goes.
    QTemporaryDir dir_;
};

// Each step starts from the state the one before left in the same root, so a failed dpkg call ends
// the test at once.
TEST(ScratchRootTest, InstallReinstallRemoveAndPurge)
{
    for (const Package& package : BuiltPackages()) {
        SCOPED_TRACE(package.name.toStdString());
        const QString deb = PackageFile(package.name);
        ScratchRoot root;
        ASSERT_TRUE(root.ProvideDependenciesOf(deb));

        Outcome dpkg = root.Dpkg({"--install", deb});
        ASSERT_EQ(dpkg.exitCode, 0) << dpkg.output.toStdString();
        for (const QString& file : package.files) EXPECT_TRUE(root.Has(file)) << file.toStdString();
        // The other branch expects a service, so a further package would need a branch of its own.
        if (package.name == "sorbel") {
            EXPECT_TRUE(root.Read("/etc/group").contains(QStringLiteral(SORBEL_LED_GROUP ":x:")))
                << root.Read("/etc/group").toStdString();
        } else {
            // Enabled on the first installation.
            EXPECT_TRUE(root.Leftovers().filter(QRegularExpression("^/etc/systemd/system/.*\\.wants/harnel\\.service$"))
                            .size() == 1)
                << root.Leftovers().join(' ').toStdString();
        }

        // Again over itself: the group or the service state is there already.
        dpkg = root.Dpkg({"--install", deb});
        ASSERT_EQ(dpkg.exitCode, 0) << dpkg.output.toStdString();

        dpkg = root.Dpkg({"--remove", package.name});
        ASSERT_EQ(dpkg.exitCode, 0) << dpkg.output.toStdString();
        // Both sides are booleans: a conffile must still be there, and any other file must be
        // gone.
        for (const QString& file : package.files)
            EXPECT_EQ(root.Has(file), package.conffiles.contains(file)) << file.toStdString();

        dpkg = root.Dpkg({"--purge", package.name});
        ASSERT_EQ(dpkg.exitCode, 0) << dpkg.output.toStdString();
        // Account files are not counted by Leftovers, so the LED group may stay after a purge.
        EXPECT_EQ(root.Leftovers(), QStringList());
    }
}

TEST(ScratchRootTest, RemovedServiceLeavesNoLinkAndAReinstallKeepsItsState)
{
    if (!HAVE_HARNEL) GTEST_SKIP() << "harnel is not built";
    const QString deb = PackageFile("harnel");
    ScratchRoot root;
    ASSERT_TRUE(root.ProvideDependenciesOf(deb));
    // Searches the root anew at each call, so it shows the links as the latest dpkg step left
    // them.
    const auto wantsLinks = [&root] {
        return root.Leftovers().filter(QRegularExpression("^/etc/systemd/system/.*\\.wants/harnel\\.service$"));
    };
    // A failed call is recorded but the test goes on; an ASSERT would leave only the lambda. The
    // checks between the calls stop the test where later steps rely on the result.
    const auto dpkg = [&root](const QStringList& arguments) {
        const Outcome outcome = root.Dpkg(arguments);
        EXPECT_EQ(outcome.exitCode, 0) << outcome.output.toStdString();
    };

    dpkg({"--install", deb});
    ASSERT_EQ(wantsLinks().size(), 1);
    dpkg({"--remove", "harnel"});
    EXPECT_EQ(wantsLinks(), QStringList()) << "a link to a unit that is gone";
    // Installed again: enabled again, as it was.
    dpkg({"--install", deb});
    // This has to be an ASSERT: first() below needs a list that is not empty.
    ASSERT_EQ(wantsLinks().size(), 1);

    // The administrator's disable (what systemctl disable does) outlives a
    // removal and a new installation.
    ASSERT_TRUE(QFile::remove(root.path() + wantsLinks().first()));
    dpkg({"--remove", "harnel"});
    dpkg({"--install", deb});
    EXPECT_EQ(wantsLinks(), QStringList());

    // What remembers the disabled state has to survive a remove, but must be gone after the purge,
    // or it would show up among the leftovers.
    dpkg({"--purge", "harnel"});
    EXPECT_EQ(root.Leftovers(), QStringList());
}

}  // namespace
}  // namespace sorbel::test
