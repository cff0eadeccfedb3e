#pragma once

#include <QProcessEnvironment>
#include <QSet>
#include <QString>
#include <QStringList>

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

}  // namespace sorbel::test
