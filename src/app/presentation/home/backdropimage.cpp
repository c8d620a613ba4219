#include "app/presentation/home/backdropimage.h"

#include "app/data/backgroundwork.h"
#include "app/presentation/home/resourcepath.h"

#include <QHash>
#include <QImageReader>
#include <QMutex>
#include <QQuickWindow>
#include <QSGSimpleTextureNode>
#include <QtQml/qqmlinfo.h>

#include <algorithm>
#include <cmath>

namespace corvane {

namespace {

// One texture per window, picture and width, shared by the backdrops that show it. Nodes take and
// give back their share on the render thread of their window; the last one deletes the texture.
struct Shared
{
    QSGTexture *texture = nullptr;
    int users = 0;
};

QMutex &sharedLock()
{
    static QMutex lock;
    return lock;
}

QHash<QString, Shared> &shared()
{
    static QHash<QString, Shared> textures;
    return textures;
}

QString keyOf(const QQuickWindow *window, const QUrl &source, int width)
{
    return QString::number(quintptr(window), 16) + QLatin1Char('|') + QString::number(width) + QLatin1Char('|')
        + source.toString();
}

// The shared texture under `key`, or `made` put there when there is none; null when neither.
QSGTexture *acquire(const QString &key, QSGTexture *made = nullptr)
{
    QMutexLocker lock(&sharedLock());
    auto it = shared().find(key);
    if (it == shared().end()) {
        if (made == nullptr)
            return nullptr;
        it = shared().insert(key, Shared { made, 0 });
    }
    ++it->users;
    return it->texture;
}

void release(const QString &key)
{
    QSGTexture *unused = nullptr;
    {
        QMutexLocker lock(&sharedLock());
        auto it = shared().find(key);
        if (it != shared().end() && --it->users == 0) {
            unused = it->texture;
            shared().erase(it);
        }
    }
    delete unused;
}

// The shape of each picture decoded so far, so that a later backdrop lays itself out at once.
// Touched on the UI thread only.
QHash<QString, QSize> &knownShapes()
{
    static QHash<QString, QSize> shapes;
    return shapes;
}

class BackdropNode : public QSGSimpleTextureNode
{
public:
    BackdropNode(const QString &key, QSGTexture *texture)
        : key(key)
    {
        setTexture(texture);
        setFiltering(QSGTexture::Linear);
    }
    ~BackdropNode() override { release(key); }

    const QString key;
};

} // namespace

BackdropImage::BackdropImage(QQuickItem *parent)
    : QQuickItem(parent)
{
    setFlag(ItemHasContents, true);
}

void BackdropImage::setSource(const QUrl &source)
{
    if (source == source_)
        return;
    source_ = source;
    load();
    Q_EMIT sourceChanged();
}

QImage BackdropImage::decode(const QUrl &source, int width)
{
    QImageReader reader(resourcePath(source));
    const QSize natural = reader.size();
    if (natural.isEmpty() || width <= 0)
        return {};
    // Scaled as Image scales for a sourceSize.width, but never beyond the file's own width: a
    // raster gains nothing from growing.
    if (width < natural.width()) {
        const qreal ratio = qreal(width) / natural.width();
        reader.setScaledSize(QSize(qRound(natural.width() * ratio), qRound(natural.height() * ratio)));
    }
    const QImage image = reader.read();
    if (image.isNull())
        return {};
    // The formats the scene graph uploads without another copy, as Image hands it its pictures.
    if (image.format() == QImage::Format_ARGB32_Premultiplied || image.format() == QImage::Format_RGB32)
        return image;
    return image.convertToFormat(image.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
}

int BackdropImage::wantedWidth() const
{
    const qreal ratio = window() ? window()->effectiveDevicePixelRatio() : 1.0;
    return int(std::ceil(width() * ratio));
}

void BackdropImage::load()
{
    ++generation_;
    pending_ = QImage();
    decoding_ = false;
    width_ = source_.isEmpty() ? 0 : std::max(0, wantedWidth());
    const QSize shape = knownShapes().value(source_.toString());
    if (width_ > 0 && !shape.isEmpty())
        setImplicitSize(width(), width() * shape.height() / shape.width());
    update();
}

void BackdropImage::decodeNow()
{
    if (width_ <= 0) {
        decoding_ = false;
        return;
    }
    const int generation = generation_;
    BackgroundWork::run([source = source_, width = width_] { return decode(source, width); })
        .then(this, [this, generation](const QImage &image) { take(generation, image); });
}

void BackdropImage::take(int generation, const QImage &image)
{
    if (generation != generation_)
        return;
    decoding_ = false;
    if (image.isNull()) {
        qmlWarning(this) << "cannot read " << source_.toString();
        width_ = 0;
        return;
    }
    knownShapes().insert(source_.toString(), image.size());
    setImplicitSize(width(), width() * image.height() / image.width());
    pending_ = image;
    update();
}

void BackdropImage::geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry)
{
    QQuickItem::geometryChange(newGeometry, oldGeometry);
    if (newGeometry.width() != oldGeometry.width() && wantedWidth() != width_)
        load();
    else if (newGeometry.size() != oldGeometry.size())
        update();
}

void BackdropImage::itemChange(ItemChange change, const ItemChangeData &value)
{
    QQuickItem::itemChange(change, value);
    if ((change == ItemSceneChange || change == ItemDevicePixelRatioHasChanged) && window() && wantedWidth() != width_)
        load();
}

QSGNode *BackdropImage::updatePaintNode(QSGNode *oldNode, UpdatePaintNodeData *)
{
    auto *node = static_cast<BackdropNode *>(oldNode);
    const QString key = width_ > 0 ? keyOf(window(), source_, width_) : QString();
    if (node != nullptr && node->key != key) {
        delete node;
        node = nullptr;
    }
    if (key.isEmpty())
        return nullptr;
    if (node == nullptr) {
        // Another backdrop of this window may show the picture already; else the texture takes
        // the decoded pixels, lets them go once uploaded, and so does this item. Without either
        // (first showing, another window, or the graphics were rebuilt) the file is read.
        QSGTexture *texture = acquire(key);
        if (texture == nullptr && !pending_.isNull()) {
            if (QSGTexture *made = window()->createTextureFromImage(pending_)) {
                texture = acquire(key, made);
                if (texture != made)
                    delete made;
            }
        }
        if (texture == nullptr) {
            if (pending_.isNull() && !decoding_) {
                decoding_ = true;
                QMetaObject::invokeMethod(this, [this] { decodeNow(); }, Qt::QueuedConnection);
            }
            return nullptr;
        }
        node = new BackdropNode(key, texture);
    }
    pending_ = QImage();
    // Fitted with its aspect kept and centred, as Image.PreserveAspectFit draws.
    const QSizeF fitted = QSizeF(node->texture()->textureSize()).scaled(size(), Qt::KeepAspectRatio);
    node->setRect(QRectF(QPointF((width() - fitted.width()) / 2, (height() - fitted.height()) / 2), fitted));
    return node;
}

} // namespace corvane
