#pragma once

#include <QDBusConnection>
#include <QString>

namespace sorbel::test {

// One private session bus for the test process, which the program's code
// reaches as its session bus.
class GoaTestBus {
public:
    static void Start();
    static void Stop();
    // Empty when it runs; else why not.
    static QString Error();
    static QString Address();
    // A connection of the tests' own (a service of theirs lives there).
    static QDBusConnection Connect(const QString& name);
};

}  // namespace sorbel::test
