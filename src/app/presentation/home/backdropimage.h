#pragma once

#include <QImage>
#include <QQuickItem>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

namespace corvane {

// A large picture (the page backdrop) that keeps no copy of its pixels once they are on the
// graphics side. Qt's Image holds the decoded picture beside its texture for as long as it is
// shown, so that it could rebuild the texture; for the backdrop that is a second megabyte held
// for a rare event, and decoding the file again then is cheap.
//
// It draws like an Image with `fillMode: Image.PreserveAspectFit` and `sourceSize.width` bound to
// its width in device pixels: decoded off the UI thread at that width, its implicit height follows
// the picture's shape. Backdrops of one window with the same picture and width share one texture,
// so a page pushed over another shows its backdrop in its first frame, as the cached Image did.
// Only local and resource files are read.
class BackdropImage : public QQuickItem
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QUrl source READ source WRITE setSource NOTIFY sourceChanged)

public:
    explicit BackdropImage(QQuickItem *parent = nullptr);

    QUrl source() const { return source_; }
    void setSource(const QUrl &source);

    // The picture at `source` decoded at `width` device pixels wide, its aspect kept; a null image
    // when it cannot be read.
    static QImage decode(const QUrl &source, int width);

Q_SIGNALS:
    void sourceChanged();

protected:
    QSGNode *updatePaintNode(QSGNode *oldNode, UpdatePaintNodeData *data) override;
    void geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry) override;
    void itemChange(ItemChange change, const ItemChangeData &value) override;

private:
    int wantedWidth() const;
    void load();
    void decodeNow();
    void take(int generation, const QImage &image);

    QUrl source_;
    // The width in device pixels the picture is wanted at, 0 for none.
    int width_ = 0;
    // Decoded and not yet handed to a texture; empty again once the next frame has taken it.
    QImage pending_;
    // Tells a decode that a newer one has replaced.
    int generation_ = 0;
    bool decoding_ = false;
};

} // namespace corvane
