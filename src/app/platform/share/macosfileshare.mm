#include "app/platform/share/macosfileshare.h"

#include <QGuiApplication>
#include <QWindow>

#import <AppKit/AppKit.h>

// Gives every service the picker proposes the subject (Mail uses it as the message subject).
// The picker does not keep its delegate, so the delegate keeps itself until the picker is done.
@interface CorvaneSharePickerDelegate : NSObject <NSSharingServicePickerDelegate>
@property(nonatomic, copy) NSString *subject;
@end

@implementation CorvaneSharePickerDelegate
- (NSArray<NSSharingService *> *)sharingServicePicker:(NSSharingServicePicker *)picker
                              sharingServicesForItems:(NSArray *)items
                              proposedSharingServices:(NSArray<NSSharingService *> *)proposed
{
    (void)picker;
    (void)items;
    for (NSSharingService *service in proposed)
        service.subject = self.subject;
    return proposed;
}

- (void)sharingServicePicker:(NSSharingServicePicker *)picker didChooseSharingService:(NSSharingService *)service
{
    (void)service;
    picker.delegate = nil;
    [self release];
}

- (void)dealloc
{
    [_subject release];
    [super dealloc];
}
@end

namespace corvane {

QCoro::Task<bool> MacosFileShare::share(QString path, QString mimeType, QString subject)
{
    Q_UNUSED(mimeType); // the sheet reads the type from the file itself
    QWindow *window = QGuiApplication::focusWindow();
    if (window == nullptr && !QGuiApplication::topLevelWindows().isEmpty())
        window = QGuiApplication::topLevelWindows().constFirst();
    if (window == nullptr)
        co_return false;
    NSView *anchor = reinterpret_cast<NSView *>(window->winId());

    NSURL *url = [NSURL fileURLWithPath:path.toNSString()];
    NSSharingServicePicker *picker = [[[NSSharingServicePicker alloc] initWithItems:@[ url ]] autorelease];
    CorvaneSharePickerDelegate *delegate = [[CorvaneSharePickerDelegate alloc] init]; // released when done
    delegate.subject = subject.toNSString();
    picker.delegate = delegate;

    // Under the top bar's actions, where the menu that asked for it was.
    const NSRect bounds = anchor.bounds;
    const NSRect at = NSMakeRect(NSMaxX(bounds) - 40, anchor.isFlipped ? 60 : NSMaxY(bounds) - 60, 1, 1);
    [picker showRelativeToRect:at ofView:anchor preferredEdge:NSRectEdgeMinY];
    co_return true;
}

} // namespace corvane
