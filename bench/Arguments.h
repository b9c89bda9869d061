#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <stdexcept>

namespace zs::bench {

// A wrong command line; main reports it and exits with status 2.
struct UsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Walks the arguments of one subcommand, kept as the raw bytes of argv (paths need
// not be UTF-8).
class Arguments {
public:
    explicit Arguments(QList<QByteArray> args) : m_args(std::move(args)) {}

    bool atEnd() const { return m_index >= m_args.size(); }
    // The next argument; throws UsageError at the end.
    QByteArray next();
    // The value of `option`, the argument after it; throws UsageError when none.
    QByteArray value(const QByteArray& option);
    qint64 integerValue(const QByteArray& option, qint64 minimum);
    // Everything not yet taken.
    QList<QByteArray> rest();

private:
    QList<QByteArray> m_args;
    qsizetype m_index = 0;
};

[[noreturn]] void unknownArgument(const QByteArray& command, const QByteArray& arg);

} // namespace zs::bench
