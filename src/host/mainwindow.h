#pragma once

#include <QQuickView>
#include <QRect>

#include <functional>

namespace corvane {
class ViewController;
}

namespace corvane::host {

// The program's only window: a client area of 480 × 820 (decorations of a window manager come
// on top), centred in the primary screen's available area, not resizable. Closing it quits the program through the quit handshake.
class MainWindow : public QQuickView
{
    Q_OBJECT

public:
    static constexpr int frameWidth = 480;
    static constexpr int frameHeight = 820;

    MainWindow();

    void awakeFromNib();
    ViewController *viewController() const { return viewController_; }

    // The outer frame for a screen whose available area is `available` (none: origin 0, 0).
    static QRectF centredFrame(const QRectF &available);

    // Asked at each close: true hides the window instead of quitting.
    void setHidesOnClose(std::function<bool()> hides) { hidesOnClose_ = std::move(hides); }
    // Shows the window (again) in front, from the tray or a second launch.
    void bringToFront();

Q_SIGNALS:
    // Closing hid the window; the program goes on in the tray.
    void hiddenOnClose();

protected:
    bool event(QEvent *event) override;

private:
    void centreWithDecorations();

    ViewController *viewController_ = nullptr;
    bool centredWithDecorations_ = false;
    std::function<bool()> hidesOnClose_;
};

} // namespace corvane::host
