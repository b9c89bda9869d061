#include "Platform/FileUrl.h"

#include <QString>
#include <QStringDecoder>

namespace zs {

namespace {
bool isUtf8(const QByteArray& bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    (void)decoder.decode(bytes);
    return !decoder.hasError();
}
} // namespace

QUrl fileUrlFromPath(const QByteArray& path)
{
    if (isUtf8(path))
        return QUrl::fromLocalFile(QString::fromUtf8(path));
    return QUrl::fromEncoded("file://" + path.toPercentEncoding("/"), QUrl::StrictMode);
}

QByteArray parentPath(const QByteArray& path)
{
    const qsizetype slash = path.lastIndexOf('/');
    return slash <= 0 ? QByteArray("/") : path.left(slash);
}

} // namespace zs
