// Files that are not settings files at all: every reader follows its own
// failure rule and none crashes or hangs.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <optional>
#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "TempHome.h"
#include "settings/ProgramValues.h"
#include "settings/SettingsFile.h"

namespace sorbel {
namespace {

enum class Kind { Bytes, Folder, Unreadable };

// Root reads any file whatever its mode. For the unreadable-file case the
// test thread gives up that power for a while (only the effective set, so
// it can take it back).
class WithoutFileOverride {
public:
    // If capget fails, active_ stays false, so the destructor restores nothing and the test can
    // see that the drop did not happen.
    WithoutFileOverride()
    {
        if (::syscall(SYS_capget, &header_, saved_) != 0) return;
        __user_cap_data_struct reduced[2] = {saved_[0], saved_[1]};
        // Either capability alone would still let root read the file, so both are cleared. Both
        // have numbers below 32 and so sit in the first of the two words. The permitted set is
        // untouched, which is what lets the destructor raise them again.
        reduced[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
        active_ = ::syscall(SYS_capset, &header_, reduced) == 0;
    }
    ~WithoutFileOverride()
    {
        if (active_) ::syscall(SYS_capset, &header_, saved_);
    }
    bool active() const { return active_; }

private:
    // Version 3 of the interface passes two data structs, hence the arrays of two; pid 0 means the
    // calling thread.
    __user_cap_header_struct header_{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct saved_[2]{};
    bool active_ = false;
};

struct BadCase {
    const char* name;
    Kind kind;
    QByteArray bytes;
    bool startupUsable;     // ReadStartupSettings' answer
    bool optionsDefaults;   // true: dialog defaults (unreadable); false: initial values kept
};

QByteArray RandomBytes(int n)
{
    QByteArray b(n, '\0');
    // The fixed seed gives the same bytes on each run, so a failure can be repeated.
    QRandomGenerator gen(42);
    for (char& c : b) c = static_cast<char>(gen.bounded(256));
    return b;
}

QByteArray ManyLines(int n)
{
    QByteArray b = "@Dovra Velko 2.03\r\n";
    // Headers alternate from [Account] at i = 0, with no key line between them, so a reader meets
    // one empty section after another.
    for (int i = 0; i < n; ++i) b += (i % 2 ? "[Timer]\r\n" : "[Account]\r\n");
    return b;
}

class BadSettingsFile : public ::testing::TestWithParam<BadCase> {};

TEST_P(BadSettingsFile, EveryReaderFollowsItsFailureRule)
{
    const BadCase& c = GetParam();
    test::TempHome home;
    // Declared after home, so it is destroyed first: the thread has its capabilities back before
    // home's destructor runs.
    std::optional<WithoutFileOverride> unprivileged;
    if (c.kind == Kind::Folder) {
        ASSERT_TRUE(QDir().mkpath(home.settingsFile()));
    } else {
        home.writeSettings(c.bytes);
        if (c.kind == Kind::Unreadable) {
            // The file exists but its owner may only write it, which separates this case from a
            // missing file.
            QFile::setPermissions(home.settingsFile(), QFile::WriteOwner);
            // The mode already stops an ordinary user; emplace runs for root alone.
            if (::geteuid() == 0 && !unprivileged.emplace().active())
                GTEST_SKIP() << "cannot give up root's file access here";
        }
    }

    EXPECT_EQ(ReadStartupSettings(), c.startupUsable);
    if (!c.startupUsable) {
        EXPECT_EQ(Program().InterTime, 30);
        EXPECT_EQ(Program().EnConnect, kOn);
    }
    // MegabyteLine passes at start-up but names no account, so the sweep still has nothing to work
    // with.
    EXPECT_FALSE(ReadSweepSettings().Usable);

    OptionsRecord initial;
    // 1 differs from the dialog default of 3, so the result shows which failure rule was applied.
    initial.LightDelay = 1;
    const OptionsRecord options = ReadOptionsSettings(initial);
    EXPECT_EQ(options.LightDelay, c.optionsDefaults ? 3 : 1);

    ReadLocalStoreSettings();
    EXPECT_EQ(ReadLEDDevice(), QString());
    SaveConnect();  // must leave a file it cannot understand alone
    // A folder has no bytes to compare, and the unreadable file is still unreadable here.
    if (c.kind == Kind::Bytes) {
        EXPECT_EQ(home.readSettings(), c.bytes);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BadSettingsFile,
    ::testing::Values(
        BadCase{"RandomBytes", Kind::Bytes, RandomBytes(64 * 1024), false, false},
        BadCase{"MegabyteLine", Kind::Bytes,
                "@Dovra Velko 2.03\r\n[Timer]\r\n" + QByteArray(1024 * 1024, 'x') + "\r\n", true,
                false},
        BadCase{"NulBytes", Kind::Bytes, "@Dovra Velko 2.03" + QByteArray(3, '\0') + "\r\n", false,
                false},
        BadCase{"NulInsideValue", Kind::Bytes,
                "@Dovra Velko 2.03\r\n[Timer]\r\nInterTime=3" + QByteArray(1, '\0') + "\r\n", false, true},
        BadCase{"HundredThousandLines", Kind::Bytes, ManyLines(100000), false, false},
        BadCase{"FolderInstead", Kind::Folder, {}, false, true},
        BadCase{"NoReadPermission", Kind::Unreadable, "@Dovra Velko 2.03\r\n", false, true}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace sorbel
