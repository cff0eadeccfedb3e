#pragma once

#include <QProcess>
#include <QProcessEnvironment>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>

namespace sorbel::test {

struct Outcome {
    int exitCode = -1;  // -1 when the program did not run or end normally
    QString output;     // standard output and error, merged
};

// Runs a program to its end (two minutes at most).
Outcome RunProgram(const QString& program, const QStringList& arguments,
            const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment(),
            const QString& workingFolder = {});

// The medium the fixture laid out, and a package on it ("sorbel" in
// VELKO/, "harnel" in Mouse/); empty when it is not there.
QString TestMedium();
QString PackageFile(const QString& package);

// One field of a package's control file.
QString ControlField(const QString& deb, const QString& field);

// The files and links a package installs, as absolute paths (no folders).
QSet<QString> PackagedFiles(const QString& deb);

// Polls `done` until it holds or a minute has passed.
bool WaitFor(const std::function<bool()>& done);

// Waits until `program` shows a window titled `title` on `display`; false
// when the program ends first or a minute passes. Reads what the program
// writes meanwhile, so that a full pipe never holds it up.
bool WaitForWindow(QProcess& program, const QString& display, const QString& title);

// An X server of our own (Xvfb) on a display it picked as free; ended with
// the object.
class Xvfb {
public:
    Xvfb();
    ~Xvfb();

    // ":n", or empty when the server did not start.
    QString Display() const { return display_; }
    // What the server has said on standard error so far.
    QString Log();

private:
    QProcess process_;
    QString display_;
    QString log_;
};

}  // namespace sorbel::test
