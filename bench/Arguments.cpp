/*
 * Hands out the arguments of one subcommand from front to back through a single index that never
 * moves backwards, so an option must be taken before its value.
 */
#include "Arguments.h"

namespace zs::bench {

QByteArray Arguments::next()
{
    if (atEnd())
        throw UsageError("missing argument");
    return m_args[m_index++];
}

QByteArray Arguments::value(const QByteArray& option)
{
    if (atEnd())
        throw UsageError((option + " needs a value").toStdString());
    return m_args[m_index++];
}

qint64 Arguments::integerValue(const QByteArray& option, qint64 minimum)
{
    const QByteArray text = value(option);
    bool ok = false;
    const qint64 number = text.toLongLong(&ok);
    // The conversion also fails for empty text, trailing letters and numbers past 64 bits; with a
    // minimum of 1, both '0' and '5x' are refused.
    if (!ok || number < minimum)
        throw UsageError((option + " needs a whole number of at least " +
                          QByteArray::number(minimum) + ", not '" + text + "'")
                             .toStdString());
    return number;
}

QList<QByteArray> Arguments::rest()
{
    QList<QByteArray> out = m_args.mid(m_index);
    m_index = m_args.size();
    return out;
}

void unknownArgument(const QByteArray& command, const QByteArray& arg)
{
    throw UsageError((command + ": unknown argument '" + arg + "'").toStdString());
}

} // namespace zs::bench
