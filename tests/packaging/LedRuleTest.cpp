// The udev rule that lets a group drive mail LEDs, applied to a fake LED
// folder the way udev would: the rule's match keys are checked against an
// event, and its RUN commands run with the folder in place of /sys.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <algorithm>
#include <fnmatch.h>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include "PackagingSupport.h"

namespace sorbel::test {
namespace {

struct Event {
    QString action;
    QString subsystem;
    QString name;
    QMap<QString, QString> environment;
    // The drivers of the device's parents, nearest first: a USB lamp's
    // diode hangs under the HID device hid-led drives.
    QStringList drivers = {};
};

struct RuleKey {
    QString key;
    QString op;
    QString value;
};

// The rules of the file, each a list of KEY op "value" items.
QList<QList<RuleKey>> ReadRules(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    QList<QList<RuleKey>> rules;
    static const QRegularExpression item(R"re(([A-Z]+(?:\{[A-Za-z_]+\})?)\s*(==|!=|\+=|:=|=)\s*"([^"]*)")re");
    for (const QString& line : QString::fromUtf8(file.readAll()).split('\n')) {
        if (line.trimmed().isEmpty() || line.trimmed().startsWith('#')) continue;
        QList<RuleKey> rule;
        for (auto it = item.globalMatch(line); it.hasNext();) {
            const auto m = it.next();
            rule.append({m.captured(1), m.captured(2), m.captured(3)});
        }
        rules.append(rule);
    }
    return rules;
}

// udev's patterns: shell globs, alternatives split by "|".
bool Matches(const QString& pattern, const QString& value)
{
    for (const QString& alternative : pattern.split('|'))
        if (fnmatch(alternative.toUtf8().constData(), value.toUtf8().constData(), 0) == 0) return true;
    return false;
}

class LedRuleTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        rules = ReadRules(QStringLiteral(LED_RULES_FILE));
        ASSERT_FALSE(rules.isEmpty());
        // Root can hand the files to any group: one that is not its own
        // shows that the rule's chgrp took effect. Others use their own.
        const group* chosen = geteuid() == 0 ? getgrnam("nogroup") : nullptr;
        if (!chosen) chosen = getgrgid(getegid());
        ASSERT_NE(chosen, nullptr);
        testGroup = QString::fromLocal8Bit(chosen->gr_name);
        testGid = chosen->gr_gid;
    }

    // A fake LED with every file the kernel may give it, none writable by
    // the group yet.
    QString AddLed(const QString& name) const
    {
        const QString folder = sys.path() + DevPath(name);
        QDir().mkpath(folder);
        for (const char* file : kFiles) {
            QFile f(folder + '/' + file);
            f.open(QIODevice::WriteOnly);
            f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
        }
        return folder;
    }

    static QString DevPath(const QString& name) { return "/devices/platform/laptop/leds/" + name; }

    // Runs every rule that matches the event; fails the test on keys this
    // stand-in does not know, so the rule cannot rely on them unseen.
    void Apply(const Event& event)
    {
        for (const QList<RuleKey>& rule : rules) {
            bool match = true;
            QStringList commands;
            for (const RuleKey& k : rule) {
                if (k.op == "==" || k.op == "!=") {
                    QString value;
                    if (k.key == "ACTION") value = event.action;
                    else if (k.key == "SUBSYSTEM") value = event.subsystem;
                    else if (k.key == "KERNEL") value = event.name;
                    else if (k.key.startsWith("ENV{")) value = event.environment.value(k.key.mid(4).chopped(1));
                    else if (k.key != "DRIVERS") ADD_FAILURE() << "unknown match key " << k.key.toStdString();
                    // DRIVERS matches when any parent's driver does.
                    const bool matched = k.key == "DRIVERS"
                                             ? std::any_of(event.drivers.begin(), event.drivers.end(),
                                                           [&](const QString& d) { return Matches(k.value, d); })
                                             : Matches(k.value, value);
                    match = match && (matched == (k.op == "=="));
                } else if (k.key == "RUN" && k.op == "+=") {
                    commands.append(k.value);
                } else {
                    ADD_FAILURE() << "unexpected assignment " << k.key.toStdString() << k.op.toStdString();
                }
            }
            if (!match) continue;
            for (const QString& command : commands) Execute(command, event);
        }
    }

    // udev splits RUN on blanks and runs it without a shell.
    void Execute(QString command, const Event& event)
    {
        command.replace("%p", DevPath(event.name));
        QStringList words = command.split(' ', Qt::SkipEmptyParts);
        ASSERT_FALSE(words.isEmpty());
        for (QString& word : words) {
            if (word.startsWith("/sys/")) word = sys.path() + word.mid(4);
        }
        const QString program = words.takeFirst();
        ASSERT_TRUE(program.startsWith('/')) << "RUN needs an absolute program path";
        if (program.endsWith("/chgrp")) {
            EXPECT_EQ(words.first(), SORBEL_LED_GROUP);
            words.first() = testGroup;
        }
        const Outcome run = RunProgram(program, words);
        EXPECT_EQ(run.exitCode, 0) << command.toStdString() << ": " << run.output.toStdString();
    }

    // The files of the LED that its group may write.
    static QStringList GroupWritable(const QString& folder)
    {
        QStringList writable;
        for (const char* file : kFiles) {
            struct stat info {};
            if (::stat(QFile::encodeName(folder + '/' + file).constData(), &info) == 0 && (info.st_mode & S_IWGRP))
                writable.append(file);
        }
        return writable;
    }

    static constexpr const char* kFiles[] = {"brightness", "max_brightness", "trigger", "delay_on",
                                             "delay_off", "uevent"};
    QTemporaryDir sys;
    QList<QList<RuleKey>> rules;
    QString testGroup;  // stands in for the package's group
    gid_t testGid = 0;
};

const QStringList kLampDrivers{"hid-led", "usbhid", "usb"};

TEST_F(LedRuleTest, EachEventOpensExactlyTheFilesItBrings)
{
    struct Case {
        const char* what;
        Event event;
        QStringList writable;
    } cases[] = {
        {"mail LED appears", {"add", "leds", "asus::mail", {}}, {"brightness", "trigger"}},
        {"timer trigger set", {"change", "leds", "asus::mail", {{"TRIGGER", "timer"}}}, {"delay_on", "delay_off"}},
        {"other trigger set", {"change", "leds", "asus::mail", {{"TRIGGER", "heartbeat"}}}, {}},
        {"change without trigger", {"change", "leds", "asus::mail", {}}, {}},
        {"mail LED goes", {"remove", "leds", "asus::mail", {}}, {}},
        {"other LED appears", {"add", "leds", "input3::capslock", {}}, {}},
        {"other LED gets the timer", {"change", "leds", "input3::capslock", {{"TRIGGER", "timer"}}}, {}},
        {"not an LED", {"add", "backlight", "acpi::mail", {}}, {}},
        {"USB lamp's diode appears", {"add", "leds", "dream_cheeky0:red", {}, kLampDrivers}, {"brightness", "trigger"}},
        {"USB lamp's diode gets the timer", {"change", "leds", "luxafor0:blue:led3", {{"TRIGGER", "timer"}}, kLampDrivers},
         {"delay_on", "delay_off"}},
        {"USB lamp's diode goes", {"remove", "leds", "thingm0:red:led1", {}, kLampDrivers}, {}},
        {"lamp name under another driver", {"add", "leds", "thingm0:red:led1", {}, {"hid-generic", "usbhid"}}, {}},
        {"keyboard LED", {"add", "leds", "input3::scrolllock", {}, {"atkbd", "i8042"}}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString folder = AddLed(c.event.name);
        Apply(c.event);
        QStringList writable = GroupWritable(folder);
        writable.sort();
        QStringList expected = c.writable;
        expected.sort();
        EXPECT_EQ(writable, expected);
        QDir(folder).removeRecursively();
    }
}

TEST_F(LedRuleTest, AddThenTimerLeavesTheLedFullyDrivableByTheGroup)
{
    const QString folder = AddLed("wistron:green:mail");
    Apply({"add", "leds", "wistron:green:mail", {}});
    Apply({"change", "leds", "wistron:green:mail", {{"TRIGGER", "timer"}}});
    QStringList writable = GroupWritable(folder);
    writable.sort();
    EXPECT_EQ(writable, (QStringList{"brightness", "delay_off", "delay_on", "trigger"}));
    for (const char* file : {"brightness", "trigger", "delay_on", "delay_off"}) {
        struct stat info {};
        ASSERT_EQ(::stat(QFile::encodeName(folder + '/' + file).constData(), &info), 0);
        EXPECT_EQ(info.st_gid, testGid) << file;
        EXPECT_FALSE(info.st_mode & S_IWOTH) << file;
    }
}

}  // namespace
}  // namespace sorbel::test
