#include "Views/Preview/PreviewWindow.h"

#include "Core/Types/FileRecord.h"
#include "ViewModels/DateText.h"
#include "Views/Common/ElidedLabel.h"
#include "Views/Common/Palette.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <QBuffer>
#include <QDateTime>
#include <QFile>
#include <QFontDatabase>
#include <QIcon>
#include <QImageReader>
#include <QKeyEvent>
#include <QLabel>
#include <QLocale>
#include <QMimeDatabase>
#include <QPlainTextEdit>
#include <QScreen>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <sys/stat.h>
#include <unistd.h>

namespace zs {

namespace {
// An image is read up to this bound; a 100 MiB file hands the decoder its first 64 MiB.
constexpr qint64 kMaxImageBytes = 64LL * 1024 * 1024;

// Up to `limit` bytes from the start of the regular file at `path`; none when it
// cannot be read. Opened by its bytes, so names that are not UTF-8 work.
std::optional<QByteArray> readHead(const QByteArray& path, qint64 limit)
{
    // O_NOFOLLOW makes the open fail when the last part of the path is a symlink, so links end up
    // on the card. O_NONBLOCK keeps a FIFO without a writer from blocking the GUI thread here.
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0)
        return std::nullopt;
    struct stat st {};
    // Checked on the open descriptor, so the object tested is the one read. A directory can be
    // opened read-only and is turned away here.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return std::nullopt;
    }
    QByteArray bytes;
    // With a limit of 65536, a 10-byte file gets a 10-byte buffer. An empty file gives an empty
    // array, which is still a value and not nullopt.
    bytes.resize(static_cast<qsizetype>(std::min<qint64>(limit, st.st_size)));
    qsizetype done = 0;
    while (done < bytes.size()) {
        // read() may return less than asked, so each round continues after the bytes already
        // stored.
        const ssize_t n = ::read(fd, bytes.data() + done, static_cast<size_t>(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        // Zero means the file became shorter after fstat(); like a read error, it ends the loop
        // and keeps what has arrived.
        if (n <= 0)
            break;
        done += n;
    }
    ::close(fd);
    // Cuts off the part of the buffer that was not filled.
    bytes.resize(done);
    return bytes;
}

bool looksLikeText(const QMimeType& type, const QByteArray& head)
{
    // Text holds no NUL, whatever the name says: such a head would show as boxes.
    if (head.contains('\0'))
        return false;
    // A text type, or an unknown one, reads as text.
    return type.inherits(QStringLiteral("text/plain")) || type.isDefault();
}
} // namespace

PreviewWindow::PreviewWindow(QWidget* parent) : QWidget(parent, Qt::Tool | Qt::WindowStaysOnTopHint)
{
    resize(640, 480);
    setAttribute(Qt::WA_DeleteOnClose, false);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_stack = new QStackedWidget(this);
    layout->addWidget(m_stack);

    m_image = new QLabel(m_stack);
    m_image->setAlignment(Qt::AlignCenter);
    m_image->setMinimumSize(1, 1);
    m_stack->addWidget(m_image);

    m_text = new QPlainTextEdit(m_stack);
    m_text->setReadOnly(true);
    m_text->setLineWrapMode(QPlainTextEdit::NoWrap);
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPixelSize(12);
    m_text->setFont(mono);
    m_text->installEventFilter(this);
    m_stack->addWidget(m_text);

    m_card = new QWidget(m_stack);
    auto* card = new QVBoxLayout(m_card);
    card->setContentsMargins(24, 24, 24, 24);
    card->setSpacing(8);
    card->addStretch();
    m_cardIcon = new QLabel(m_card);
    m_cardIcon->setAlignment(Qt::AlignCenter);
    card->addWidget(m_cardIcon);
    // Cut in the middle rather than widening the window: the preview narrows to fit
    // beside the panel, and the title bar holds the whole name.
    m_cardName = new ElidedLabel(Qt::ElideMiddle, m_card);
    m_cardName->setAlignment(Qt::AlignCenter);
    QFont title = m_cardName->font();
    title.setPixelSize(17);
    title.setWeight(QFont::DemiBold);
    m_cardName->setFont(title);
    card->addWidget(m_cardName);
    m_cardDetails = new QLabel(m_card);
    m_cardDetails->setAlignment(Qt::AlignCenter);
    // A long kind wraps, for the same reason.
    m_cardDetails->setWordWrap(true);
    QFont body = m_cardDetails->font();
    body.setPixelSize(13);
    m_cardDetails->setFont(body);
    QPalette secondary = m_cardDetails->palette();
    secondary.setColor(QPalette::WindowText, ZT::zt().textSecondary);
    m_cardDetails->setPalette(secondary);
    card->addWidget(m_cardDetails);
    card->addStretch();
    m_stack->addWidget(m_card);
}

QRect previewFrame(const QRect& owner, QSize size, const QRect& area, int minimumWidth)
{
    const int gap = PreviewWindow::kGap;
    size = size.boundedTo(area.size());
    const int roomRight = area.x() + area.width() - (owner.x() + owner.width()) - gap;
    const int roomLeft = owner.x() - area.x() - gap;
    const bool right =
        roomRight >= size.width() || (roomLeft < size.width() && roomRight >= roomLeft);
    const int room = right ? roomRight : roomLeft;
    if (room < size.width() && room >= minimumWidth) {
        size.setWidth(room);
    }
    int x = right ? owner.x() + owner.width() + gap : owner.x() - gap - size.width();
    x = std::clamp(x, area.x(), area.x() + area.width() - size.width());
    const int y = std::clamp(owner.y(), area.y(), area.y() + area.height() - size.height());
    return QRect(QPoint(x, y), size);
}

void PreviewWindow::preview(const QByteArray& path)
{
    m_current = path;
    load(path);
    if (!isVisible()) {
        placeBesideOwner();
        show();
        raise();
        activateWindow();
    }
}

void PreviewWindow::placeBesideOwner()
{
    QWidget* owner = parentWidget() != nullptr ? parentWidget()->window() : nullptr;
    if (owner == nullptr || !owner->isVisible()) {
        return;
    }
    const QRect ownerFrame = owner->frameGeometry();
    QScreen* screen = owner->screen();
    if (screen == nullptr) {
        return;
    }
    const QRect area = screen->availableGeometry();
    // The window manager's frame counts once the window was shown; before, its size.
    const QRect frame = frameGeometry();
    const QSize margins = frame.size() - size();
    const int narrowest = std::max(kMinimumWidth, minimumSizeHint().width() + margins.width());
    const QRect placed = previewFrame(ownerFrame, frame.size(), area, narrowest);
    resize(placed.size() - margins);
    move(placed.topLeft());
}

void PreviewWindow::closeAndReturn()
{
    hide();
    if (QWidget* owner = parentWidget() != nullptr ? parentWidget()->window() : nullptr;
        owner != nullptr && owner->isVisible()) {
        owner->raise();
        owner->activateWindow();
    }
}

void PreviewWindow::dismiss()
{
    hide();
    // The page and m_content keep their last values until the next load().
    m_current.reset();
}

QString PreviewWindow::shownText() const
{
    switch (m_content) {
    case Content::text:
        return m_text->toPlainText();
    case Content::info:
        return m_cardName->text() + QLatin1Char('\n') + m_cardDetails->text();
    default:
        return {};
    }
}

void PreviewWindow::load(const QByteArray& path)
{
    // For "/tmp/a.txt" the last slash is at 4, so mid(5) gives "a.txt"; without a slash, -1 + 1 =
    // 0 keeps the whole path.
    const QString name = QFile::decodeName(path.mid(path.lastIndexOf('/') + 1));
    setWindowTitle(name);
    const std::optional<QByteArray> head = readHead(path, kTextHeadBytes);
    if (head) {
        // The format is told by the first bytes; only an image is read whole.
        QBuffer probe;
        probe.setData(*head);
        probe.open(QIODevice::ReadOnly);
        const bool isImage = !QImageReader::imageFormat(&probe).isEmpty();
        const std::optional<QByteArray> whole =
            isImage ? readHead(path, kMaxImageBytes) : std::nullopt;
        if (whole) {
            QBuffer buffer;
            buffer.setData(*whole);
            buffer.open(QIODevice::ReadOnly);
            QImageReader reader(&buffer);
            // Applies the orientation stored in the image's metadata, which the reader ignores by
            // default.
            reader.setAutoTransform(true);
            const QImage image = reader.read();
            // When decoding fails, control goes on to the text test and then the card.
            if (!image.isNull()) {
                // A 640 x 480 window leaves 624 x 464, so a 1248 x 464 picture is scaled to 624 x
                // 232. Smaller pictures keep their size.
                const QSize room = size().boundedTo(QSize(4096, 4096)) - QSize(16, 16);
                QPixmap pixmap = QPixmap::fromImage(image);
                if (pixmap.width() > room.width() || pixmap.height() > room.height())
                    pixmap = pixmap.scaled(room, Qt::KeepAspectRatio, Qt::SmoothTransformation);
                m_image->setPixmap(pixmap);
                m_stack->setCurrentWidget(m_image);
                m_content = Content::image;
                return;
            }
        }
        const QByteArray& textHead = *head;
        const QMimeType type = QMimeDatabase().mimeTypeForFileNameAndData(name, textHead);
        if (looksLikeText(type, textHead)) {
            // Lenient: invalid UTF-8 becomes replacement characters, a sequence cut at
            // the 64 KiB edge too.
            m_text->setPlainText(QString::fromUtf8(textHead));
            m_stack->setCurrentWidget(m_text);
            m_content = Content::text;
            return;
        }
    }
    showInfo(path);
}

void PreviewWindow::showInfo(const QByteArray& path)
{
    const std::optional<FileRecord> record = FileRecord::fromPath(path);
    const QString name = QFile::decodeName(path.mid(path.lastIndexOf('/') + 1));
    const QMimeDatabase db;
    QString kind;
    QIcon icon;
    if (record && record->kind == FileKind::directory) {
        kind = QStringLiteral("文件夹");
        icon = QIcon::fromTheme(QStringLiteral("folder"));
    } else if (record && record->kind == FileKind::symlink) {
        kind = QStringLiteral("符号链接");
        icon = QIcon::fromTheme(QStringLiteral("inode-symlink"),
                                QIcon::fromTheme(QStringLiteral("text-x-generic")));
    } else {
        const QMimeType type = db.mimeTypeForFile(QFile::decodeName(path));
        kind = type.comment();
        icon = QIcon::fromTheme(type.iconName(), QIcon::fromTheme(type.genericIconName()));
    }
    if (icon.isNull())
        icon = QIcon::fromTheme(QStringLiteral("text-x-generic"));
    m_cardIcon->setPixmap(icon.pixmap(QSize(64, 64), devicePixelRatioF()));
    m_cardName->setFullText(name);
    QStringList lines{QStringLiteral("种类：") + kind};
    if (record) {
        const QLocale locale;
        lines << QStringLiteral("大小：") +
                     (record->kind == FileKind::file
                          ? locale.formattedDataSize(record->size, 1, QLocale::DataSizeSIFormat)
                          : QStringLiteral("—"));
        lines << QStringLiteral("修改日期：") +
                     dateTimeText(QDateTime::fromSecsSinceEpoch(record->mtime), locale);
    }
    m_cardDetails->setText(lines.join(QLatin1Char('\n')));
    m_stack->setCurrentWidget(m_card);
    m_content = Content::info;
}

void PreviewWindow::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Space) {
        dismiss();
        event->accept();
        return;
    }
    if (event->key() == Qt::Key_Escape) {
        closeAndReturn();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

bool PreviewWindow::eventFilter(QObject* watched, QEvent* event)
{
    // The text view would take Space to scroll; in the preview it hides the window.
    if (watched == m_text && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Space) {
            dismiss();
            return true;
        }
        if (key == Qt::Key_Escape) {
            closeAndReturn();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace zs
