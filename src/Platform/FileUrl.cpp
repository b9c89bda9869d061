/*
 * Converts path bytes to file URLs by one of two routes: through a QString when they decode as
 * UTF-8, else straight to percent escapes.
 */
#include "Platform/FileUrl.h"

#include <QString>
#include <QStringDecoder>

namespace zs {

bool isValidUtf8(const QByteArray& bytes)
{
    // Stateless makes a sequence cut off at the end count as an error.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString decoded = decoder.decode(bytes);
    return !decoder.hasError();
}

QUrl fileUrlFromPath(const QByteArray& path)
{
    if (isValidUtf8(path))
        return QUrl::fromLocalFile(QString::fromUtf8(path));
    return QUrl::fromEncoded(encodedFileUrl(path), QUrl::StrictMode);
}

QByteArray encodedFileUrl(const QByteArray& path)
{
    if (isValidUtf8(path))
        return QUrl::fromLocalFile(QString::fromUtf8(path)).toEncoded();
    return "file://" + path.toPercentEncoding("/");
}

QByteArray parentPath(const QByteArray& path)
{
    const qsizetype slash = path.lastIndexOf('/');
    // "/a/b" gives "/a"; "/a" and a name without a slash give "/".
    return slash <= 0 ? QByteArray("/") : path.left(slash);
}

} // namespace zs
