import QtQuick
import Corvane

// Shows its child unchanged; while it exists, each return of the application to the
// foreground refreshes the subscription from its saved address.
Item {
    default property alias content: holder.data

    Item {
        id: holder
        anchors.fill: parent
    }

    OnResume {
        onResumed: HomeScreen.resyncSubscription()
    }
}
