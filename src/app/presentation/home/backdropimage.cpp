#include "app/presentation/home/backdropimage.h"

#include "app/data/backgroundwork.h"

#include <QImageReader>
#include <QQuickWindow>
#include <QSGImageNode>
#include <QtQml/qqmlinfo.h>

#include <cmath>

namespace corvane {

namespace {

// "qrc:/a/b.png" and ":/a/b.png" name the same resource; local files are read by path.
QString pathOf(const QUrl &source)
{
    if (source.scheme() == QLatin1String("qrc"))
        return QLatin1Char(':') + source.path();
    if (source.isLocalFile())
        return source.toLocalFile();
    return source.toString();
}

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
    QImageReader reader(pathOf(source));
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
    loadedWidth_ = source_.isEmpty() ? 0 : wantedWidth();
    if (loadedWidth_ <= 0) {
        loadedWidth_ = 0;
        update();
        return;
    }
    const int generation = generation_;
    BackgroundWork::run([source = source_, width = loadedWidth_] { return decode(source, width); })
        .then(this, [this, generation](const QImage &image) { take(generation, image); });
}

void BackdropImage::take(int generation, const QImage &image)
{
    if (generation != generation_)
        return;
    if (image.isNull()) {
        qmlWarning(this) << "cannot read " << source_.toString();
        return;
    }
    pending_ = image;
    setImplicitSize(width(), width() * image.height() / image.width());
    update();
}

void BackdropImage::geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry)
{
    QQuickItem::geometryChange(newGeometry, oldGeometry);
    if (newGeometry.width() != oldGeometry.width() && wantedWidth() != loadedWidth_)
        load();
    else if (newGeometry.size() != oldGeometry.size())
        update();
}

void BackdropImage::itemChange(ItemChange change, const ItemChangeData &value)
{
    QQuickItem::itemChange(change, value);
    if ((change == ItemSceneChange || change == ItemDevicePixelRatioHasChanged) && window()
        && wantedWidth() != loadedWidth_)
        load();
}

QSGNode *BackdropImage::updatePaintNode(QSGNode *oldNode, UpdatePaintNodeData *)
{
    auto *node = static_cast<QSGImageNode *>(oldNode);
    if (loadedWidth_ == 0) {
        delete node;
        onGraphics_ = false;
        return nullptr;
    }
    if (!pending_.isNull()) {
        // The texture takes the pixels; once uploaded it lets them go, and so does this item.
        QSGTexture *texture = window()->createTextureFromImage(pending_);
        if (texture == nullptr)
            return node;
        if (node == nullptr) {
            node = window()->createImageNode();
            node->setOwnsTexture(true);
            node->setFiltering(QSGTexture::Linear);
        }
        node->setTexture(texture);
        pending_ = QImage();
        onGraphics_ = true;
    } else if (node == nullptr) {
        // The scene graph dropped the node and its texture (another window, or the graphics were
        // rebuilt): the picture is read again.
        if (onGraphics_) {
            onGraphics_ = false;
            QMetaObject::invokeMethod(this, [this] { load(); }, Qt::QueuedConnection);
        }
        return nullptr;
    }
    // Fitted with its aspect kept and centred, as Image.PreserveAspectFit draws.
    const QSizeF fitted = QSizeF(node->texture()->textureSize()).scaled(size(), Qt::KeepAspectRatio);
    node->setRect(QRectF(QPointF((width() - fitted.width()) / 2, (height() - fitted.height()) / 2), fitted));
    return node;
}

} // namespace corvane
