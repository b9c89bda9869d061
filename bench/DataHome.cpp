/*
 * Builds a private set of home and XDG folders under one root and points this process's
 * environment at them, so that child processes started later inherit them too.
 */
#include "DataHome.h"

#include "FileTreeUtil.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>

namespace zs::bench {

QByteArray setUpDataHome(const QByteArray& dir, QString& error)
{
    if (dir.isEmpty()) {
        error = QStringLiteral("--data-home needs a folder");
        return {};
    }
    if (!makePath(dir, error))
        return {};
    char resolved[PATH_MAX];
    // realpath needs an existing folder, hence makePath first. The absolute form keeps the
    // variables valid after a change of working directory.
    if (::realpath(dir.constData(), resolved) == nullptr) {
        error = QStringLiteral("cannot resolve %1: %2")
                    .arg(QString::fromLocal8Bit(dir), QString::fromLocal8Bit(std::strerror(errno)));
        return {};
    }
    const QByteArray root(resolved);
    const struct {
        const char* variable;
        const char* folder;
    } layout[] = {
        {"HOME", "home"},
        {"XDG_DATA_HOME", "data"},
        {"XDG_CONFIG_HOME", "config"},
        {"XDG_CACHE_HOME", "cache"},
        {"XDG_STATE_HOME", "state"},
        {"XDG_RUNTIME_DIR", "runtime"},
    };
    for (const auto& entry : layout) {
        const QByteArray path = root + '/' + entry.folder;
        if (!makePath(path, error))
            return {};
        ::setenv(entry.variable, path.constData(), 1);
    }
    // Qt refuses a runtime folder that others can read.
    const QByteArray runtime = root + "/runtime";
    // makePath creates folders with mode 0755 and leaves the mode of an existing one alone, so the
    // mode is set here in both cases.
    if (::chmod(runtime.constData(), 0700) != 0) {
        error = QStringLiteral("cannot set the mode of %1").arg(QString::fromLocal8Bit(runtime));
        return {};
    }
    return root;
}

} // namespace zs::bench
